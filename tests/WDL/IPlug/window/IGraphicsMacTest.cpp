// The Cocoa surface: the back buffer on screen, opening, closing and
// resizing the view, and what it answers without a view.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "WDL/IPlug/IPopupMenu.h"
#include "standins/CoreFoundation/CoreFoundation.h"
#include "tests/WDL/IPlug/window/WindowFixture.h"

namespace {

// Writes straight into the back buffer, using getRowSpan() pixels as the row stride instead of the
// width.
void PaintPixel(IGraphicsMac* gui, int x, int y, LICE_pixel value) {
  LICE_SysBitmap* backBuffer = gui->GetDrawBitmap();
  backBuffer->getBits()[y * backBuffer->getRowSpan() + x] = value;
}

TEST(IGraphicsMacTest, DrawScreenWithoutAViewOrOutsideADisplayDrawsNothing) {
  GraphicsTestPlug plug;
  auto* gui = new IGraphicsMac(&plug, 100, 50);
  plug.AttachGraphics(gui);
  IRECT r(0, 0, 100, 50);
  // Without a view there is nothing to draw into, so DrawScreen returns false.
  EXPECT_FALSE(gui->DrawScreen(&r));
  EXPECT_EQ(gui->GetGUIAPI(), std::string("Cocoa GUI"));

  Counted<NSWindow> window(new NSWindow(NSMakeRect(0, 0, 100, 50)));
  gui->OpenWindow(window->contentView());
  EXPECT_FALSE(gui->DrawScreen(&r));  // no current context
}

// One frame on screens of each density: the whole back buffer goes up as one
// image into the view's rectangle, doubled pixel for pixel on a 2x screen.
TEST(IGraphicsMacTest, TheBackBufferGoesOnScreenAsOneImageDoubledOnDenseScreens) {
  struct Case {
    double screenScale;
    size_t factor;
  };
  // A scale of 0.0 is drawn like 1.0. At 2.0 each back-buffer pixel becomes a 2 by 2 block, while
  // the view rectangle stays 1050 by 600.
  for (const Case c : {Case{1.0, 1}, Case{0.0, 1}, Case{2.0, 2}}) {
    SCOPED_TRACE(c.screenScale);
    OpenCocoaWindow w(1050, 600);
    w.window->setScreenBackingScaleFactor(c.screenScale);
    RecordingControl* control = w.Add(IRECT(0, 0, 1050, 600));
    // The pixels are painted after the first frame and the control is then marked dirty, so the
    // second tick puts them up.
    w.Tick();  // the first frame
    PaintPixel(w.gui, 7, 5, 0xFF112233);
    PaintPixel(w.gui, 1049, 599, 0xFF445566);
    control->SetDirty(false);
    w.Tick();

    const std::vector<QlmDrawnImage>& drawn = w.view->lastDrawnImages();
    ASSERT_EQ(drawn.size(), 1u);
    const QlmDrawnImage& image = drawn.front();
    EXPECT_EQ(image.width, 1050 * c.factor);
    EXPECT_EQ(image.height, 600 * c.factor);
    EXPECT_EQ(image.rect.size.width, 1050);
    EXPECT_EQ(image.rect.size.height, 600);
    EXPECT_EQ(image.bitmapInfo, 0x2002u);
    for (size_t dy = 0; dy < c.factor; ++dy)
      for (size_t dx = 0; dx < c.factor; ++dx) {
        // At 2x, pixel 1049,599 fills 2098..2099 by 1198..1199, the last block of the 2100 by 1200
        // image.
        EXPECT_EQ(image.Pixel(7 * c.factor + dx, 5 * c.factor + dy), 0xFF112233u);
        EXPECT_EQ(image.Pixel(1049 * c.factor + dx, 599 * c.factor + dy), 0xFF445566u);
      }
  }
}

TEST(IGraphicsMacTest, ColourSpaceIsMadeOnceAndReleasedWithTheSurface) {
  // Whether or not the display supplies a colour space, each open surface holds exactly one more
  // live colour space, freed when the surface goes. Without one from the display, the image uses
  // device RGB.
  const int before = QlmCGLiveColorSpaces();
  for (bool displayHasOne : {true, false}) {
    QlmCGSetDisplayHasColorSpace(displayHasOne);
    {
      OpenCocoaWindow w;
      RecordingControl* control = w.Add(IRECT(0, 0, 10, 10));
      w.Tick();
      control->SetDirty(false);
      w.Tick();
      ASSERT_EQ(w.view->lastDrawnImages().size(), 1u);
      EXPECT_EQ(w.view->lastDrawnImages().front().deviceRGB, !displayHasOne);
      EXPECT_EQ(QlmCGLiveColorSpaces(), before + 1);
    }
    EXPECT_EQ(QlmCGLiveColorSpaces(), before);
  }
  // Puts back the default for the tests that follow.
  QlmCGSetDisplayHasColorSpace(true);
}

TEST(IGraphicsMacTest, ResizeLeavesAnUnchangedSizeAloneAndCarriesTheViewAlong) {
  OpenCocoaWindow w(400, 300);
  w.gui->Resize(400, 300);
  // A resize to the current size is not reported to the plug.
  EXPECT_TRUE(w.plug.mResizes.empty());

  w.gui->Resize(500, 320);
  ASSERT_EQ(w.plug.mResizes.size(), 1u);
  EXPECT_EQ(w.gui->Width(), 500);
  EXPECT_EQ(w.view->frame().size.width, 500);
  EXPECT_EQ(w.view->frame().size.height, 320);
  // The view takes the new size at once, with no animation.
  EXPECT_EQ(NSAnimationContext::lastDuration(), 0.0);
}

// Every way a view ends leaves no timer running, no view in the window and
// the surface closed; the view's own object goes with the last holder.
TEST(IGraphicsMacTest, EveryWayOfClosingStopsTheTimerAndDetachesTheView) {
  // kOpenedAgain reopens with a null parent while a view is still open.
  enum Closing { kCloseWindow, kRemovedByHost, kSurfaceDeleted, kOpenedAgain };
  for (Closing closing : {kCloseWindow, kRemovedByHost, kSurfaceDeleted, kOpenedAgain}) {
    SCOPED_TRACE(closing);
    // Timers are counted against those already on the run loop, since each open view keeps one.
    const size_t timersBefore = NSRunLoop::currentRunLoop()->timerCount();
    Counted<NSWindow> window(new NSWindow(NSMakeRect(0, 0, 200, 100)));
    std::optional<GraphicsTestPlug> plug(std::in_place);
    auto* gui = new IGraphicsMac(&*plug, 200, 100);
    plug->AttachGraphics(gui);
    // OpenWindow returns the view it made. The view goes into the content view as its only
    // subview, takes first responder, turns on mouse-moved events and starts one timer of 1/120 s.
    auto* view = static_cast<CocoaView*>(static_cast<NSView*>(gui->OpenWindow(window->contentView())));
    ASSERT_EQ(window->contentView()->subviews().size(), 1u);
    EXPECT_EQ(window->firstResponder(), view);
    EXPECT_TRUE(window->acceptsMouseMovedEvents());
    EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), timersBefore + 1);
    EXPECT_DOUBLE_EQ(view->timer()->timeInterval(), 1.0 / 120);

    switch (closing) {
      case kCloseWindow: gui->CloseWindow(); break;
      case kRemovedByHost: view->removeFromSuperview(); break;
      // Resetting the plug deletes it, and the surface attached to it goes with it.
      case kSurfaceDeleted: plug.reset(); break;
      case kOpenedAgain: gui->OpenWindow(nullptr); break;
    }
    EXPECT_TRUE(window->contentView()->subviews().empty());
    EXPECT_EQ(window->firstResponder(), nullptr);
    if (closing == kOpenedAgain) {
      // Reopening with a null parent detaches the old view but leaves a new view with its own
      // timer, so one timer remains until CloseWindow.
      EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), timersBefore + 1);
      EXPECT_NE(gui->GetWindow(), nullptr);
      gui->CloseWindow();
    }
    // Once the plug was reset the surface is gone, so it is only asked while the plug lives.
    if (plug) {
      EXPECT_FALSE(gui->WindowIsOpen());
    }
    EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), timersBefore);
  }
}

TEST(IGraphicsMacTest, MenusAndTextEntriesNeedAnOpenView) {
  GraphicsTestPlug plug;
  auto* gui = new IGraphicsMac(&plug, 100, 50);
  plug.AttachGraphics(gui);
  IPopupMenu menu;
  menu.AddItem("one");
  IRECT r(0, 0, 10, 10);
  QlmSetMenuResponder([](NSMenu* shown, const NSEvent&, NSView*) { return shown->itemAtIndex(0); });
  // Even with a responder ready to pick item 0, no view means no menu runs: null comes back and
  // nothing is marked.
  EXPECT_EQ(gui->CreateIPopupMenu(&menu, &r), nullptr);
  EXPECT_EQ(menu.GetChosenItemIdx(), -1);
  QlmSetMenuResponder(nullptr);
  // With no view the request returns without opening a field, and ending an edit that never began
  // returns as well.
  gui->CreateTextEntry(nullptr, nullptr, &r, "x", nullptr);  // nothing to open it in
  gui->ForceEndUserEdit();
}

// Restores HOME at scope end to what it was, or unsets it if it was unset; the optional tells an
// unset variable from an empty one.
class HomeVariable {
public:
  HomeVariable() {
    const char* home = std::getenv("HOME");
    if (home) mSaved = home;
  }
  ~HomeVariable() {
    if (mSaved) setenv("HOME", mSaved->c_str(), 1);
    else unsetenv("HOME");
  }

private:
  std::optional<std::string> mSaved;
};

TEST(IGraphicsMacTest, UserFoldersStandOnAnAbsoluteHome) {
  HomeVariable restoreHome;
  struct Case {
    const char* home;  // null: unset
    const char* documents;
    const char* music;
  };
  // Trailing slashes are dropped before the folder name is added; a relative, empty or unset HOME
  // gives empty paths.
  const Case cases[] = {
      {"/home/someone", "/home/someone/Documents", "/home/someone/Music"},
      {"/home/someone//", "/home/someone/Documents", "/home/someone/Music"},
      {"relative/home", "", ""},
      {"", "", ""},
      {nullptr, "", ""},
  };
  GraphicsTestPlug plug;
  auto* gui = new IGraphicsMac(&plug, 10, 10);
  plug.AttachGraphics(gui);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home ? c.home : "(unset)");
    if (c.home) setenv("HOME", c.home, 1);
    else unsetenv("HOME");
    WDL_String path;
    gui->DocumentsPath(&path);
    EXPECT_STREQ(path.Get(), c.documents);
    gui->SandboxSafeAppSupportPath(&path);
    EXPECT_STREQ(path.Get(), c.music);
  }
  WDL_String system;
  gui->AppSupportPath(&system, true);
  // The system-wide folder is fixed and comes back even with HOME left unset by the last case.
  EXPECT_STREQ(system.Get(), "/Library/Application Support");
}

TEST(IGraphicsMacTest, MessageBoxesOfferTheirButtonsAndMapTheAnswer) {
  GraphicsTestPlug plug;
  auto* gui = new IGraphicsMac(&plug, 10, 10);
  plug.AttachGraphics(gui);
  QlmAlertRequest seen;
  // It is captured by reference, so setting it later changes what the responder answers.
  unsigned long response = kCFUserNotificationDefaultResponse;
  QlmSetAlertResponder([&](const QlmAlertRequest& request) {
    seen = request;
    return response;
  });
  struct Case {
    int type;
    const char* defaultButton;
    const char* alternateButton;
    const char* otherButton;
  };
  // Type 0 offers no extra buttons, 1 adds Cancel, 3 offers Yes, No and Cancel, and 4 offers Yes
  // and No; the default response maps to 1 in each.
  const Case cases[] = {{0, "", "", ""}, {1, "", "Cancel", ""}, {3, "Yes", "No", "Cancel"}, {4, "Yes", "No", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(gui->ShowMessageBox("text", "caption", c.type), 1);
    EXPECT_EQ(seen.header, "caption");
    EXPECT_EQ(seen.message, "text");
    EXPECT_EQ(seen.defaultButton, c.defaultButton);
    EXPECT_EQ(seen.alternateButton, c.alternateButton);
    EXPECT_EQ(seen.otherButton, c.otherButton);
  }
  // With the three-button box, alternate maps to 7, other to 2 and cancel to 0.
  const std::pair<unsigned long, int> answers[] = {{kCFUserNotificationAlternateResponse, 7},
                                                   {kCFUserNotificationOtherResponse, 2},
                                                   {kCFUserNotificationCancelResponse, 0}};
  for (const auto& [given, answer] : answers) {
    response = given;
    EXPECT_EQ(gui->ShowMessageBox("t", "c", 3), answer);
  }
  QlmSetAlertResponder(nullptr);
}

TEST(IGraphicsMacTest, FilePromptsNeedAWindowAndReportTheChosenFileAndFolder) {
  OpenCocoaWindow w;
  QlmFilePanelRequest seen;
  std::string answer = "/data/sets/take.fxp";
  // An empty answer writes an empty path and returns false, as a cancelled panel would.
  QlmSetFilePanelResponder([&](const QlmFilePanelRequest& request, std::string* path) {
    seen = request;
    *path = answer;
    return !answer.empty();
  });

  WDL_String file("old.fxp"), folder("");
  // The type list is split on spaces, and the double space yields no empty type. With no folder
  // given the panel starts at ~/Desktop, and the folder is then set to the chosen path up to its
  // last slash.
  w.gui->PromptForFile(&file, kFileSave, &folder, "fxp  fxb");
  EXPECT_TRUE(seen.save);
  EXPECT_EQ(seen.fileName, "old.fxp");
  EXPECT_EQ(seen.directory, "~/Desktop");
  EXPECT_EQ(seen.fileTypes, (std::vector<std::string>{"fxp", "fxb"}));
  EXPECT_STREQ(file.Get(), "/data/sets/take.fxp");
  EXPECT_STREQ(folder.Get(), "/data/sets/");

  // A cancelled panel empties the file and keeps the folder from before.
  answer.clear();  // cancelled
  w.gui->PromptForFile(&file, kFileOpen, &folder, "fxp");
  EXPECT_FALSE(seen.save);
  EXPECT_TRUE(seen.resolvesAliases);
  EXPECT_STREQ(file.Get(), "");
  EXPECT_STREQ(folder.Get(), "/data/sets/");

  w.gui->CloseWindow();
  file.Set("kept?");
  seen = QlmFilePanelRequest{};
  // With the window closed no panel runs, and the file is still emptied.
  w.gui->PromptForFile(&file, kFileOpen, &folder, "fxp");
  EXPECT_STREQ(file.Get(), "");
  EXPECT_TRUE(seen.fileName.empty());  // no panel ran
  QlmSetFilePanelResponder(nullptr);
}

TEST(IGraphicsMacTest, ClipboardUrlsAndTheCursor) {
  OpenCocoaWindow w;
  WDL_String text("stale");
  NSPasteboard::generalPasteboard()->clearContents();
  // An empty clipboard returns false and empties the text.
  EXPECT_FALSE(w.gui->GetTextFromClipboard(&text));
  EXPECT_STREQ(text.Get(), "");
  NSPasteboard::generalPasteboard()->setString("-23.0");
  EXPECT_TRUE(w.gui->GetTextFromClipboard(&text));
  EXPECT_STREQ(text.Get(), "-23.0");

  NSWorkspace* workspace = NSWorkspace::sharedWorkspace();
  const size_t opened = workspace->openedURLs().size();
  EXPECT_TRUE(w.gui->OpenURL("https://example.org/manual"));
  EXPECT_TRUE(w.gui->OpenURL("/tmp/manual.pdf"));
  ASSERT_EQ(workspace->openedURLs().size(), opened + 2);
  EXPECT_EQ(workspace->openedURLs()[opened], "https://example.org/manual");
  EXPECT_EQ(workspace->openedURLs()[opened + 1], "file:///tmp/manual.pdf");

  // ShowMouseCursor moves the cursor back to where it was hidden, 120,80, although it was moved to
  // 500,500 in between.
  CGWarpMouseCursorPosition(CGPointMake(120, 80));
  w.gui->HideMouseCursor();
  EXPECT_TRUE(QlmCGCursorHidden());
  CGWarpMouseCursorPosition(CGPointMake(500, 500));  // moved while hidden
  w.gui->ShowMouseCursor();
  EXPECT_FALSE(QlmCGCursorHidden());
  EXPECT_EQ(QlmCGCursorPosition().x, 120);
  EXPECT_EQ(QlmCGCursorPosition().y, 80);
}

TEST(IGraphicsMacTest, BitmapsLoadFromTheBundleResourcesOnlyAsPng) {
  namespace fs = std::filesystem;
  // A per-process folder under the temp directory, with the knob image in its resources folder, is
  // registered as the bundle for this identifier.
  const fs::path bundle = fs::temp_directory_path() / ("qlm-window-bundle-" + std::to_string(getpid()));
  fs::create_directories(bundle / QLM_BUNDLE_RESOURCES_FOLDER);
  LICE_MemBitmap knob(3, 2);
  ASSERT_TRUE(LICE_WritePNG((bundle / QLM_BUNDLE_RESOURCES_FOLDER / "knob.png").c_str(), &knob));
  QlmCFBundleRegister("com.quorvel.test.window", bundle.c_str(), "");

  struct Case {
    const char* name;
    bool loads;
  };
  // A leading folder and an upper-case extension still find knob.png; another extension, a bare
  // "png" and an absent file load nothing.
  const Case cases[] = {{"knob.png", true}, {"resources/knob.PNG", true},
                        {"knob.jpg", false}, {"png", false}, {"missing.png", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<LICE_IBitmap> bitmap(LoadImgFromResourceOSX("com.quorvel.test.window", c.name));
    EXPECT_EQ(bitmap != nullptr, c.loads);
    if (bitmap) {
      EXPECT_EQ(bitmap->getWidth(), 3);
    }
  }
  // An identifier with no registered bundle gives null.
  EXPECT_EQ(LoadImgFromResourceOSX("com.quorvel.test.unknown", "knob.png"), nullptr);
  fs::remove_all(bundle);
}

}  // namespace

namespace {

TEST(IGraphicsMacTest, ASubWindowHoldsTheViewCentredOverAWiderHostUntilRemoved) {
  struct Case {
    CGFloat hostWidth;
    CGFloat childX;
  };
  // The child is centred over a wider host: (1200-1050)/2 = 75 puts it at 175. A narrower host
  // leaves it at the host's x of 100, and so does a host just 1 wider.
  for (const Case c : {Case{1200, 100 + 75}, Case{1000, 100}, Case{1051, 100}}) {
    SCOPED_TRACE(c.hostWidth);
    GraphicsTestPlug plug;
    auto* gui = new IGraphicsMac(&plug, 1050, 600);
    plug.AttachGraphics(gui);
    WindowRef carbon = QlmCreateCarbonWindow(NSMakeRect(100, 40, c.hostWidth, 700));
    const size_t timersBefore = NSRunLoop::currentRunLoop()->timerCount();

    // Attaching makes a borderless, shadowless child that can still become key; it holds the view
    // and becomes the host's only child.
    gui->AttachSubWindow(carbon);
    NSWindow* host = gui->GetHostWindow();
    NSWindow* child = gui->GetChildWindow();
    ASSERT_NE(host, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->frame().origin.x, c.childX);
    EXPECT_EQ(child->frame().origin.y, 40);
    EXPECT_EQ(child->frame().size.width, 1050);
    EXPECT_EQ(child->styleMask(), NSUInteger(NSBorderlessWindowMask));
    EXPECT_FALSE(child->hasShadow());
    EXPECT_TRUE(child->canBecomeKeyWindow());
    ASSERT_EQ(host->childWindows().size(), 1u);
    EXPECT_EQ(host->childWindows().front(), child);
    EXPECT_TRUE(host->isVisible());
    ASSERT_EQ(child->contentView()->subviews().size(), 1u);
    EXPECT_EQ(child->contentView()->subviews().front(), gui->GetWindow());

    // The child stays hidden until the delayed timer fires.
    EXPECT_FALSE(child->isVisible());
    NSRunLoop::currentRunLoop()->fireTimers();  // the delayed bring-to-front, and the view's tick
    EXPECT_TRUE(child->isVisible());

    host->retain();  // to look at it once it is closed
    gui->RemoveSubWindow();
    // Removing closes the view and the host and detaches the child, and the view's timer stops
    // with them.
    EXPECT_FALSE(gui->WindowIsOpen());
    EXPECT_EQ(gui->GetHostWindow(), nullptr);
    EXPECT_TRUE(host->isClosed());
    EXPECT_TRUE(host->childWindows().empty());
    host->release();
    EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), timersBefore);
    gui->RemoveSubWindow();  // nothing left to remove
    QlmDisposeCarbonWindow(carbon);
  }
}

}  // namespace
