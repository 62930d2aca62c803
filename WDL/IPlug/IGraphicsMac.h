#pragma once
// IGraphicsMac: the interface surface on the Cocoa window system. It owns
// the Cocoa view while one is open, puts the back buffer on screen as one
// image, opens, closes and resizes the view, hands menus and text entry to
// it, and answers folder, clipboard, cursor, message and file requests.
//
// Lifecycle: closed (no view) -> open (OpenWindow made the view, its timer
// runs) -> closed again by CloseWindow, by the view leaving its superview or
// by the destructor.
//
// [main thread] only; DrawScreen runs inside the view's drawRect.

#include "WDL/IPlug/IGraphics.h"
#include "standins/Cocoa/CoreGraphics.h"
#include "standins/WDL/heapbuf.h"
#include "standins/WDL/wdlstring.h"

class IGraphicsCocoa_vQuorvel_Loudness_Meter_au;
class NSWindow;
class CustomCocoaWindow_vQuorvel_Loudness_Meter_au;

// A PNG from the resources of the bundle with that identifier, as a new
// bitmap the caller owns; null when the name is not a PNG or not found.
LICE_IBitmap* LoadImgFromResourceOSX(const char* bundleID, const char* fileName);

class IGraphicsMac : public IGraphics {
public:
  // The system version read when the platform does not answer.
  static constexpr int kFallbackSystemVersion = 0x1040;
  // From this version on the main display's colour space is used.
  static constexpr int kDisplayColorSpaceVersion = 0x1070;

  IGraphicsMac(IPlugBase* plug, int width, int height, int fps = 0);
  ~IGraphicsMac() override;

  void SetBundleID(const char* bundleID) { mBundleID.Set(bundleID ? bundleID : ""); }
  const char* GetBundleID() const { return mBundleID.Get(); }

  bool DrawScreen(IRECT* r) override;
  bool MeasureIText(IText* text, const char* str, IRECT* r) override;
  void ForceEndUserEdit() override;
  // Nothing for an unchanged size.
  void Resize(int w, int h) override;
  bool WindowIsOpen() override { return mView != nullptr; }
  const char* GetGUIAPI() override { return "Cocoa GUI"; }
  // 1 default button, 7 alternate, 2 other, 0 otherwise.
  int ShowMessageBox(const char* text, const char* caption, int type) override;
  IPopupMenu* CreateIPopupMenu(IPopupMenu* menu, IRECT* area) override;
  void CreateTextEntry(IControl* control, IText* text, IRECT* area, const char* str, IParam* param) override;
  void HostPath(WDL_String* path) override;
  void PluginPath(WDL_String* path) override;
  void DesktopPath(WDL_String* path) override;
  void DocumentsPath(WDL_String* path) override;
  void AppSupportPath(WDL_String* path, bool isSystem = false) override;
  void SandboxSafeAppSupportPath(WDL_String* path) override;
  void PromptForFile(WDL_String* fileName, EFileAction action, WDL_String* dir, const char* extensions) override;
  bool PromptForColor(IColor*, const char*) override { return false; }
  bool OpenURL(const char* url, const char* msgWindowTitle = nullptr, const char* confirmMsg = nullptr,
               const char* errMsg = nullptr) override;
  using IGraphics::OpenWindow;
  // Closes any open view, makes a new one (inside the parent when given).
  void* OpenWindow(void* parentView) override;
  void* OpenCocoaWindow(void* parentView) { return OpenWindow(parentView); }
  // Sub-window mode: the view in a borderless child window laid over a
  // window of the older kit (a WindowRef), centred when the host is wider.
  void AttachSubWindow(void* hostWindow) override;
  void RemoveSubWindow() override;
  void CloseWindow() override;
  void* GetWindow() override;
  bool GetTextFromClipboard(WDL_String* text) override;
  void HideMouseCursor() override;
  void ShowMouseCursor() override;
  void UpdateTooltips() override;
  LICE_IBitmap* OSLoadBitmap(int resourceID, const char* fileName) override;

  static int GetUserOSVersion();

  IGraphicsCocoa_vQuorvel_Loudness_Meter_au* GetView() const { return mView; }
  NSWindow* GetHostWindow() const { return mHostWindow; }
  CustomCocoaWindow_vQuorvel_Loudness_Meter_au* GetChildWindow() const { return mChildWindow; }

private:
  // The pixels to put on screen: the back buffer, or its doubled copy for a
  // high-density screen. Sizes in pixels; rowSpan in pixels.
  struct ScreenPixels {
    const LICE_pixel* bits;
    int rowSpan;
    int width;
    int height;
  };
  ScreenPixels DoublePixels(const LICE_pixel* bits, int rowSpan, int width, int height);

  IGraphicsCocoa_vQuorvel_Loudness_Meter_au* mView = nullptr;  // retained while open
  WDL_String mBundleID;
  CGColorSpaceRef mColorSpace = nullptr;  // from the first draw to the destructor
  WDL_HeapBuf mDoublingBuffer;            // reused across draws; only grows
  NSWindow* mHostWindow = nullptr;        // released when the host window is closed
  CustomCocoaWindow_vQuorvel_Loudness_Meter_au* mChildWindow = nullptr;  // retained
};
