// The meter's view as a host reaches it: through the Cocoa UI property and
// the view-factory class it names, or through the older view component.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "Projects/Quorvel_Loudness_Meter/resource.h"
#include "WDL/IPlug/IControl.h"
#include "WDL/IPlug/IGraphicsCocoa.h"
#include "WDL/IPlug/IGraphicsMac.h"
#include "WDL/IPlug/IPlugAU.h"
#include "WDL/IPlug/IPlugAU_ViewFactory.h"
#include "WDL/IPlug/IPlug_include_in_plug_hdr.h"
#include "standins/AudioUnit/AudioUnit.h"
#include "standins/Cocoa/AUCocoaUIView.h"
#include "standins/CoreFoundation/CoreFoundation.h"

// Drawing text through cairo fills fontconfig's process-wide cache, which
// lives until exit by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;

// Component entry for the meter: every call the registry routes to the opened unit goes to
// IPlugAU::IPlugAUEntry, along with MakePlug, which the entry is given to build the plug-in.
ComponentResult MeterEntry(ComponentParameters* params, void* storage) {
  return IPlugAU::IPlugAUEntry(params, storage, &MakePlug);
}

// Entry for the older view component, registered only in the last test, which passes each call on
// to IPlugAU::IPlugAUCarbonViewEntry.
ComponentResult MeterViewEntry(ComponentParameters* params, void* storage) {
  return IPlugAU::IPlugAUCarbonViewEntry(params, storage);
}

// Copies a CFString into a 256-byte UTF-8 buffer. If the conversion fails, for instance when the
// text needs more than 255 bytes, it returns an empty string, so a failed lookup never equals an
// expected class name.
std::string CFText(CFStringRef text) {
  char buffer[256] = {};
  return CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "";
}

// The meter registered as a component and opened as a host opens it, with
// its bundle known by identifier and a private home folder.
class MeterUnit : public ::testing::Test {
protected:
  // HOME is pointed at a per-process folder and the bundle identifier is registered before the
  // unit is opened, so the opened unit already sees both. TearDown removes the folder and restores
  // HOME.
  void SetUp() override {
    const char* home = std::getenv("HOME");
    // Saved so that TearDown can put the variable back. It stays empty when HOME was unset, and
    // then TearDown unsets it again.
    if (home) mSavedHome = home;
    // The process id in the folder name keeps test processes that run at the same time from
    // sharing one folder.
    mHome = fs::temp_directory_path() / ("qlm-view-factory-" + std::to_string(getpid()));
    fs::create_directories(mHome / "bundle" / QLM_BUNDLE_RESOURCES_FOLDER);
    setenv("HOME", mHome.c_str(), 1);
    QlmCFBundleRegister(BUNDLE_ID, (mHome / "bundle").c_str(), "");

    // The lambda runs only on the first SetUp of the process; every later test of the fixture
    // opens the same registered Component.
    static const Component meter = [] {
      const ComponentDescription description{PLUG_TYPE_CODE, PLUG_UNIQUE_ID, PLUG_MFR_ID, 0, 0};
      return RegisterComponentEntry(&description, &MeterEntry, PLUG_NAME);
    }();
    // If the open fails, the ASSERT ends SetUp with mUnit still nullptr, which TearDown checks
    // before closing.
    ASSERT_EQ(OpenAComponent(meter, &mUnit), noErr);
  }
  void TearDown() override {
    // mUnit is nullptr when the open failed, or when a test closed the unit itself and cleared it.
    if (mUnit) CloseComponent(mUnit);
    if (mSavedHome) setenv("HOME", mSavedHome->c_str(), 1);
    else unsetenv("HOME");
    fs::remove_all(mHome);
  }

  // Reads the Cocoa UI property and returns only the first view class name, or "" if the property
  // call fails. The class name and the bundle location the reply holds are released here, once the
  // name has been copied out.
  std::string CocoaViewClassName() {
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size) != noErr)
      return "";
    const std::string name = CFText(info.mCocoaAUViewClass[0]);
    CFRelease(info.mCocoaAUViewClass[0]);
    CFRelease(info.mCocoaAUViewBundleLocation);
    return name;
  }

  AudioUnit mUnit = nullptr;
  fs::path mHome;
  std::optional<std::string> mSavedHome;
};

TEST_F(MeterUnit, AHostOpensTheViewDrawsItClicksInItAndClosesIt) {
  const std::string className = CocoaViewClassName();
  ASSERT_EQ(className, VIEW_FACTORY_CLASS);
  // The factory is made by the class name the property reported, and NSReleaser releases it at the
  // end of the test.
  std::unique_ptr<NSObject, NSReleaser> factoryObject(NSCreateObjectOfClass(className.c_str()));
  auto* factory = dynamic_cast<IPlugAUViewFactory*>(factoryObject.get());
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->interfaceVersion(), 0u);
  EXPECT_STREQ(factory->description(), "Quorvel Loudness Meter BETA View");

  // The run loop's timer count is taken before the view exists, so the one timer the view adds,
  // and its removal on close, can each be seen.
  const size_t timersBefore = NSRunLoop::currentRunLoop()->timerCount();
  NSView* view = factory->uiViewForAudioUnit(mUnit, NSMakeSize(300, 200));
  ASSERT_NE(view, nullptr);
  // A 300 x 200 request still yields the plug-in's 1050 x 600 frame.
  EXPECT_EQ(view->frame().size.width, 1050);  // the asked size is not used
  EXPECT_EQ(view->frame().size.height, 600);
  EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), timersBefore + 1);

  std::unique_ptr<NSWindow, NSReleaser> window(new NSWindow(NSMakeRect(0, 0, 1050, 600)));
  window->contentView()->addSubview(view);
  // One tick then a display pass. The first pass draws the whole view as a single 1050-pixel-wide
  // image.
  NSRunLoop::currentRunLoop()->fireTimers();
  window->displayIfNeeded();
  ASSERT_EQ(view->lastDrawnImages().size(), 1u);
  EXPECT_EQ(view->lastDrawnImages().front().width, 1050u);

  auto* cocoaView = dynamic_cast<IGraphicsCocoa_vQuorvel_Loudness_Meter_au*>(view);
  ASSERT_NE(cocoaView, nullptr);
  IGraphicsMac* graphics = cocoaView->graphics();
  ASSERT_NE(graphics, nullptr);
  // The window point (502, 297) maps to view mouse position (500, 300). As in the fixture's
  // PointAt, x loses 2, and y becomes 600 - 3 - 297.
  window->sendEvent(NSEvent::mouseEvent(NSLeftMouseDown, NSMakePoint(502, 297)));
  EXPECT_EQ(cocoaView->prevX(), 500);
  EXPECT_EQ(cocoaView->prevY(), 300);
  window->sendEvent(NSEvent::mouseEvent(NSLeftMouseUp, NSMakePoint(502, 297)));
  // After the matching mouse-up, the capture is -1: no control holds the mouse any longer.
  EXPECT_EQ(graphics->GetMouseCapture(), -1);

  // Taking the view out of the window closes the graphics window and removes its timer, which
  // brings the count back to timersBefore.
  view->removeFromSuperview();  // the host closes its window
  EXPECT_FALSE(graphics->WindowIsOpen());
  EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), timersBefore);
}

// A tick displays only what became dirty; the view's screen must keep the
// rest of what it showed, so after ordinary ticks it shows what a full draw
// of the window gives.
TEST_F(MeterUnit, TheScreenAfterOrdinaryTicksShowsAFullDraw) {
  std::unique_ptr<NSObject, NSReleaser> factoryObject(NSCreateObjectOfClass(VIEW_FACTORY_CLASS));
  // Only uiViewForAudioUnit is needed, so the base class is enough here.
  auto* factory = dynamic_cast<AUCocoaUIBase*>(factoryObject.get());
  ASSERT_NE(factory, nullptr);
  NSView* view = factory->uiViewForAudioUnit(mUnit, NSMakeSize(0, 0));
  auto* cocoaView = dynamic_cast<IGraphicsCocoa_vQuorvel_Loudness_Meter_au*>(view);
  ASSERT_NE(cocoaView, nullptr);
  IGraphicsMac* graphics = cocoaView->graphics();
  std::unique_ptr<NSWindow, NSReleaser> window(new NSWindow(NSMakeRect(0, 0, 1050, 600)));
  window->contentView()->addSubview(view);

  bool partial = false;
  // The first tick draws everything. Each later tick dirties one control (indexes 11 to 15), so
  // its display can cover less than the window.
  for (int tick = 0; tick < 6; ++tick) {
    // Something small changes between ticks, as a readout does.
    if (tick > 0) graphics->GetControl(10 + tick)->SetDirty(false);
    NSRunLoop::currentRunLoop()->fireTimers();
    window->displayIfNeeded();
    // Set once any displayed rectangle falls short of 1050 or 600 on either side. Without it, the
    // comparison below could pass on full redraws alone.
    partial = partial || view->lastDisplayedRect().size.width < 1050 || view->lastDisplayedRect().size.height < 600;
  }
  ASSERT_TRUE(partial) << "no tick displayed less than the whole window";

  IRECT all(0, 0, graphics->Width(), graphics->Height());
  // A full draw into the graphics' own bitmap gives the reference that the accumulated screen must
  // match.
  graphics->Draw(&all);
  const QlmDrawnImage& screen = view->screenImage();
  const LICE_IBitmap* full = graphics->GetDrawBitmap();
  ASSERT_EQ(screen.width, size_t(full->getWidth()));
  ASSERT_EQ(screen.height, size_t(full->getHeight()));
  int differing = 0;
  for (int y = 0; y < full->getHeight(); ++y)
    for (int x = 0; x < full->getWidth(); ++x)
      if ((screen.Pixel(size_t(x), size_t(y)) & 0xFFFFFFu) != (LICE_GetPixel(full, x, y) & 0xFFFFFFu)) ++differing;
  EXPECT_EQ(differing, 0);
  view->removeFromSuperview();
}

TEST_F(MeterUnit, ClosingTheUnitWithItsViewStillShownTakesTheViewAway) {
  std::unique_ptr<NSObject, NSReleaser> factoryObject(NSCreateObjectOfClass(VIEW_FACTORY_CLASS));
  auto* factory = dynamic_cast<AUCocoaUIBase*>(factoryObject.get());
  ASSERT_NE(factory, nullptr);
  std::unique_ptr<NSWindow, NSReleaser> window(new NSWindow(NSMakeRect(0, 0, 1050, 600)));
  // The factory's view goes straight into the window; the test keeps no pointer to it.
  window->contentView()->addSubview(factory->uiViewForAudioUnit(mUnit, NSMakeSize(0, 0)));
  ASSERT_EQ(window->contentView()->subviews().size(), 1u);

  // Closing the unit while its view is still shown must empty the window's content view.
  EXPECT_EQ(CloseComponent(mUnit), noErr);
  // Cleared so TearDown does not close the unit a second time.
  mUnit = nullptr;
  EXPECT_TRUE(window->contentView()->subviews().empty());
}

TEST_F(MeterUnit, AFactoryAskedForAUnitWithoutAPlugInAnswersNothing) {
  std::unique_ptr<NSObject, NSReleaser> factoryObject(NSCreateObjectOfClass(VIEW_FACTORY_CLASS));
  auto* factory = dynamic_cast<AUCocoaUIBase*>(factoryObject.get());
  ASSERT_NE(factory, nullptr);
  // A null unit yields no view, and an unregistered class name yields no object.
  EXPECT_EQ(factory->uiViewForAudioUnit(nullptr, NSMakeSize(0, 0)), nullptr);
  EXPECT_EQ(NSCreateObjectOfClass("No_Such_View"), nullptr);
}

TEST_F(MeterUnit, TheOlderViewComponentIsNamedAndAnswersWithoutMakingAView) {
  ComponentDescription viewDescription{};
  UInt32 size = sizeof viewDescription;
  // The list property fills one ComponentDescription: the older view's type, with the plug-in's
  // unique ID as its subtype.
  ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0,
                                 &viewDescription, &size),
            noErr);
  EXPECT_EQ(viewDescription.componentType, OSType(kAudioUnitCarbonViewComponentType));
  EXPECT_EQ(viewDescription.componentSubType, OSType(PLUG_UNIQUE_ID));

  // Registered once per process, from the description the first run reads.
  static const Component viewComponent = [&] {
    return RegisterComponentEntry(&viewDescription, &MeterViewEntry, PLUG_NAME " View");
  }();
  ComponentInstance viewInstance = nullptr;
  ASSERT_EQ(OpenAComponent(viewComponent, &viewInstance), noErr);
  // Starts non-null so the call can be seen writing nullptr, meaning no view was made.
  void* control = reinterpret_cast<void*>(0x1);
  const intptr_t noWindow = 0;
  // The words are: the unit, two zero window words, two zeros, and the address of control.
  EXPECT_EQ(QlmCallComponent(viewInstance, 769,
                             {ComponentWord(mUnit), noWindow, noWindow, 0, 0, ComponentWord(&control)}),
            noErr);
  EXPECT_EQ(control, nullptr);
  // With a zero unit word, the same call returns a fixed error code instead of noErr.
  EXPECT_EQ(QlmCallComponent(viewInstance, 769, {intptr_t(0), noWindow, noWindow, 0, 0, ComponentWord(&control)}),
            ComponentResult(0x80008002));
  EXPECT_EQ(CloseComponent(viewInstance), noErr);
}

}  // namespace
