/*
 * Puts the interface on macOS: OpenWindow creates the Cocoa view, which owns the redraw timer and
 * input, and CloseWindow stops and releases it; menus and text entries are passed to that view
 * with their rectangles flipped into view coordinates. DrawScreen wraps the back buffer in a
 * CGImage and draws it into the current context, first doubling every pixel into mDoublingBuffer
 * when the context is high-density. Sub-window mode puts the view in a borderless child window
 * over a host window, and RemoveSubWindow takes that apart. Folders and PNG resources are found
 * through the bundle named by mBundleID or the system's standard folder search.
 */
#include "WDL/IPlug/IGraphicsMac.h"

#include <climits>
#include <cmath>
#include <memory>
#include <cstdint>
#include <string>
#include <strings.h>
#include <sys/stat.h>

#include "WDL/IPlug/IControl.h"
#include "WDL/IPlug/IGraphicsCocoa.h"
#include "standins/CoreFoundation/CoreFoundation.h"

namespace {

using CocoaView = IGraphicsCocoa_vQuorvel_Loudness_Meter_au;

// A context whose unit covers more device pixels than this is a
// high-density screen: the back buffer is doubled for it.
constexpr CGFloat kDoublingThreshold = 1.9;
// The doubled pixels start on a 32-byte boundary; that many spare bytes are added to the buffer to
// make room for the shift.
constexpr int kDoublingAlignment = 32;
// Seconds to wait before the child window is brought to the front.
constexpr NSTimeInterval kSubWindowFrontDelay = 0.05;
// The byte layout the back buffer's 32-bit pixels are read with: little-endian, with premultiplied
// alpha first.
constexpr CGBitmapInfo kBackBufferBitmapInfo = kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst;

// Message box types and answers of the framework.
constexpr int kMessageBoxOKCancel = 1;
constexpr int kMessageBoxYesNoCancel = 3;
constexpr int kMessageBoxYesNo = 4;
constexpr int kAnswerDefault = 1;
constexpr int kAnswerOther = 2;
constexpr int kAnswerAlternate = 7;

// Empty for a null URL or when the path does not fit the 4096-byte buffer or cannot be converted.
std::string URLPath(CFURLRef url) {
  if (!url) return "";
  char path[4096] = {};
  const bool ok = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path);
  return ok ? std::string(path) : std::string();
}

// Finds a bundle that is already loaded. The bundle comes from a Get function and is not owned, so
// only the identifier string is released.
CFBundleRef BundleWithIdentifier(const char* bundleID) {
  if (!bundleID || !*bundleID) return nullptr;
  CFStringRef identifier = CFStringCreateWithCString(kCFAllocatorDefault, bundleID, kCFStringEncodingUTF8);
  CFBundleRef bundle = CFBundleGetBundleWithIdentifier(identifier);
  CFRelease(identifier);
  return bundle;
}

// Path of a URL the bundle hands over (+1), released here.
std::string TakeURLPath(CFURLRef url) {
  std::string path = URLPath(url);
  if (url) CFRelease(url);
  return path;
}

// The first folder the search returns, or an empty path when there is none.
void SetFirstFolder(WDL_String* path, NSSearchPathDirectory directory, NSSearchPathDomainMask domain) {
  const std::vector<std::string> folders = NSSearchPathForDirectoriesInDomains(directory, domain, true);
  path->Set(folders.empty() ? "" : folders.front().c_str());
}

// Splits on single spaces only; runs of spaces make no empty words, so "png  jpg " gives {"png",
// "jpg"}.
std::vector<std::string> SplitAtBlanks(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += *c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// True only for an existing regular file; a folder of that name does not count.
bool IsFile(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

IGraphicsMac::IGraphicsMac(IPlugBase* plug, int width, int height, int fps)
    : IGraphics(plug, width, height, fps) {
  NSApplicationLoad();
}

IGraphicsMac::~IGraphicsMac() {
  // The qualified call runs this class's CloseWindow, which releases the view before the windows
  // and color space go.
  IGraphicsMac::CloseWindow();
  // A child window still over the host stays with the host, which holds it.
  if (mChildWindow) mChildWindow->release();
  CGColorSpaceRelease(mColorSpace);
}

int IGraphicsMac::GetUserOSVersion() {
  SInt32 version = 0;
  // 0 when Gestalt fails.
  return Gestalt(gestaltSystemVersion, &version) == noErr ? static_cast<int>(version) : 0;
}

// ---- drawing --------------------------------------------------------------------------

IGraphicsMac::ScreenPixels IGraphicsMac::DoublePixels(const LICE_pixel* bits, int rowSpan, int width,
                                                     int height) {
  // Returned unchanged when the doubled size would pass INT_MAX bytes or the buffer cannot grow,
  // so drawing still happens at single density.
  const ScreenPixels undoubled{bits, rowSpan, width, height};
  // Twice the width, rounded up to a multiple of 4 pixels: a width of 101 gives 205 & ~3 = 204.
  const int64_t rowSpan2 = (2 * int64_t(width) + 3) & ~int64_t(3);
  // Two output rows of 4-byte pixels per source row gives the factor 8; height 100 with a
  // 204-pixel row span needs 100 * 204 * 8 + 32 = 163232 bytes.
  const int64_t bytes = int64_t(height) * rowSpan2 * 8 + kDoublingAlignment;
  if (bytes > INT_MAX || !mDoublingBuffer.Resize(static_cast<int>(bytes), false)) return undoubled;

  auto address = reinterpret_cast<uintptr_t>(mDoublingBuffer.Get());
  // Rounds the address up to the next multiple of 32.
  address = (address + kDoublingAlignment - 1) & ~uintptr_t(kDoublingAlignment - 1);
  auto* doubled = reinterpret_cast<LICE_pixel*>(address);
  for (int y = 0; y < height; ++y) {
    const LICE_pixel* source = bits + int64_t(y) * rowSpan;
    LICE_pixel* upper = doubled + int64_t(2 * y) * rowSpan2;
    LICE_pixel* lower = upper + rowSpan2;
    // Each source pixel fills a 2x2 block across the upper and lower rows.
    for (int x = 0; x < width; ++x) upper[2 * x] = upper[2 * x + 1] = lower[2 * x] = lower[2 * x + 1] = source[x];
  }
  // The pixels live in mDoublingBuffer and are overwritten by the next call.
  return ScreenPixels{doubled, static_cast<int>(rowSpan2), 2 * width, 2 * height};
}

bool IGraphicsMac::DrawScreen(IRECT*) {
  if (!mView) return false;
  NSGraphicsContext* graphicsContext = NSGraphicsContext::currentContext();
  CGContextRef context = graphicsContext ? graphicsContext->CGContext() : nullptr;
  if (!context) return false;

  // The color space is picked once and kept: the main display's on systems at or above
  // kDisplayColorSpaceVersion, device RGB otherwise or when that copy fails.
  if (!mColorSpace) {
    SInt32 version = kFallbackSystemVersion;
    if (Gestalt(gestaltSystemVersion, &version) != noErr) version = kFallbackSystemVersion;
    if (version >= kDisplayColorSpaceVersion) mColorSpace = CGDisplayCopyColorSpace(CGMainDisplayID());
    if (!mColorSpace) mColorSpace = CGColorSpaceCreateDeviceRGB();
  }

  LICE_SysBitmap* backBuffer = GetDrawBitmap();
  if (!backBuffer || !backBuffer->getBits()) return false;
  ScreenPixels pixels{backBuffer->getBits(), backBuffer->getRowSpan(), backBuffer->getWidth(),
                      backBuffer->getHeight()};
  // A unit that covers 2.0 device pixels, as on a high-density screen, passes 1.9 and the image is
  // doubled; at 1.0 it is drawn as is.
  if (CGContextConvertSizeToDeviceSpace(context, CGSizeMake(1, 1)).width > kDoublingThreshold)
    pixels = DoublePixels(pixels.bits, pixels.rowSpan, pixels.width, pixels.height);

  const size_t bytesPerRow = size_t(pixels.rowSpan) * 4;
  // The provider wraps the pixels without copying and has no release callback; the image is drawn
  // and released before this method returns.
  CGDataProviderRef provider =
      CGDataProviderCreateWithData(nullptr, pixels.bits, bytesPerRow * size_t(pixels.height), nullptr);
  CGImageRef image = CGImageCreate(size_t(pixels.width), size_t(pixels.height), 8, 32, bytesPerRow, mColorSpace,
                                   kBackBufferBitmapInfo, provider, nullptr, false, kCGRenderingIntentDefault);
  CGDataProviderRelease(provider);
  // The image is drawn into the graphics size in points, so a doubled image covers the same area
  // at twice the resolution.
  CGContextDrawImage(context, CGRectMake(0, 0, Width(), Height()), image);
  CGImageRelease(image);
  return true;
}

// Measuring is drawing with DrawIText's measure-only flag set.
bool IGraphicsMac::MeasureIText(IText* text, const char* str, IRECT* r) { return DrawIText(text, str, r, true); }

void IGraphicsMac::ForceEndUserEdit() {
  if (mView) mView->endUserInput();
}

void IGraphicsMac::Resize(int w, int h) {
  if (w == Width() && h == Height()) return;
  IGraphics::Resize(w, h);
  if (!mView) return;
  // The view takes the size the back buffer really has (a refused resize
  // keeps the old one).
  NSAnimationContext::beginGrouping();
  // A zero-length animation group keeps the frame change from animating.
  NSAnimationContext::setDuration(0.0);
  mView->setFrameSize(NSMakeSize(Width(), Height()));
  NSAnimationContext::endGrouping();
}

// ---- the view ---------------------------------------------------------------------------

void* IGraphicsMac::OpenWindow(void* parentView) {
  // Any earlier view is closed and released first, so there is at most one view.
  CloseWindow();
  mView = new CocoaView(this);
  // Without a parent the view is not placed anywhere; the caller adds the returned view itself.
  if (parentView) static_cast<NSView*>(parentView)->addSubview(mView);
  UpdateTooltips();
  return static_cast<NSView*>(mView);
}

void IGraphicsMac::AttachSubWindow(void* hostWindow) {
  NSWindow* host = NSWindow::windowWithWindowRef(static_cast<WindowRef>(hostWindow));
  if (!host) return;
  // Any earlier sub-window is taken down before the new one is built.
  RemoveSubWindow();
  host->setCanHide(true);
  host->setReleasedWhenClosed(true);
  mHostWindow = host;

  NSRect frame = NSMakeRect(host->frame().origin.x, host->frame().origin.y, Width(), Height());
  const CGFloat hostWidth = host->frame().size.width;
  // The child is centred over a wider host: a host 800 wide with graphics 500 wide moves the
  // origin right by 150. A narrower host keeps the left edges together.
  if (hostWidth > Width()) frame.origin.x += std::floor((hostWidth - Width()) * 0.5);
  mChildWindow = new CustomCocoaWindow_vQuorvel_Loudness_Meter_au(frame, NSBorderlessWindowMask, NSBackingStoreBuffered);
  mChildWindow->setOpaque(true);
  mChildWindow->setHasShadow(false);
  OpenWindow(mChildWindow->contentView());

  host->addChildWindow(mChildWindow, NSWindowAbove);
  host->orderFront(nullptr);
  host->display();
  // The child comes to the front once the host has settled.
  std::shared_ptr<NSWindow> child(static_cast<NSWindow*>(mChildWindow->retain()), NSReleaser());
  NSTimer* bringToFront = NSTimer::timerWithTimeInterval(
      kSubWindowFrontDelay, [child](NSTimer*) { child->orderFront(nullptr); }, false);
  NSRunLoop::currentRunLoop()->addTimer(bringToFront, NSRunLoopCommonModes);
  // The run loop keeps the timer after it is added, so this reference can go.
  bringToFront->release();
}

void IGraphicsMac::RemoveSubWindow() {
  NSWindow* host = mHostWindow;
  if (!host) return;
  // Only the host's first child window is ordered out and closed.
  NSWindow* child = host->childWindows().empty() ? nullptr : host->childWindows().front();
  CloseWindow();
  if (child) child->orderOut(nullptr);
  host->orderOut(nullptr);
  if (child) {
    child->close();
    host->removeChildWindow(child);
  }
  // The host is closed after it has lost its child; it was set to be released when closed.
  mHostWindow = nullptr;
  host->close();
  // Balances the new in AttachSubWindow.
  if (mChildWindow) mChildWindow->release();
  mChildWindow = nullptr;
}

void IGraphicsMac::CloseWindow() {
  CocoaView* view = mView;
  if (!view) return;
  // Tooltips and the timer go before mView is cleared, so no further redraw reaches a view this
  // object no longer has.
  view->removeAllToolTips();
  view->killTimer();
  mView = nullptr;
  // Only a view still tied to these graphics is detached, and its graphics pointer is cleared
  // first.
  if (view->graphics()) {
    view->clearGraphics();
    view->removeFromSuperview();
  }
  // Balances the new in OpenWindow.
  view->release();
}

void* IGraphicsMac::GetWindow() { return mView ? static_cast<NSView*>(mView) : nullptr; }

void IGraphicsMac::UpdateTooltips() {
  // Without a view, or with tooltips turned off, nothing changes.
  if (!mView || !TooltipsEnabled()) return;
  mView->removeAllToolTips();
  for (int i = 0; i < GetNControls(); ++i) {
    IControl* control = GetControl(i);
    // Hidden controls and controls with an empty target rectangle get no tooltip area.
    if (!control || control->IsHidden() || control->GetTargetRECT()->Empty()) continue;
    mView->registerToolTip(control->GetTargetRECT());
  }
}

IPopupMenu* IGraphicsMac::CreateIPopupMenu(IPopupMenu* menu, IRECT* area) {
  // The mouse capture is released even when no menu can be shown.
  ReleaseMouseCapture();
  if (!mView || !menu) return nullptr;
  const IRECT rect = area ? *area : IRECT();
  return mView->createIPopupMenu(menu, ToNSRect(rect, Height()));
}

void IGraphicsMac::CreateTextEntry(IControl* control, IText* text, IRECT* area, const char* str, IParam* param) {
  if (!mView) return;
  const IRECT rect = area ? *area : IRECT();
  mView->createTextEntry(control, param, text, str, ToNSRect(rect, Height()));
}

// ---- messages, clipboard, URLs, cursor ---------------------------------------------------

int IGraphicsMac::ShowMessageBox(const char* text, const char* caption, int type) {
  QlmAlertRequest request;
  request.header = ToNSString(caption);
  request.message = ToNSString(text);
  // Types not listed here keep the request's default buttons.
  switch (type) {
    case kMessageBoxOKCancel: request.alternateButton = "Cancel"; break;
    case kMessageBoxYesNoCancel:
      request.defaultButton = "Yes";
      request.alternateButton = "No";
      request.otherButton = "Cancel";
      break;
    case kMessageBoxYesNo:
      request.defaultButton = "Yes";
      request.alternateButton = "No";
      break;
    default: break;
  }
  // The response starts as cancel, so an alert that writes none returns 0.
  unsigned long response = kCFUserNotificationCancelResponse;
  QlmDisplayAlert(request, &response);
  switch (response) {
    case kCFUserNotificationDefaultResponse: return kAnswerDefault;
    case kCFUserNotificationAlternateResponse: return kAnswerAlternate;
    case kCFUserNotificationOtherResponse: return kAnswerOther;
    default: return 0;
  }
}

bool IGraphicsMac::GetTextFromClipboard(WDL_String* text) {
  std::string pasted;
  const bool hasText = NSPasteboard::generalPasteboard()->stringForType(&pasted);
  if (text) text->Set(hasText ? pasted.c_str() : "");
  return hasText;
}

bool IGraphicsMac::OpenURL(const char* url, const char*, const char*, const char*) {
  if (!url || !*url) return true;  // no URL could be made of it
  const std::string text(url);
  // Any URL containing "http" counts as a web address; the second argument is true only for the
  // others.
  const bool isWebAddress = text.find("http") != std::string::npos;
  return NSWorkspace::sharedWorkspace()->openURL(text, !isWebAddress);
}

void IGraphicsMac::HideMouseCursor() {
  if (mCursorHidden) return;
  // Nothing changes unless the cursor was really hidden.
  if (CGDisplayHideCursor(CGMainDisplayID()) != kCGErrorSuccess) return;
  mCursorHidden = true;
  const NSPoint location = NSEvent::mouseLocation();
  mHiddenMousePointX = static_cast<int>(location.x);
  // Cocoa's y runs up from the bottom of the screen; the warp needs it from the top: on a display
  // 900 high, y 100 becomes 800.
  mHiddenMousePointY = static_cast<int>(static_cast<CGFloat>(CGDisplayPixelsHigh(CGMainDisplayID())) - location.y);
}

void IGraphicsMac::ShowMouseCursor() {
  if (!mCursorHidden) return;
  CGWarpMouseCursorPosition(CGPointMake(mHiddenMousePointX, mHiddenMousePointY));
  // The hidden state is cleared only when showing succeeds, so a failed show can be retried.
  if (CGDisplayShowCursor(CGMainDisplayID()) == kCGErrorSuccess) mCursorHidden = false;
}

// ---- folders and files ------------------------------------------------------------------------

void IGraphicsMac::HostPath(WDL_String* path) {
  CFBundleRef bundle = BundleWithIdentifier(mBundleID.Get());
  // Empty when there is no bundle ID or no bundle is loaded with it.
  path->Set(bundle ? TakeURLPath(CFBundleCopyExecutableURL(bundle)).c_str() : "");
}

void IGraphicsMac::PluginPath(WDL_String* path) {
  CFBundleRef bundle = BundleWithIdentifier(mBundleID.Get());
  std::string folder = bundle ? TakeURLPath(CFBundleCopyBundleURL(bundle)) : "";
  if (!folder.empty()) {
    // The folder holding the bundle.
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
  }
  path->Set(folder.c_str());
}

void IGraphicsMac::DesktopPath(WDL_String* path) { SetFirstFolder(path, NSDesktopDirectory, NSUserDomainMask); }

void IGraphicsMac::DocumentsPath(WDL_String* path) { SetFirstFolder(path, NSDocumentDirectory, NSUserDomainMask); }

void IGraphicsMac::AppSupportPath(WDL_String* path, bool isSystem) {
  SetFirstFolder(path, NSApplicationSupportDirectory, isSystem ? NSLocalDomainMask : NSUserDomainMask);
}

void IGraphicsMac::SandboxSafeAppSupportPath(WDL_String* path) {
  const std::string home = NSHomeDirectory();
  // The Music folder in the home folder, or empty without a home folder.
  path->Set(home.empty() ? "" : (home + "/Music").c_str());
}

void IGraphicsMac::PromptForFile(WDL_String* fileName, EFileAction action, WDL_String* dir, const char* extensions) {
  if (!fileName) return;
  // With no open window or no folder to start in, no panel is shown and the name comes back empty.
  if (!WindowIsOpen() || !dir) {
    fileName->Set("");
    return;
  }
  QlmFilePanelRequest request;
  request.save = action == kFileSave;
  request.fileName = fileName->Get();
  if (!*dir->Get()) dir->Set("~/Desktop");
  request.directory = dir->Get();
  // The name is emptied before the panel runs, so a cancelled panel leaves it empty.
  fileName->Set("");
  request.fileTypes = SplitAtBlanks(extensions);
  request.allowsOtherFileTypes = false;
  request.canChooseDirectories = false;
  // Aliases are resolved only when opening a file, not when saving one.
  request.resolvesAliases = !request.save;

  std::string chosen;
  if (!QlmRunFilePanel(request, &chosen)) return;
  fileName->Set(chosen.c_str());
  const size_t slash = chosen.find_last_of('/');
  // The folder keeps its trailing slash: "/a/b.wav" gives "/a/".
  dir->Set(slash == std::string::npos ? "" : chosen.substr(0, slash + 1).c_str());
}

LICE_IBitmap* IGraphicsMac::OSLoadBitmap(int, const char* fileName) {
  // The resource ID is not used; the file is looked up by name in the bundle's resources.
  return LoadImgFromResourceOSX(mBundleID.Get(), fileName);
}

LICE_IBitmap* LoadImgFromResourceOSX(const char* bundleID, const char* fileName) {
  if (!fileName) return nullptr;
  const std::string name(fileName);
  const size_t dot = name.find_last_of('.');
  // The extension check ignores case, so "Knob.PNG" passes; a name with no dot is compared as a
  // whole.
  const std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
  if (strcasecmp(extension.c_str(), "png") != 0) return nullptr;

  const size_t slash = name.find_last_of('/');
  // Example: "img/knob.png" becomes the resource "knob", looked for as "knob.png" in the bundle's
  // Resources folder.
  std::string resource = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t resourceDot = resource.find_last_of('.');
  if (resourceDot != std::string::npos) resource.erase(resourceDot);

  CFBundleRef bundle = BundleWithIdentifier(bundleID);
  if (!bundle || resource.empty()) return nullptr;
  const std::string folder = TakeURLPath(CFBundleCopyResourcesDirectoryURL(bundle));
  if (folder.empty()) return nullptr;
  const std::string path = folder + "/" + resource + ".png";
  // Only an existing regular file is loaded.
  if (!IsFile(path)) return nullptr;
  return LICE_LoadPNG(path.c_str());
}
