// Feeds arbitrary bytes to the program and bank file readers, in both the
// chunk and the parameter forms, and checks that a refused file leaves the
// plug-in exactly as it was and that no parameter ever leaves its range.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "WDL/IPlug/IPlugBase.h"
#include "tests/support/HostlessPlug.h"

namespace {
constexpr int kUniqueID = 0x51464631;

class FilesPlug : public HostlessPlug {
public:
  explicit FilesPlug(bool chunks)
      : HostlessPlug(6, "2-2", 3, "fuzz", "fuzz", "fuzz", 0x10500, kUniqueID, 2, 0, false, chunks, false, kAPIAU) {
    for (int i = 0; i < NParams(); ++i) {
      IParam* p = GetParam(i);
      switch (i % 4) {
        case 0: p->InitDouble("d", 0.0, -60.0, 12.0, 0.1); break;
        case 1: p->InitBool("b", false); break;
        case 2: p->InitEnum("e", 0, 7); break;
        default: p->InitInt("i", 3, -5, 40); break;
      }
    }
    MakeDefaultPreset("first", 1);
  }
  void CheckParams() const {
    for (int i = 0; i < NParams(); ++i) {
      const IParam* p = GetParam(i);
      const double v = p->Value();
      if (!std::isfinite(v) || v < p->GetMin() || v > p->GetMax()) __builtin_trap();
    }
  }
  // Parameter values, presets and the current index as one byte string.
  void Fingerprint(ByteChunk* out) {
    out->Clear();
    SerializeState(out);
    SerializePresets(out);
    const int32_t current = GetCurrentPresetIdx();
    out->Put(&current);
  }
};

void PutBigEndian(ByteChunk* c, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  c->PutBytes(bytes, 4);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  // The first byte picks program or bank, the plug-in's form, and whether a
  // valid header (magic, version, unique id) goes ahead of the bytes, so the
  // fuzzer reaches the bodies without having to guess the id.
  const bool bank = (data[0] & 1) != 0;
  const bool chunks = (data[0] & 2) != 0;
  const bool withHeader = (data[0] & 4) != 0;
  ByteChunk file;
  if (withHeader) {
    file.PutBytes("CcnK\0\0\0\0", 8);
    file.PutBytes(bank ? (chunks ? "FBCh" : "FxBk") : (chunks ? "FPCh" : "FxCk"), 4);
    PutBigEndian(&file, bank ? 2 : 1);
    PutBigEndian(&file, kUniqueID);
  }
  file.PutBytes(data + 1, static_cast<int>(size - 1));

  FilesPlug plug(chunks);
  ByteChunk before, after;
  plug.Fingerprint(&before);
  const bool loaded = bank ? plug.LoadBankFromChunk(file) : plug.LoadProgramFromChunk(file);
  plug.CheckParams();
  if (!loaded) {
    plug.Fingerprint(&after);
    if (!after.IsEqual(&before)) __builtin_trap();
  }
  return 0;
}
