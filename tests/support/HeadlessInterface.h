#pragma once
// The interface set-up the drawing tests share: the meter's way of building
// an interface, on the headless surface, and what a test needs around it (a
// temporary Documents folder, pixel colours, the picture of a failed test,
// and a fresh process-wide interface state).

#include <string>

#include "QCAIRO/qcairo.h"
#include "WDL/IPlug/IGraphicsHeadless.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPlugGUIResize.h"

// The parts of an interface before the plug-in's AttachGraphics takes them.
struct HeadlessInterface {
  IGraphicsHeadless* graphics = nullptr;  // the plug-in's once attached
  qcairo_base* base = nullptr;            // the plug-in's from the start
  IPlugGUIResize* resize = nullptr;       // the graphics' once attached
};

// As the meter's constructor builds it, at the design size 1050 x 600: the
// drawing context and the graphics link on the plug-in, the interface-resize
// object with the meter's window-size (1050 x 600 to ten times that) and
// scale (50 to 400 %) limits, and the background as the first control.
// documents: the Documents folder the surface reports ("" for none).
HeadlessInterface MakeHeadlessInterface(IPlugBase* plug, const std::string& documents, IColor background);

// For an interface the plug-in never attached: deletes the graphics and the
// resize object, which would otherwise be nobody's.
void DiscardUnattached(IPlugBase* plug, HeadlessInterface& ui);

// The last applied scale and the default layout are process-wide, captured
// by the first interface of a process, and so is the current folder, which
// loading the font from a bundle changes. Interfaces that live at the same
// time share that state, as instances in one host do; the first of them
// starts as in a fresh process and the last puts the current folder back and
// leaves nothing else behind for the next test. Declare it before the
// plug-in it guards. [main thread]
class FreshInterfaceProcess {
 public:
  FreshInterfaceProcess();
  ~FreshInterfaceProcess();
  FreshInterfaceProcess(const FreshInterfaceProcess&) = delete;
  FreshInterfaceProcess& operator=(const FreshInterfaceProcess&) = delete;

 private:
  static inline int sLiving = 0;
  static inline std::string sFolder;
};

// A fresh folder under the system's temporary folder, removed at the end
// ("" when it could not be made).
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return mPath; }

 private:
  std::string mPath;
};

// A colour as the back buffer holds it, without alpha: 0xRRGGBB.
LICE_pixel Rgb(const IColor& colour);

// Draws every control over the whole window, as a timer tick over all of it does.
void DrawWholeWindow(IGraphics* graphics);
// The back-buffer pixel (pixels, not design units) without alpha: 0xRRGGBB.
LICE_pixel BackBufferPixel(const IGraphicsHeadless* graphics, int x, int y);

// Leaves the back buffer as a PNG beside the test binary when the running
// test has failed, named after the test.
void KeepPictureOnFailure(const IGraphicsHeadless* graphics);
