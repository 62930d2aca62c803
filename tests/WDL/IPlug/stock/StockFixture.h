// A plug-in with an attached headless surface that records URL and file
// requests, and frame strips whose frames each have their own colour, so a
// probe pixel tells which frame a control drew.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WDL/IPlug/IControl_Stock.h"
#include "standins/LICE/lice.h"
#include "tests/WDL/IPlug/graphics/GraphicsFixture.h"

class StockSurface : public IGraphicsHeadless {
public:
  explicit StockSurface(IPlugBase* plug) : IGraphicsHeadless(plug, 400, 300) {}
  void SetDrawRect(const IRECT& r) { mDrawRECT = r; }

  bool OpenURL(const char* url, const char* title, const char*, const char*) override {
    mURLs.push_back(std::string(url) + "|" + (title ? title : ""));
    return mOpenURLResult;
  }
  void PromptForFile(WDL_String* file, EFileAction action, WDL_String* dir, const char* extensions) override {
    mFileRequests.push_back(std::to_string(action) + "|" + dir->Get() + "|" + extensions);
    file->Set(mChosenFile.c_str());
  }

  std::vector<std::string> mURLs;
  bool mOpenURLResult = false;
  std::vector<std::string> mFileRequests;
  std::string mChosenFile = "/chosen.wav";
};

class StockFixture : public ::testing::Test {
protected:
  StockFixture() : gui(new StockSurface(&plug)) {
    plug.AttachGraphics(gui);
    gui->SetDrawRect(IRECT(0, 0, gui->Width(), gui->Height()));
    LICE_Clear(gui->GetDrawBitmap(), kBackground);
  }

  // Colour of frame k (from 1) of every strip made here.
  static LICE_pixel FrameColor(int frame) { return LICE_RGBA(3u * frame, 255u - frame, 40, 255); }

  // An n-frame strip of w by h frames, stacked or side by side.
  IBitmap* MakeStrip(int w, int h, int n, bool horizontal = false) {
    auto image = std::make_unique<LICE_MemBitmap>(horizontal ? w * n : w, horizontal ? h : h * n);
    for (int k = 0; k < n; ++k) {
      const int x0 = horizontal ? k * w : 0, y0 = horizontal ? 0 : k * h;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) LICE_PutPixel(image.get(), x0 + x, y0 + y, FrameColor(k + 1), 1.0f, LICE_MODE_COPY);
    }
    mStrips.push_back(std::make_unique<IBitmap>(image.get(), image->getWidth(), image->getHeight(), n, horizontal));
    mImages.push_back(std::move(image));
    return mStrips.back().get();
  }

  template <class Control>
  Control* Attach(Control* control) {
    gui->AttachControl(control);
    return control;
  }

  LICE_pixel Pixel(int x, int y) const { return LICE_GetPixel(gui->GetDrawBitmap(), x, y); }

  static constexpr LICE_pixel kBackground = 0xff101010u;
  GraphicsTestPlug plug;
  StockSurface* gui;  // owned by the plug-in

private:
  std::vector<std::unique_ptr<LICE_MemBitmap>> mImages;
  std::vector<std::unique_ptr<IBitmap>> mStrips;
};
