// IPlugBase: program and bank files, preset dumps, channel labels and MIDI
// lists.
//
// A program or bank file comes from outside: every loader reads the whole
// file into memory, checks each header field, count and size against the
// bytes actually there before it reads or allocates by them, and only then
// changes the plug-in. Where the plug-in's own state reader decides (the
// chunk forms), the parameters and presets are saved first and put back
// when that reader refuses the data, so a damaged file never leaves the
// plug-in half-loaded.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "WDL/IPlug/IPlugBase.h"

namespace {
constexpr int32_t kFrameworkMagic = 0x70666674;  // "tffp" read as little-endian bytes
constexpr int32_t kFrameworkVersion = 0x10000;
constexpr int kProgramNameSize = 28;  // 27 characters and a terminator
constexpr int kProgramHeaderSize = 56;
constexpr int kProgramChunkStart = 60;
constexpr int kBankHeaderSize = 156;
constexpr int kBankChunkStart = 160;
constexpr int kBankReservedSize = 124;
constexpr int kMinProgramFileSize = 20;
constexpr int kMinBankFileSize = 32;
// Far beyond any real program or bank; refuses to allocate for a stray file.
constexpr long kMaxFileSize = 64L << 20;

constexpr int32_t FourCC(const char* text) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
                              static_cast<uint32_t>(static_cast<unsigned char>(text[3])));
}
constexpr int32_t kContainerMagic = FourCC("CcnK");
constexpr int32_t kProgramChunkMagic = FourCC("FPCh");
constexpr int32_t kProgramParamsMagic = FourCC("FxCk");
constexpr int32_t kBankChunkMagic = FourCC("FBCh");
constexpr int32_t kBankParamsMagic = FourCC("FxBk");

// ---- Big-endian fields --------------------------------------------------------

void PutBigEndian32(ByteChunk* out, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  out->PutBytes(bytes, 4);
}

void PutInt32BE(ByteChunk* out, int32_t value) { PutBigEndian32(out, static_cast<uint32_t>(value)); }

void PutFloatBE(ByteChunk* out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  PutBigEndian32(out, bits);
}

// The caller has checked that pos + 4 lies inside the file.
uint32_t BigEndian32At(const ByteChunk& file, int pos) {
  const uint8_t* p = file.GetBytes() + pos;
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

int32_t Int32BEAt(const ByteChunk& file, int pos) { return static_cast<int32_t>(BigEndian32At(file, pos)); }

float FloatBEAt(const ByteChunk& file, int pos) {
  const uint32_t bits = BigEndian32At(file, pos);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// A stored normalised value, kept inside [0, 1]: outside it the parameter
// would map it below its minimum.
double NormalizedAt(const ByteChunk& file, int pos) {
  return std::clamp(static_cast<double>(FloatBEAt(file, pos)), 0.0, 1.0);
}

// True when [pos, pos + length) lies inside the file, without overflow.
bool Fits(const ByteChunk& file, int64_t pos, int64_t length) {
  return pos >= 0 && length >= 0 && pos + length <= file.Size();
}

void PutProgramName(ByteChunk* out, const char* name) {
  char padded[kProgramNameSize] = {};
  std::snprintf(padded, sizeof(padded), "%s", name ? name : "");
  out->PutBytes(padded, kProgramNameSize);
}

// The 28-byte name field at pos, always terminated.
std::string ProgramNameAt(const ByteChunk& file, int pos) {
  char name[kProgramNameSize] = {};
  std::memcpy(name, file.GetBytes() + pos, kProgramNameSize - 1);
  return std::string(name);
}

// The bytes [start, start + size) as a chunk of their own, so the state
// reader cannot see past the size the file declares.
bool CopyRange(const ByteChunk& file, int start, int size, ByteChunk* out) {
  out->Clear();
  if (size == 0) return true;
  return out->PutBytes(file.GetBytes() + start, size) == size;
}

// The embedded chunk of a chunk-form file whose size field is at sizePos.
bool EmbeddedChunk(const ByteChunk& file, int sizePos, ByteChunk* out) {
  if (!Fits(file, sizePos, 4)) return false;
  const int32_t size = Int32BEAt(file, sizePos);
  const int start = sizePos + 4;
  return Fits(file, start, size) && CopyRange(file, start, size, out);
}

// ---- Files ------------------------------------------------------------------------

bool HasPath(const WDL_String* file) { return file && file->Get() && file->Get()[0]; }

bool ReadWholeFile(const WDL_String* path, ByteChunk* out) {
  if (!HasPath(path)) return false;
  FILE* fp = std::fopen(path->Get(), "rb");
  if (!fp) return false;
  bool ok = std::fseek(fp, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(fp) : -1;
  ok = ok && size >= 0 && size <= kMaxFileSize && std::fseek(fp, 0, SEEK_SET) == 0;
  if (ok) {
    out->Clear();
    ok = out->Resize(static_cast<int>(size)) == static_cast<int>(size) &&
         (size == 0 || std::fread(out->GetBytes(), 1, static_cast<size_t>(size), fp) == static_cast<size_t>(size));
  }
  std::fclose(fp);
  return ok;
}

bool WriteWholeFile(const WDL_String* path, const ByteChunk& bytes) {
  if (!HasPath(path)) return false;
  FILE* fp = std::fopen(path->Get(), "wb");
  if (!fp) return false;
  if (bytes.Size() > 0) std::fwrite(bytes.GetBytes(), 1, static_cast<size_t>(bytes.Size()), fp);
  std::fclose(fp);
  return true;
}

// ---- Base64 (RFC 4648, padded) ------------------------------------------------------

std::string EncodeBase64(const uint8_t* bytes, int size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve(static_cast<size_t>((size + 2) / 3) * 4);
  for (int i = 0; i < size; i += 3) {
    const int remaining = size - i;
    const uint32_t group = (static_cast<uint32_t>(bytes[i]) << 16) |
                           (remaining > 1 ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0u) |
                           (remaining > 2 ? static_cast<uint32_t>(bytes[i + 2]) : 0u);
    text += kAlphabet[(group >> 18) & 0x3F];
    text += kAlphabet[(group >> 12) & 0x3F];
    text += remaining > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    text += remaining > 2 ? kAlphabet[group & 0x3F] : '=';
  }
  return text;
}

void WriteBlobLine(FILE* fp, const char* name, const ByteChunk& chunk) {
  const std::string text = EncodeBase64(chunk.GetBytes(), chunk.Size());
  std::fprintf(fp, "MakePresetFromBlob(\"%s\", \"", name);
  std::fprintf(fp, "%s\", %i);\n", text.c_str(), chunk.Size());
}

void WriteParamValue(FILE* fp, const IParam* param) {
  switch (param->Type()) {
    case IParam::kTypeInt:
    case IParam::kTypeEnum: std::fprintf(fp, "%d", param->Int()); break;
    case IParam::kTypeBool: std::fprintf(fp, "%s", param->Bool() ? "true" : "false"); break;
    default: std::fprintf(fp, "%.6f", param->Value()); break;
  }
}
}  // namespace

// ---- Framework chunk header ---------------------------------------------------------

void IPlugBase::InitChunkWithIPlugVer(ByteChunk* chunk) {
  chunk->Clear();
  chunk->Put(&kFrameworkMagic);
  chunk->Put(&kFrameworkVersion);
}

int IPlugBase::GetIPlugVerFromChunk(const ByteChunk* chunk, int* pos) {
  int32_t magic = 0;
  if (!chunk || !pos || chunk->Get(&magic, *pos) < 0 || magic != kFrameworkMagic) return 0;
  int32_t version = 0;
  *pos = chunk->Get(&version, *pos + 4);
  return *pos < 0 ? 0 : version;
}

// ---- Saving -----------------------------------------------------------------------------

void IPlugBase::WriteParamProgram(ByteChunk* out, const char* name, const double* plainValues, int nValues) {
  PutInt32BE(out, kContainerMagic);
  PutInt32BE(out, 0);
  PutInt32BE(out, kProgramParamsMagic);
  PutInt32BE(out, 1);
  PutInt32BE(out, GetUniqueID());
  PutInt32BE(out, GetEffectVersion(true));
  PutInt32BE(out, NParams());
  PutProgramName(out, name);
  for (int i = 0; i < NParams(); ++i) {
    const IParam* param = GetParam(i);
    const double normalized = plainValues ? param->GetNormalized(i < nValues ? plainValues[i] : 0.0)
                                          : param->GetNormalized();
    PutFloatBE(out, static_cast<float>(normalized));
  }
}

void IPlugBase::SaveProgramToChunk(ByteChunk* out) {
  WDL_MutexLock lock(&mMutex);
  out->Clear();
  const char* name = (mCurrentPresetIdx >= 0 && mCurrentPresetIdx < NPresets()) ? GetPresetName(mCurrentPresetIdx) : "";
  if (!DoesStateChunks()) {
    WriteParamProgram(out, name, nullptr, 0);
    return;
  }
  ByteChunk state;
  InitChunkWithIPlugVer(&state);
  SerializeState(&state);
  PutInt32BE(out, kContainerMagic);
  PutInt32BE(out, state.Size() + kProgramChunkStart);
  PutInt32BE(out, kProgramChunkMagic);
  PutInt32BE(out, 1);
  PutInt32BE(out, GetUniqueID());
  PutInt32BE(out, GetEffectVersion(true));
  PutInt32BE(out, NParams());
  PutProgramName(out, name);
  PutInt32BE(out, state.Size());
  out->PutChunk(&state);
}

void IPlugBase::SaveBankToChunk(ByteChunk* out) {
  WDL_MutexLock lock(&mMutex);
  out->Clear();
  ByteChunk presets;
  if (DoesStateChunks()) {
    InitChunkWithIPlugVer(&presets);
    SerializePresets(&presets);
  }
  PutInt32BE(out, kContainerMagic);
  PutInt32BE(out, DoesStateChunks() ? presets.Size() + kBankChunkStart : 0);
  PutInt32BE(out, DoesStateChunks() ? kBankChunkMagic : kBankParamsMagic);
  PutInt32BE(out, 2);
  PutInt32BE(out, GetUniqueID());
  PutInt32BE(out, GetEffectVersion(true));
  PutInt32BE(out, NPresets());
  PutInt32BE(out, mCurrentPresetIdx);
  const uint8_t reserved[kBankReservedSize] = {};
  out->PutBytes(reserved, kBankReservedSize);
  if (DoesStateChunks()) {
    PutInt32BE(out, presets.Size());
    out->PutChunk(&presets);
    return;
  }
  std::vector<double> values;
  for (const auto& preset : mPresets) {
    PresetValues(preset->mChunk, &values);
    WriteParamProgram(out, preset->mName, values.data(), static_cast<int>(values.size()));
  }
}

// A preset made from values holds one plain double per parameter; one that
// took the state (a restored, loaded or modified preset) holds the
// parameter block, whose values follow its count and hidden values. Both
// are read here, so a bank saved after a load keeps the loaded values.
void IPlugBase::PresetValues(const ByteChunk& chunk, std::vector<double>* values) {
  const int64_t blockSize = 4 + 8LL * (NHiddenParams() + NParams());
  int32_t storedCount = -1;
  int start = 0;
  if (chunk.Size() == blockSize && chunk.Get(&storedCount, 0) > 0 && storedCount == NParams())
    start = 4 + 8 * NHiddenParams();
  values->assign(static_cast<size_t>(chunk.Size() - start) / sizeof(double), 0.0);
  if (!values->empty()) std::memcpy(values->data(), chunk.GetBytes() + start, values->size() * sizeof(double));
}

bool IPlugBase::SaveProgramAsFXP(WDL_String* file) {
  if (!HasPath(file)) return false;
  ByteChunk bytes;
  SaveProgramToChunk(&bytes);
  return WriteWholeFile(file, bytes);
}

bool IPlugBase::SaveBankAsFXB(WDL_String* file) {
  if (!HasPath(file)) return false;
  ByteChunk bytes;
  SaveBankToChunk(&bytes);
  return WriteWholeFile(file, bytes);
}

// ---- Snapshot for a refused load ------------------------------------------------------

void IPlugBase::TakeSnapshot(ByteChunk* state, std::vector<std::unique_ptr<IPreset>>* presets) {
  state->Clear();
  SerializeState(state);
  presets->clear();
  for (const auto& preset : mPresets) {
    auto copy = std::make_unique<IPreset>();
    copy->mInitialized = preset->mInitialized;
    std::memcpy(copy->mName, preset->mName, sizeof(copy->mName));
    copy->mChunk.PutChunk(&preset->mChunk);
    presets->push_back(std::move(copy));
  }
}

void IPlugBase::RestoreSnapshot(ByteChunk* state, std::vector<std::unique_ptr<IPreset>>* presets,
                                int currentPresetIdx) {
  mPresets.swap(*presets);
  mCurrentPresetIdx = currentPresetIdx;
  UnserializeState(state, 0);
  RedrawParamControls();
}

// ---- Loading ------------------------------------------------------------------------

// The current preset takes the loaded state and the file's program name;
// then the preset is restored as the host would, or, without one, the
// controls follow the new values directly.
void IPlugBase::FinishProgramLoad(const char* programName) {
  if (mCurrentPresetIdx >= 0 && mCurrentPresetIdx < NPresets()) {
    IPreset* preset = mPresets[static_cast<size_t>(mCurrentPresetIdx)].get();
    preset->mChunk.Clear();
    SerializeState(&preset->mChunk);
    if (programName && programName[0]) std::snprintf(preset->mName, sizeof(preset->mName), "%s", programName);
  }
  if (!RestorePreset(mCurrentPresetIdx)) RedrawParamControls();
  InformHostOfProgramChange();
}

bool IPlugBase::LoadStateProgram(const ByteChunk& file) {
  ByteChunk state;
  if (!EmbeddedChunk(file, kProgramHeaderSize, &state)) return false;
  ByteChunk savedState;
  std::vector<std::unique_ptr<IPreset>> savedPresets;
  TakeSnapshot(&savedState, &savedPresets);
  int pos = 0;
  GetIPlugVerFromChunk(&state, &pos);
  if (UnserializeState(&state, pos) < 0) {
    RestoreSnapshot(&savedState, &savedPresets, mCurrentPresetIdx);
    return false;
  }
  FinishProgramLoad(ProgramNameAt(file, 28).c_str());
  return true;
}

bool IPlugBase::LoadProgramFromChunk(const ByteChunk& file) {
  CallScope call(this);  // the reactions may tell the host, which may close the unit
  const RestoreScope restore(this);
  WDL_MutexLock lock(&mMutex);
  if (file.Size() < kMinProgramFileSize) return false;
  if (Int32BEAt(file, 0) != kContainerMagic || Int32BEAt(file, 12) != 1 || Int32BEAt(file, 16) != GetUniqueID())
    return false;
  const int32_t magic = Int32BEAt(file, 8);
  if (magic == kProgramChunkMagic && DoesStateChunks()) return LoadStateProgram(file);
  if (magic != kProgramParamsMagic) return false;

  // Every value must be there and finite before any is applied.
  if (!Fits(file, kProgramHeaderSize, 4LL * NParams())) return false;
  for (int i = 0; i < NParams(); ++i)
    if (!std::isfinite(FloatBEAt(file, kProgramHeaderSize + 4 * i))) return false;
  for (int i = 0; i < NParams(); ++i) GetParam(i)->SetNormalized(NormalizedAt(file, kProgramHeaderSize + 4 * i));
  OnParamReset();
  FinishProgramLoad(ProgramNameAt(file, 28).c_str());
  return true;
}

bool IPlugBase::LoadStateBank(const ByteChunk& file) {
  ByteChunk presets;
  if (!EmbeddedChunk(file, kBankHeaderSize, &presets)) return false;
  ByteChunk savedState;
  std::vector<std::unique_ptr<IPreset>> savedPresets;
  const int savedPresetIdx = mCurrentPresetIdx;
  TakeSnapshot(&savedState, &savedPresets);
  int pos = 0;
  GetIPlugVerFromChunk(&presets, &pos);
  if (UnserializePresets(&presets, pos) < 0) {
    RestoreSnapshot(&savedState, &savedPresets, savedPresetIdx);
    return false;
  }
  InformHostOfProgramChange();
  return true;
}

bool IPlugBase::LoadParamBank(const ByteChunk& file) {
  const int32_t nPrograms = Int32BEAt(file, 24);
  const int32_t currentProgram = Int32BEAt(file, 28);
  const int64_t programSize = kProgramHeaderSize + 4LL * NParams();
  if (nPrograms < 0 || !Fits(file, kBankHeaderSize, nPrograms * programSize)) return false;

  // Check every program before applying any.
  for (int64_t p = 0; p < nPrograms; ++p) {
    const int start = static_cast<int>(kBankHeaderSize + p * programSize);
    if (Int32BEAt(file, start) != kContainerMagic || Int32BEAt(file, start + 8) != kProgramParamsMagic ||
        Int32BEAt(file, start + 12) != 1 || Int32BEAt(file, start + 24) != NParams())
      return false;
    for (int i = 0; i < NParams(); ++i)
      if (!std::isfinite(FloatBEAt(file, start + kProgramHeaderSize + 4 * i))) return false;
  }
  // Programs beyond the plug-in's presets have no slot to go to.
  for (int p = 0; p < nPrograms && p < NPresets(); ++p) {
    const int start = static_cast<int>(kBankHeaderSize + p * programSize);
    RestorePreset(p);
    for (int i = 0; i < NParams(); ++i) GetParam(i)->SetNormalized(NormalizedAt(file, start + kProgramHeaderSize + 4 * i));
    OnParamReset();
    // Program p goes to preset p, also when restoring that preset failed and
    // left the current index elsewhere (even past the list, after pruning).
    IPreset* preset = mPresets[static_cast<size_t>(p)].get();
    preset->mChunk.Clear();
    SerializeState(&preset->mChunk);
    const std::string name = ProgramNameAt(file, start + 28);
    if (!name.empty()) std::snprintf(preset->mName, sizeof(preset->mName), "%s", name.c_str());
  }
  RestorePreset(currentProgram);
  InformHostOfProgramChange();
  return true;
}

bool IPlugBase::LoadBankFromChunk(const ByteChunk& file) {
  CallScope call(this);  // the reactions may tell the host, which may close the unit
  const RestoreScope restore(this);
  WDL_MutexLock lock(&mMutex);
  if (file.Size() < kMinBankFileSize) return false;
  if (Int32BEAt(file, 0) != kContainerMagic || Int32BEAt(file, 16) != GetUniqueID()) return false;
  const int32_t magic = Int32BEAt(file, 8);
  if (magic == kBankChunkMagic && DoesStateChunks()) return LoadStateBank(file);
  if (magic == kBankParamsMagic && file.Size() >= kBankHeaderSize) return LoadParamBank(file);
  return false;
}

bool IPlugBase::LoadProgramFromFXP(WDL_String* file) {
  ByteChunk bytes;
  return ReadWholeFile(file, &bytes) && LoadProgramFromChunk(bytes);
}

bool IPlugBase::LoadBankFromFXB(WDL_String* file) {
  ByteChunk bytes;
  return ReadWholeFile(file, &bytes) && LoadBankFromChunk(bytes);
}

// ---- Dumps --------------------------------------------------------------------------------

void IPlugBase::DumpPresetSrcCode(const char* file, const char** paramEnumNames) {
  FILE* fp = file ? std::fopen(file, "w") : nullptr;
  if (!fp) return;
  std::fprintf(fp, "  MakePresetFromNamedParams(\"name\", %d", NParams());
  for (int i = 0; i < NParams(); ++i) {
    const char* enumName = paramEnumNames ? paramEnumNames[i] : nullptr;
    if (enumName) {
      std::fprintf(fp, ",\n    %s, ", enumName);
    } else {
      std::fprintf(fp, ",\n    %d, ", i);
    }
    WriteParamValue(fp, GetParam(i));
  }
  std::fprintf(fp, ");\n");
  std::fclose(fp);
}

void IPlugBase::DumpPresetBlob(const char* file) {
  if (mCurrentPresetIdx < 0 || mCurrentPresetIdx >= NPresets()) return;
  FILE* fp = file ? std::fopen(file, "w") : nullptr;
  if (!fp) return;
  WriteBlobLine(fp, "name", mPresets[static_cast<size_t>(mCurrentPresetIdx)]->mChunk);
  std::fclose(fp);
}

void IPlugBase::DumpBankBlob(const char* file) {
  FILE* fp = file ? std::fopen(file, "w") : nullptr;
  if (!fp) return;
  for (const auto& preset : mPresets) WriteBlobLine(fp, preset->mName, preset->mChunk);
  std::fclose(fp);
}

// ---- Channel labels and MIDI ------------------------------------------------------------

void IPlugBase::SetInputLabel(int channel, const char* label) {
  if (InChannel* in = GetInChannel(channel)) in->mLabel.Set(label ? label : "");
}

void IPlugBase::SetOutputLabel(int channel, const char* label) {
  if (OutChannel* out = GetOutChannel(channel)) out->mLabel.Set(label ? label : "");
}

bool IPlugBase::SendMidiMsgs(WDL_TypedBuf<IMidiMsg>* msgs) {
  if (!msgs) return true;
  bool allSent = true;
  for (int i = 0; i < msgs->GetSize(); ++i) allSent = SendMidiMsg(msgs->Get() + i) && allSent;
  return allSent;
}
