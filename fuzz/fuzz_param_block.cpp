// Feeds arbitrary bytes to the parameter block reader and the preset list
// reader, as a host's saved state would reach them, and checks that no
// parameter ever leaves its range or becomes non-finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "WDL/IPlug/IPlugBase.h"
#include "tests/support/HostlessPlug.h"

namespace {
// Stands in for the interface-resize object's three hidden values.
class HiddenParamsLink : public IPlugGUILink {
public:
  HiddenParamsLink() {
    mHidden[0].InitInt("", -1, -1, 1000000);
    mHidden[1].InitDouble("", -1.0, -1.0, 1e6, 1.0);
    mHidden[2].InitDouble("", -1.0, -1.0, 1e6, 1.0);
  }
  void PrepDraw(IGraphics*) override {}
  void AttachGUIResize(IGraphics*, IPlugGUIResize*) override {}
  void SetParameterFromPlug(IGraphics*, int, double, bool) override {}
  void BindToLice(qcairo_base*, IGraphics*) override {}
  void ResizeCairoSurface(qcairo_base*, IGraphics*) override {}
  void ResizeAtGUIOpen(IPlugGUIResize*) override {}
  int NHiddenParams(IPlugGUIResize*) override { return 3; }
  IParam* GetHiddenParam(IPlugGUIResize*, int i) override { return (i >= 0 && i < 3) ? &mHidden[i] : nullptr; }
  void DeleteGraphics(IGraphics*) override {}
  void DeleteCairoBase(qcairo_base*) override {}
  IParam mHidden[3];
};

class FuzzPlug : public HostlessPlug {
public:
  FuzzPlug() : HostlessPlug(23, "1-1 2-2 6-6", 3, "fuzz", "fuzz", "fuzz", 0x10500, 1, 2, 0, false, true, false, kAPIAU) {
    for (int i = 0; i < NParams(); ++i) {
      IParam* p = GetParam(i);
      switch (i % 4) {
        case 0: p->InitDouble("d", 0.0, -60.0, 12.0, 0.1); break;
        case 1: p->InitBool("b", false); break;
        case 2: p->InitEnum("e", 0, 7); break;
        default: p->InitInt("i", 3, -5, 40); break;
      }
    }
  }
  void OnParamChange(int paramIdx) override {
    IPlugBase::OnParamChange(paramIdx);
    CheckParam(GetParam(paramIdx));
  }
  static void CheckParam(const IParam* p) {
    const double v = p->Value();
    if (!std::isfinite(v) || v < p->GetMin() || v > p->GetMax()) __builtin_trap();
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  // The first byte picks the start position and whether the plug-in has
  // the hidden values, so cut and shifted blocks are reached too.
  const int startPos = (data[0] & 0x3F) - 1;
  const bool withHidden = (data[0] & 0x40) != 0;
  const bool presets = (data[0] & 0x80) != 0;
  ByteChunk chunk;
  chunk.PutBytes(data + 1, static_cast<int>(size - 1));

  HiddenParamsLink link;
  FuzzPlug plug;
  if (withHidden) {
    plug.SetGUILink(&link);
    plug.SetGUIResize(reinterpret_cast<IPlugGUIResize*>(&link));
  }
  const int end = presets ? plug.UnserializePresets(&chunk, startPos) : plug.UnserializeParams(&chunk, startPos);
  if (end > chunk.Size()) __builtin_trap();
  for (int i = 0; i < plug.NParams(); ++i) FuzzPlug::CheckParam(plug.GetParam(i));
  for (const IParam& hidden : link.mHidden) FuzzPlug::CheckParam(&hidden);

  // What was read must write back as a block of the documented size.
  ByteChunk out;
  plug.SerializeParams(&out);
  if (out.Size() != 4 + 8 * (plug.NParams() + (withHidden ? 3 : 0))) __builtin_trap();
  return 0;
}
