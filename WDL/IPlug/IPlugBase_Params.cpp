// IPlugBase: parameter traffic, the parameter block that ends every saved
// state, presets and bus labels.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "WDL/IPlug/IPlugBase.h"

// An index outside [0, NParams()) gives nullptr, so callers that take an index from outside check
// the result before using it.
IParam* IPlugBase::GetParam(int idx) const {
  return (idx >= 0 && idx < NParams()) ? mParams[static_cast<size_t>(idx)].get() : nullptr;
}

// ---- Parameter traffic ----------------------------------------------------------

void IPlugBase::SetParameterFromGUI(int paramIdx, double normalizedValue) {
  // The host may close the unit when it hears of the change.
  CallScope call(this);
  // Parked sets are applied under the same lock, so no other set can slip between the two calls
  // and this GUI set.
  WDL_MutexLock lock(&mMutex);
  IParam* param = GetParam(paramIdx);
  if (!param) return;
  ApplyParkedParamSets();  // made before this one
  param->SetNormalized(normalizedValue);
  InformHostOfParamChange(paramIdx, normalizedValue);
  OnParamChange(paramIdx);
  ApplyParkedParamSets();  // made while this one ran
}

// Restore scopes nest through mRestoreDepth: only the outermost one applies parked sets on entry
// and exit. For example, a bank load opens one scope and each RestorePreset inside it opens
// another, so parked sets run once before the load and once after it.
IPlugBase::RestoreScope::RestoreScope(IPlugBase* plug) : mPlug(plug) {
  WDL_MutexLock lock(&mPlug->mMutex);
  if (mPlug->mRestoreDepth == 0) mPlug->ApplyParkedParamSets();  // made before the restore: it overrides them
  ++mPlug->mRestoreDepth;
}

IPlugBase::RestoreScope::~RestoreScope() {
  WDL_MutexLock lock(&mPlug->mMutex);
  if (--mPlug->mRestoreDepth == 0) mPlug->ApplyParkedParamSets();  // made while it ran: they override it
}

void IPlugBase::TryApplyParkedParamSets() {
  CallScope call(this);  // a set's reaction may tell the host, which may close the unit
  // Another thread holding the lock means the sets are not applied by this call; it returns at
  // once rather than waiting.
  if (!mMutex.TryEnter()) return;
  ApplyParkedParamSets();
  mMutex.Leave();
}

void IPlugBase::OnParamReset() {
  // Reports every parameter as changed, one by one, after a whole block of values has been
  // replaced.
  for (int i = 0; i < NParams(); ++i) OnParamChange(i);
}

void IPlugBase::RedrawParamControls() {
  // Without both the graphics and the link there are no controls to move, so this does nothing.
  if (!mGraphics || !mGUILink) return;
  for (int i = 0; i < NParams(); ++i) mGUILink->SetParameterFromPlug(mGraphics, i, GetParam(i)->Value(), false);
}

void IPlugBase::DirtyParameters() {
  CallScope call(this);
  WDL_MutexLock lock(&mMutex);
  // Sends the host the current normalised value of every parameter, whether or not it changed.
  for (int i = 0; i < NParams(); ++i) InformHostOfParamChange(i, GetParam(i)->GetNormalized());
}

bool IPlugBase::CompareState(const unsigned char* data, int startPos) {
  if (!data || startPos < 0) return false;
  // startPos counts doubles, not bytes: startPos 2 starts the comparison 16 bytes into data.
  const unsigned char* cursor = data + sizeof(double) * static_cast<size_t>(startPos);
  for (int i = 0; i < NParams(); ++i, cursor += sizeof(double)) {
    double stored;
    std::memcpy(&stored, cursor, sizeof(double));  // the data need not be aligned
    // The comparison is made in float with a tolerance of 1e-5, so a stored 0.5000001 matches a
    // value of 0.5. Written as !(x < tolerance), it also fails on a NaN difference.
    const float difference = static_cast<float>(GetParam(i)->Value()) - static_cast<float>(stored);
    if (!(std::fabs(difference) < 1e-5f)) return false;
  }
  return true;
}

// ---- Parameter block ------------------------------------------------------------

int IPlugBase::NHiddenParams() {
  // The hidden count is zero unless both mGUIResize and mGUILink exist, and a negative count from
  // the link is taken as zero.
  return (mGUIResize && mGUILink) ? std::max(0, mGUILink->NHiddenParams(mGUIResize)) : 0;
}

IParam* IPlugBase::GetHiddenParam(int idx) {
  return (mGUIResize && mGUILink) ? mGUILink->GetHiddenParam(mGUIResize, idx) : nullptr;
}

// Writes the block as an int32 count of visible parameters, then one double per hidden parameter,
// then one double per visible parameter. With 2 hidden and 3 visible parameters the block is 4 + 8
// * 5 = 44 bytes.
bool IPlugBase::SerializeParams(ByteChunk* chunk) {
  WDL_MutexLock lock(&mMutex);
  const int32_t count = NParams();
  bool written = chunk->Put(&count) >= 0;
  for (int i = 0; i < NHiddenParams(); ++i) {
    const IParam* hidden = GetHiddenParam(i);
    // A missing hidden parameter still takes its slot, filled with -1.0, so the visible values
    // keep their offsets.
    const double value = hidden ? hidden->Value() : -1.0;
    // Once a Put fails, the short-circuit skips every later Put, and false is returned.
    written = written && chunk->Put(&value) >= 0;
  }
  for (int i = 0; i < NParams(); ++i) {
    const double value = GetParam(i)->Value();
    written = written && chunk->Put(&value) >= 0;
  }
  return written;
}

// Reads one double at pos into param (clamped, and rounded to the step of a
// switch, choice or count, as a host's set is). A value that does not fit
// fails the read (-1) and leaves the parameter as it was; a value that is
// not finite is skipped, so the block's layout still holds for the rest.
int IPlugBase::ReadParamValue(const ByteChunk& chunk, int pos, IParam* param) {
  double value = 0.0;
  const int next = chunk.Get(&value, pos);
  // A null parameter still consumes its double, so the values after it stay aligned with their
  // parameters.
  if (next >= 0 && param) param->SetOnStep(value);
  return next;
}

int IPlugBase::UnserializeParams(ByteChunk* chunk, int startPos) {
  CallScope call(this);  // the reactions may tell the host, which may close the unit
  const RestoreScope restore(this);
  WDL_MutexLock lock(&mMutex);
  int32_t storedCount = NParams();
  // Without a chunk, pos is -1: both read loops are skipped, but OnParamReset still runs and -1 is
  // returned.
  int pos = chunk ? chunk->Get(&storedCount, startPos) : -1;
  if (pos < 0) storedCount = NParams();
  // Stored values beyond NParams() are not read, and a negative stored count reads no visible
  // values; pos then stops after the values that were read.
  const int nRead = std::min(NParams(), static_cast<int>(storedCount));

  for (int i = 0; i < NHiddenParams() && pos >= 0; ++i) pos = ReadParamValue(*chunk, pos, GetHiddenParam(i));
  for (int i = 0; i < nRead && pos >= 0; ++i) pos = ReadParamValue(*chunk, pos, GetParam(i));

  OnParamReset();
  return pos;
}

int IPlugBase::ParamsEnd(const ByteChunk& chunk, int startPos) {
  WDL_MutexLock lock(&mMutex);
  int32_t storedCount = 0;
  const int pos = chunk.Get(&storedCount, startPos);
  if (pos < 0) return -1;
  // Measures the block as UnserializeParams reads it, counting the stored values clamped to [0,
  // NParams()]. The arithmetic is done in 64 bits, so a huge stored count cannot overflow before
  // the end is compared with the chunk size.
  const int64_t values = NHiddenParams() + std::clamp<int64_t>(storedCount, 0, NParams());
  const int64_t end = pos + values * static_cast<int64_t>(sizeof(double));
  return end <= chunk.Size() ? static_cast<int>(end) : -1;
}

// The base state is the parameter block alone, so saving, reading and measuring a state all go to
// the block functions.
bool IPlugBase::SerializeState(ByteChunk* chunk) { return SerializeParams(chunk); }

int IPlugBase::UnserializeState(ByteChunk* chunk, int startPos) { return UnserializeParams(chunk, startPos); }

int IPlugBase::UnserializeStateWithoutMeasurement(ByteChunk* chunk, int startPos) {
  return UnserializeState(chunk, startPos);
}

int IPlugBase::StateEnd(const ByteChunk& chunk, int startPos) { return ParamsEnd(chunk, startPos); }

// ---- Presets ----------------------------------------------------------------------

namespace {
constexpr const char* kUserPresetName = "user preset";
constexpr double kUnnamedValue = 9.999e-8;  // marks a parameter a named-value preset leaves out

void CopyPresetName(IPreset* preset, const char* name) {
  std::snprintf(preset->mName, sizeof(preset->mName), "%s", name ? name : "");
}
}  // namespace

void IPlugBase::MakeDefaultUserPresetName(char* out, int outSize) const {
  if (!out || outSize < 1) return;
  int nUserPresets = 0;
  for (const auto& preset : mPresets)
    if (std::strstr(preset->mName, kUserPresetName)) ++nUserPresets;
  // Counts every name containing the marker text, anywhere in the name. With two such presets the
  // result is "user preset 3".
  std::snprintf(out, static_cast<size_t>(outSize), "%s %d", kUserPresetName, nUserPresets + 1);
}

const char* IPlugBase::GetPresetName(int idx) const {
  // Out of range gives an empty string, never null.
  return (idx >= 0 && idx < NPresets()) ? mPresets[static_cast<size_t>(idx)]->mName : "";
}

bool IPlugBase::RestorePreset(int idx) {
  if (idx < 0 || idx >= NPresets()) return false;
  const RestoreScope restore(this);
  IPreset* preset = mPresets[static_cast<size_t>(idx)].get();
  // A preset used for the first time takes the current state and a default user name instead of
  // changing the parameters.
  if (!preset->mInitialized) {
    preset->mInitialized = true;
    char name[IPreset::kNameSize];
    MakeDefaultUserPresetName(name, sizeof(name));
    CopyPresetName(preset, name);
    if (!SerializeState(&preset->mChunk)) return false;
  } else if (UnserializeState(&preset->mChunk, 0) < 1) {
    return false;
  }
  mCurrentPresetIdx = idx;
  PresetsChangedByHost();
  RedrawParamControls();
  return true;
}

bool IPlugBase::RestorePreset(const char* name) {
  if (!name || !name[0]) return false;
  for (int i = 0; i < NPresets(); ++i)
    if (std::strcmp(mPresets[static_cast<size_t>(i)]->mName, name) == 0) return RestorePreset(i);
  return false;
}

// Later presets move down to fill the gaps, so their indices change; mCurrentPresetIdx is not
// adjusted here.
void IPlugBase::PruneUninitializedPresets() {
  // Keeps the order of the initialised ones.
  mPresets.erase(std::remove_if(mPresets.begin(), mPresets.end(),
                                [](const std::unique_ptr<IPreset>& preset) { return !preset->mInitialized; }),
                 mPresets.end());
}

void IPlugBase::ModifyCurrentPreset(const char* name) {
  if (mCurrentPresetIdx < 0 || mCurrentPresetIdx >= NPresets()) return;
  IPreset* preset = mPresets[static_cast<size_t>(mCurrentPresetIdx)].get();
  preset->mChunk.Clear();
  // The chunk is replaced by the current state; a null or empty name keeps the old name.
  SerializeState(&preset->mChunk);
  if (name && name[0]) CopyPresetName(preset, name);
}

bool IPlugBase::SerializePresets(ByteChunk* chunk) {
  for (const auto& preset : mPresets) {
    chunk->PutStr(preset->mName);
    chunk->PutBool(preset->mInitialized);
    // Uninitialised presets store only their name and flag, which is the layout UnserializePresets
    // expects.
    if (preset->mInitialized) chunk->PutChunk(&preset->mChunk);
  }
  return true;
}

int IPlugBase::UnserializePresets(ByteChunk* chunk, int startPos) {
  const RestoreScope restore(this);
  WDL_String name;
  int pos = startPos;
  // The number of entries read is the plug-in's preset count, not a count from the chunk; a
  // shorter chunk fails a read, pos becomes -1, and the loop ends.
  for (int i = 0; i < NPresets() && pos >= 0; ++i) {
    IPreset* preset = mPresets[static_cast<size_t>(i)].get();
    pos = chunk->GetStr(&name, pos);
    CopyPresetName(preset, name.Get());
    pos = chunk->GetBool(&preset->mInitialized, pos);
    if (pos >= 0 && preset->mInitialized) {
      pos = UnserializeState(chunk, pos);
      if (pos > 0) {
        preset->mChunk.Clear();
        // The preset is re-serialised from the parameters just applied, so its chunk holds the
        // clamped and stepped values in the current layout.
        SerializeState(&preset->mChunk);
      }
    }
  }
  // Applies whichever preset is current after the whole list has been replaced.
  RestorePreset(mCurrentPresetIdx);
  return pos;
}

IPreset* IPlugBase::GetNextUninitializedPreset() {
  for (auto& preset : mPresets)
    if (!preset->mInitialized) return preset.get();
  return nullptr;
}

void IPlugBase::StartPreset(IPreset* preset, const char* name) {
  preset->mInitialized = true;
  CopyPresetName(preset, name);
}

void IPlugBase::MakeDefaultPreset(const char* name, int nPresets) {
  for (int i = 0; i < nPresets; ++i) {
    IPreset* preset = GetNextUninitializedPreset();
    // Stops early when no uninitialised slot remains, so fewer than nPresets may be filled.
    if (!preset) return;
    StartPreset(preset, name ? name : "Empty");
    SerializeState(&preset->mChunk);
  }
}

// Fills every remaining uninitialised slot with the current state.
void IPlugBase::EnsureDefaultPreset() { MakeDefaultPreset("Empty", NPresets()); }

namespace {
bool TakesIntArgument(const IParam* param) {
  const IParam::EParamType type = param->Type();
  return type == IParam::kTypeBool || type == IParam::kTypeInt || type == IParam::kTypeEnum;
}
}  // namespace

// The value makers write one double per parameter and nothing else, as the
// preset files expect; the base UnserializeState does not read this layout,
// and nothing in this system restores such a preset.
void IPlugBase::MakePreset(const char* name, ...) {
  IPreset* preset = GetNextUninitializedPreset();
  if (!preset) return;
  StartPreset(preset, name);
  va_list args;
  va_start(args, name);
  for (int i = 0; i < NParams(); ++i) {
    // Variadic arguments are promoted, so switch, count and choice parameters must be passed as
    // int and all others as double; the caller must give one value per parameter, in index order.
    const double value = TakesIntArgument(GetParam(i)) ? static_cast<double>(va_arg(args, int)) : va_arg(args, double);
    preset->mChunk.Put(&value);
  }
  va_end(args);
}

void IPlugBase::MakePresetFromNamedParams(const char* name, int nParamsNamed, ...) {
  IPreset* preset = GetNextUninitializedPreset();
  if (!preset) return;
  StartPreset(preset, name);
  std::vector<double> values(static_cast<size_t>(NParams()), kUnnamedValue);
  va_list args;
  va_start(args, nParamsNamed);
  for (int i = 0; i < nParamsNamed; ++i) {
    const int paramIdx = va_arg(args, int);
    const IParam* param = GetParam(paramIdx);
    // Without a parameter the value's type is unknown; an out-of-range index
    // ends the list rather than reading the rest of it wrongly.
    if (!param) break;
    // A repeated index overwrites the earlier value for that parameter.
    values[static_cast<size_t>(paramIdx)] =
        TakesIntArgument(param) ? static_cast<double>(va_arg(args, int)) : va_arg(args, double);
  }
  va_end(args);
  for (int i = 0; i < NParams(); ++i) {
    double& value = values[static_cast<size_t>(i)];
    // A parameter the list left out takes its current value.
    if (value == kUnnamedValue) value = GetParam(i)->Value();
    preset->mChunk.Put(&value);
  }
}

void IPlugBase::MakePresetFromChunk(const char* name, ByteChunk* chunk) {
  IPreset* preset = GetNextUninitializedPreset();
  if (!preset) return;
  StartPreset(preset, name);
  // The bytes are copied as given, with no check of their layout.
  preset->mChunk.PutChunk(chunk);
}

namespace {
// Value of a character of the base64 alphabet, -1 for any other.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes until the first character outside the alphabet, writing at most
// outSize bytes.
void DecodeBase64(const char* text, unsigned char* out, int outSize) {
  unsigned accumulator = 0;
  int bits = 0, written = 0;
  for (const char* c = text; *c && written < outSize; ++c) {
    const int value = Base64Value(*c);
    if (value < 0) break;
    // Only the low bits that are still pending matter; older bits shifted out of the unsigned
    // accumulator are masked away by the & 0xFF below.
    accumulator = (accumulator << 6) | static_cast<unsigned>(value);
    bits += 6;
    // Every 4 characters give 24 bits, which is 3 bytes. Two characters give 12 bits: one byte is
    // written and the 4 leftover bits are dropped. Padding '=' is outside the alphabet, so it ends
    // the decoding.
    if (bits >= 8) {
      bits -= 8;
      out[written++] = static_cast<unsigned char>((accumulator >> bits) & 0xFF);
    }
  }
}
}  // namespace

void IPlugBase::MakePresetFromBlob(const char* name, const char* blob, int sizeOfChunk) {
  IPreset* preset = GetNextUninitializedPreset();
  if (!preset || sizeOfChunk < 0) return;
  StartPreset(preset, name);
  // Bytes the text does not reach stay zero, so the chunk always holds exactly sizeOfChunk bytes.
  std::vector<unsigned char> bytes(static_cast<size_t>(sizeOfChunk), 0);
  if (blob && sizeOfChunk > 0) DecodeBase64(blob, bytes.data(), sizeOfChunk);
  preset->mChunk.PutBytes(bytes.data(), sizeOfChunk);
}

// ---- Bus labels -------------------------------------------------------------------

namespace {
void SetLabelAt(std::vector<std::unique_ptr<WDL_String>>& labels, int busIdx, const char* label) {
  auto text = std::make_unique<WDL_String>(label ? label : "");
  // An existing slot is replaced; otherwise the label is appended at the end of the list.
  if (busIdx < static_cast<int>(labels.size())) {
    labels[static_cast<size_t>(busIdx)] = std::move(text);
  } else {
    labels.push_back(std::move(text));
  }
}

const char* LabelAt(const std::vector<std::unique_ptr<WDL_String>>& labels, int busIdx) {
  // An index with no label gives nullptr.
  return (busIdx >= 0 && busIdx < static_cast<int>(labels.size())) ? labels[static_cast<size_t>(busIdx)]->Get()
                                                                    : nullptr;
}
}  // namespace

void IPlugBase::SetInputBusLabel(int busIdx, const char* label) {
  // Only input buses 0 and 1 take a label.
  if (busIdx == 0 || busIdx == 1) SetLabelAt(mInputBusLabels, busIdx, label);
}

void IPlugBase::SetOutputBusLabel(int busIdx, const char* label) {
  if (busIdx >= 0) SetLabelAt(mOutputBusLabels, busIdx, label);
}

const char* IPlugBase::GetInputBusLabel(int busIdx) const { return LabelAt(mInputBusLabels, busIdx); }
const char* IPlugBase::GetOutputBusLabel(int busIdx) const { return LabelAt(mOutputBusLabels, busIdx); }
