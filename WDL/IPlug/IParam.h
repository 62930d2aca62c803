#pragma once
// IParam: one plug-in parameter: its type, plain value and range, the curve
// that maps it to and from the normalised range 0..1 that hosts and
// controls use, and the texts under which it is shown.
//
// An IParam does no locking of its own: its owner (IPlugBase) serialises
// writers with the instance lock. No value that is not finite ever enters
// it: Set and SetNormalized ignore NaN and infinities.

#include "WDL/IPlug/RelaxedAtomic.h"
#include "standins/WDL/heapbuf.h"

class IParam {
public:
  enum EParamType { kTypeNone = 0, kTypeBool = 1, kTypeInt = 2, kTypeEnum = 3, kTypeDouble = 4 };
  static constexpr int kTextSize = 32;  // name, label, group and display texts, terminator included
  static constexpr int kMaxPrecision = 6;

  struct DisplayText {
    int mValue;
    char mText[kTextSize];
  };

  IParam();
  ~IParam() = default;
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  // Set-up. Texts longer than 31 characters are cut.
  void InitBool(const char* name, bool defaultVal, const char* label = "", const char* group = "");
  void InitEnum(const char* name, int defaultVal, int nEnums, const char* label = "", const char* group = "");
  void InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label = "",
               const char* group = "");
  void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                  const char* label = "", const char* group = "", double shape = 1.0);
  // Appends (value, text); an existing pair for the value stays first.
  void SetDisplayText(int value, const char* text);
  // Ignores 0 and values that are not finite.
  void SetShape(double shape);
  void SetCanAutomate(bool canAutomate) { mCanAutomate = canAutomate; }
  void SetIsMeta(bool meta) { mIsMeta = meta; }
  void NegateDisplay() { mNegateDisplay = true; }

  // Plain accessors.
  EParamType Type() const { return mType; }
  double Value() const { return mValue; }
  int Int() const { return static_cast<int>(mValue); }
  bool Bool() const { return mValue >= mBoolThreshold; }
  // Stores a plain value clamped to [minimum, maximum]; ignores non-finite values.
  void Set(double value);
  // The value a set from outside (a host, a stored state) leaves: clamped,
  // and for the bool, int and enum types rounded to the nearest step (halves
  // up), so that what the parameter reads (Bool, Int) and the text it shows
  // for the value agree. A value between steps would otherwise read as on
  // from 0.5 but show the text of its truncation, "off", up to 1.
  double OnStep(double value) const;
  // Stores OnStep(value); ignores non-finite values.
  void SetOnStep(double value);
  double GetDefault() const { return mDefault; }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetStep() const { return mStep; }
  double GetShape() const { return mShape; }
  int GetPrecision() const { return mDisplayPrecision; }
  bool GetCanAutomate() const { return mCanAutomate; }
  bool GetIsMeta() const { return mIsMeta; }
  bool GetNegateDisplay() const { return mNegateDisplay; }
  void GetBounds(double* minVal, double* maxVal) const;

  // Conversions.
  // value := min + (max - min) * n^shape, rounded to the step for the
  // non-double types, then limited to the maximum only (a value below the
  // minimum stays). A non-finite n, or one that gives a non-finite value,
  // leaves the value unchanged.
  void SetNormalized(double normalizedValue);
  double GetNormalized() const;
  double GetNormalized(double nonNormalizedValue) const;
  double GetNonNormalized(double normalizedValue) const;
  // The value read as decibels, as an amplitude factor.
  double DBToAmp() const;

  // Texts. `outSize` is the size of out including its terminator; the text
  // is cut to fit (nothing is written when outSize < 1).
  void GetDisplayForHost(double value, bool normalized, char* out, int outSize, bool withDisplayText = true) const;
  void GetDisplayForHost(char* out, int outSize, bool withDisplayText = true) const {
    GetDisplayForHost(mValue, false, out, outSize, withDisplayText);
  }
  // The first display text for value, "" when there is none.
  const char* GetDisplayText(int value) const;
  const char* GetNameForHost() const { return mName; }
  const char* GetParamGroupForHost() const { return mParamGroup; }
  // "" when the current value has a non-empty display text, else the label.
  const char* GetLabelForHost() const;
  int GetNDisplayTexts() const { return mDisplayTexts.GetSize(); }
  // The index-th display text and its value; null for an index outside the list.
  const char* GetDisplayTextAtIdx(int index, int* value = nullptr) const;
  // Value of the first display text equal to text; false (value untouched) when none.
  bool MapDisplayText(const char* text, int* value) const;

private:
  void InitCommon(EParamType type, const char* name, double defaultVal, const char* label, const char* group);
  double Clamped(double value) const;

  EParamType mType = kTypeNone;
  RelaxedDouble mValue = 0.0;  // [written under the instance lock; read by any thread]
  double mMin = 0.0;
  double mMax = 1.0;
  double mStep = 1.0;
  double mShape = 1.0;
  double mDefault = 0.0;
  double mBoolThreshold = 0.5;
  int mDisplayPrecision = 0;
  char mName[kTextSize] = "";
  char mLabel[kTextSize] = "";
  char mParamGroup[kTextSize] = "";
  bool mNegateDisplay = false;
  bool mCanAutomate = true;
  bool mIsMeta = false;
  WDL_TypedBuf<DisplayText> mDisplayTexts;
};
