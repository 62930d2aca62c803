/*
 * Builds and tears down the headless interface the drawing tests use, and supplies their pixel,
 * folder and picture helpers. MakeHeadlessInterface hands the cairo base, the graphics link and
 * the resize object to the plug-in. DiscardUnattached frees what the plug-in never took.
 * FreshInterfaceProcess instances share one static count, so only the first resets process state
 * and records the current folder, and only the last resets it again and restores the folder.
 */
#include "tests/support/HeadlessInterface.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "WDL/IPlug/IGraphicsPlugLink.h"

namespace fs = std::filesystem;

HeadlessInterface MakeHeadlessInterface(IPlugBase* plug, const std::string& documents, IColor background) {
  HeadlessInterface ui;
  ui.graphics = new IGraphicsHeadless(plug, 1050, 600);
  ui.graphics->SetDocumentsPath(documents.c_str());
  ui.base = new qcairo_base(plug);
  plug->SetCairoBase(ui.base);
  plug->SetGUILink(GetGraphicsPlugLink());
  ui.resize = new IPlugGUIResize(plug, ui.graphics, true, 15, 10);
  plug->SetGUIResize(ui.resize);
  // The window limits run from the design size 1050 x 600 to ten times it.
  ui.resize->SetWindowSizeLimits(0, 1050.0, 600.0, 10500.0, 6000.0);
  ui.resize->SetGUIScaleLimits(50.0, 400.0);
  ui.base->attach_background(ui.graphics, background);
  return ui;
}

void DiscardUnattached(IPlugBase* plug, HeadlessInterface& ui) {
  // The resize object is cleared on the plug-in first, so the plug-in keeps no pointer to the
  // object deleted next. The base is left alone because the plug-in owns it.
  plug->SetGUIResize(nullptr);
  delete ui.graphics;
  delete ui.resize;
  ui.graphics = nullptr;
  ui.resize = nullptr;
}

FreshInterfaceProcess::FreshInterfaceProcess() {
  // Only the first of overlapping instances resets the state; later ones just count.
  if (sLiving++ > 0) return;
  IPlugGUIResize::ForgetProcessState();
  std::error_code ignored;
  // On error current_path returns an empty path, and the destructor then leaves the folder alone.
  sFolder = fs::current_path(ignored).string();
}

FreshInterfaceProcess::~FreshInterfaceProcess() {
  if (--sLiving > 0) return;
  IPlugGUIResize::ForgetProcessState();
  std::error_code ignored;
  if (!sFolder.empty()) fs::current_path(sFolder, ignored);
}

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "qlm-gui-XXXXXX").string();
  // mkdtemp replaces the X's in place. On failure mPath stays empty and nothing is removed later.
  if (mkdtemp(pattern.data())) mPath = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!mPath.empty()) fs::remove_all(mPath, ignored);
}

LICE_pixel Rgb(const IColor& c) {
  // For example, R 255, G 128, B 0 gives 0xFF8000.
  return (static_cast<LICE_pixel>(c.R) << 16) | (static_cast<LICE_pixel>(c.G) << 8) | static_cast<LICE_pixel>(c.B);
}

void DrawWholeWindow(IGraphics* graphics) {
  IRECT all(0, 0, graphics->Width(), graphics->Height());
  graphics->Draw(&all);
}

LICE_pixel BackBufferPixel(const IGraphicsHeadless* graphics, int x, int y) {
  return LICE_GetPixel(graphics->GetDrawBitmap(), x, y) & 0xFFFFFFu;
}

void KeepPictureOnFailure(const IGraphicsHeadless* graphics) {
  if (!graphics || !::testing::Test::HasFailure()) return;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // For example, "Suite.Case.png", written relative to the current folder.
  const std::string name = std::string(info->test_suite_name()) + "." + info->name() + ".png";
  graphics->WriteBackBufferPNG(name.c_str());
}
