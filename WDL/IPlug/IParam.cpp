/*
 * Implements IParam: the Init functions fill in type, range, step and shape, and the setters keep
 * the value clamped and finite. The normalised conversions use `min + (max - min) * n^shape` and
 * its inverse. Display functions turn a value into text, first through the display-text list and
 * then as a number with a precision taken from the step.
 */
#include "WDL/IPlug/IParam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// snprintf cuts the copy to kTextSize - 1 characters and always terminates it; a null source gives
// an empty text.
void CopyText(char* dest, const char* src) { std::snprintf(dest, IParam::kTextSize, "%s", src ? src : ""); }

// Decimals needed to show a step exactly: multiply by 10 until whole, at
// most kMaxPrecision times; a step that is not finite gets the maximum.
int PrecisionOfStep(double step) {
  // Example: a step of 0.25 scales to 2.5, then 25, giving precision 2.
  if (!std::isfinite(step)) return IParam::kMaxPrecision;
  double scaled = step;
  int precision = 0;
  while (precision < IParam::kMaxPrecision && scaled != std::floor(scaled)) {
    scaled *= 10.0;
    ++precision;
  }
  return precision;
}

// Truncation toward zero that stays defined for values outside int.
int TruncatedToInt(double value) {
  // A NaN is the only value unequal to itself; a plain cast of NaN or an out-of-range value would
  // be undefined behaviour.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(value);
}
}  // namespace

IParam::IParam() : mDisplayTexts(static_cast<int>(sizeof(DisplayText)) * 4) {}

void IParam::InitCommon(EParamType type, const char* name, double defaultVal, const char* label, const char* group) {
  // Only the first Init fixes the type; a later Init of another kind still overwrites the range,
  // step and texts but keeps the old type.
  if (mType == kTypeNone) mType = type;
  CopyText(mName, name);
  CopyText(mLabel, label);
  CopyText(mParamGroup, group);
  mValue = mDefault = defaultVal;
  mDisplayPrecision = 0;
}

void IParam::InitBool(const char* name, bool defaultVal, const char* label, const char* group) {
  // Display texts are appended, so calling InitBool twice leaves duplicate "off"/"on" entries;
  // lookups use the first of each.
  InitCommon(kTypeBool, name, defaultVal ? 1.0 : 0.0, label, group);
  mMin = 0.0;
  mMax = 1.0;
  mStep = 1.0;
  mShape = 1.0;
  SetDisplayText(0, "off");
  SetDisplayText(1, "on");
}

void IParam::InitEnum(const char* name, int defaultVal, int nEnums, const char* label, const char* group) {
  InitCommon(kTypeEnum, name, defaultVal, label, group);
  mMin = 0.0;
  // With nEnums of 0 or 1 the range stays 0..1, which keeps the normalising divisor nonzero.
  mMax = std::max(1, nEnums - 1);
  mStep = 1.0;
  mShape = 1.0;
}

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label, const char* group) {
  InitCommon(kTypeInt, name, defaultVal, label, group);
  mMin = minVal;
  // The maximum is forced at least one above the minimum, so InitInt(…, 5, 5) gives 5..6.
  mMax = std::max(static_cast<double>(minVal) + 1.0, static_cast<double>(maxVal));
  mStep = 1.0;
  mShape = 1.0;
}

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                        const char* label, const char* group, double shape) {
  InitCommon(kTypeDouble, name, defaultVal, label, group);
  mMin = minVal;
  // The maximum is kept at least one step above the minimum.
  mMax = std::max(minVal + step, maxVal);
  mStep = step;
  SetShape(shape);
  mDisplayPrecision = PrecisionOfStep(step);
}

void IParam::SetDisplayText(int value, const char* text) {
  DisplayText entry{};
  entry.mValue = value;
  CopyText(entry.mText, text);
  mDisplayTexts.Add(entry);
}

void IParam::SetShape(double shape) {
  if (shape != 0.0 && std::isfinite(shape)) mShape = shape;
}

double IParam::Clamped(double value) const {
  if (value < mMin) return mMin;
  return std::min(value, mMax);
}

void IParam::Set(double value) {
  if (std::isfinite(value)) mValue = Clamped(value);
}

double IParam::OnStep(double value) const {
  const bool stepped = mType == kTypeBool || mType == kTypeInt || mType == kTypeEnum;
  // Example: a bool at 0.6 becomes floor(0.6 + 0.5) = 1; an int at 2.5 becomes 3.
  if (stepped && mStep > 0.0) value = std::floor(value / mStep + 0.5) * mStep;
  return Clamped(value);
}

void IParam::SetOnStep(double value) {
  if (std::isfinite(value)) mValue = OnStep(value);
}

void IParam::GetBounds(double* minVal, double* maxVal) const {
  if (minVal) *minVal = mMin;
  if (maxVal) *maxVal = mMax;
}

void IParam::SetNormalized(double normalizedValue) {
  if (!std::isfinite(normalizedValue)) return;
  double value = mMin + (mMax - mMin) * std::pow(normalizedValue, mShape);
  // Example: an enum of 4 (range 0..3, shape 1) at n = 0.5 gives 1.5, which rounds to 2.
  if (mType != kTypeDouble) value = std::floor(value / mStep + 0.5) * mStep;
  value = std::min(value, mMax);
  // A negative n with a fractional shape gives NaN; such a value never enters.
  if (std::isfinite(value)) mValue = value;
}

double IParam::GetNormalized() const { return GetNormalized(mValue); }

double IParam::GetNormalized(double nonNormalizedValue) const {
  const double clamped = Clamped(nonNormalizedValue);
  // Inverse of the shape curve. Example: range 0..100, shape 2, value 25 gives 0.25^0.5 = 0.5.
  return std::pow((clamped - mMin) / (mMax - mMin), 1.0 / mShape);
}

double IParam::GetNonNormalized(double normalizedValue) const {
  return mMin + (mMax - mMin) * std::pow(normalizedValue, mShape);
}

double IParam::DBToAmp() const { return std::exp(mValue * 0.1151292546497); }

void IParam::GetDisplayForHost(double value, bool normalized, char* out, int outSize, bool withDisplayText) const {
  if (!out || outSize < 1) return;
  if (normalized) value = GetNonNormalized(value);
  if (withDisplayText) {
    // The display-text lookup uses the truncated value before any negation, so NegateDisplay
    // affects only the numeric output.
    const char* text = GetDisplayText(TruncatedToInt(value));
    if (text[0]) {
      std::snprintf(out, static_cast<size_t>(outSize), "%s", text);
      return;
    }
  }
  if (mNegateDisplay) value = -value;
  // Precision 0 (bool, enum, int, or a whole step) prints the truncated integer instead of
  // rounding.
  if (mDisplayPrecision == 0)
    std::snprintf(out, static_cast<size_t>(outSize), "%d", TruncatedToInt(value));
  else
    std::snprintf(out, static_cast<size_t>(outSize), "%.*f", mDisplayPrecision, value);
}

const char* IParam::GetDisplayText(int value) const {
  const DisplayText* texts = mDisplayTexts.Get();
  // The search is linear and the first match wins, so an earlier text for a value hides later
  // ones.
  for (int i = 0; i < mDisplayTexts.GetSize(); ++i)
    if (texts[i].mValue == value) return texts[i].mText;
  return "";
}

const char* IParam::GetLabelForHost() const {
  // The label is hidden whenever a display text stands for the current value, as with "on"/"off".
  return GetDisplayText(TruncatedToInt(mValue))[0] ? "" : mLabel;
}

const char* IParam::GetDisplayTextAtIdx(int index, int* value) const {
  if (index < 0 || index >= mDisplayTexts.GetSize()) return nullptr;
  const DisplayText& entry = mDisplayTexts.Get()[index];
  if (value) *value = entry.mValue;
  return entry.mText;
}

bool IParam::MapDisplayText(const char* text, int* value) const {
  if (!text) return false;
  const DisplayText* texts = mDisplayTexts.Get();
  for (int i = 0; i < mDisplayTexts.GetSize(); ++i) {
    // The match is exact and case-sensitive.
    if (std::strcmp(texts[i].mText, text) == 0) {
      if (value) *value = texts[i].mValue;
      return true;
    }
  }
  return false;
}
