// The class-info state: saved and restored, and refused whole when damaged.

#include <limits>

#include "tests/WDL/IPlug/au/AUTestUnit.h"

namespace autest {
namespace {

class AUStateTest : public AUTest {
protected:
  // The caller owns the returned dictionary and must CFRelease it. The const_cast lets tests edit
  // it in place, as the version and long-name tests do. The property data is the dictionary
  // reference itself, so size is a pointer's size.
  CFMutableDictionaryRef SaveState() {
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    EXPECT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size), noErr);
    return const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(state));
  }
  OSStatus Restore(CFPropertyListRef state) {
    // As with the get, the property value is the address of the reference and its size is a
    // pointer's size; a null state therefore still reaches the unit as a well-formed call.
    return AudioUnitSetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
  }
  std::vector<double> Values() const {
    std::vector<double> values;
    // Reads the plug-in's own parameter values in index order, 0 to kNumTestParams - 1, so vectors
    // from two moments compare element by element.
    for (int i = 0; i < kNumTestParams; ++i) values.push_back(Plug()->GetParam(i)->Value());
    return values;
  }
  void SetValues(double mode, double gain) {
    // Both writes go through the client call and the entry rather than the plug-in object; ASSERT
    // only ends this helper, so callers continue after a failure.
    ASSERT_EQ(AudioUnitSetParameter(mUnit, kMode, kAudioUnitScope_Global, 0, static_cast<float>(mode), 0), noErr);
    ASSERT_EQ(AudioUnitSetParameter(mUnit, kGain, kAudioUnitScope_Global, 0, static_cast<float>(gain), 0), noErr);
  }
};

// Reads a numeric entry converted to SInt32; the OSType checks below cast it back, so four-char
// codes compare bit for bit.
SInt32 NumberIn(CFDictionaryRef dict, const char* key)
{
  CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
  SInt32 value = -1;
  CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, k)), kCFNumberSInt32Type, &value);
  CFRelease(k);
  return value;
}

TEST_F(AUStateTest, TheDictionaryNamesTheUnitAndCarriesTheChunk)
{
  CFMutableDictionaryRef state = SaveState();
  // The same value the TestPlug constructor passes to IPlugAU.
  EXPECT_EQ(NumberIn(state, "version"), 0x10500);
  EXPECT_EQ(static_cast<OSType>(NumberIn(state, "type")), kAudioUnitType_Effect);
  EXPECT_EQ(static_cast<OSType>(NumberIn(state, "subtype")), kTestSubtype);
  EXPECT_EQ(static_cast<OSType>(NumberIn(state, "manufacturer")), kTestManufacturer);
  auto name = static_cast<CFStringRef>(CFDictionaryGetValue(state, CFSTR("name")));
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(CFStringGetCStringPtr(name, kCFStringEncodingUTF8), "");
  auto data = static_cast<CFDataRef>(CFDictionaryGetValue(state, CFSTR("data")));
  ASSERT_NE(data, nullptr);
  // The parameter block: the count and one double per parameter.
  EXPECT_EQ(CFDataGetLength(data), static_cast<CFIndex>(4 + 8 * kNumTestParams));
  CFRelease(state);
}

TEST_F(AUStateTest, ASavedStateComesBackInTheSameProcess)
{
  // Non-default values, so a restore that fell back to defaults would not match.
  SetValues(2, 7.5);
  CFMutableDictionaryRef state = SaveState();
  // Captured after the save, so this vector is exactly what the dictionary should bring back.
  const std::vector<double> saved = Values();
  // Different values for every set parameter, so an unchanged plug-in would fail the comparison
  // after the restore.
  SetValues(0, -3);
  // Emptied so the count below holds only the restore's notifications: one per parameter, five in
  // all.
  Plug()->mParamChanges.clear();
  ASSERT_EQ(Restore(state), noErr);
  EXPECT_EQ(Values(), saved);
  EXPECT_EQ(Plug()->mParamChanges.size(), static_cast<size_t>(kNumTestParams));
  CFRelease(state);
}

// Each row damages a fresh copy of a valid state one way.
struct Damage {
  // Label shown by SCOPED_TRACE when this row's expectations fail.
  const char* what;
  // Edits the copy in place; it must leave the original state untouched.
  void (*apply)(CFMutableDictionaryRef);
};

void SetNumberKey(CFMutableDictionaryRef dict, const char* key, SInt32 value)
{
  CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
  CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
  CFDictionarySetValue(dict, k, n);
  CFRelease(n);
  CFRelease(k);
}

void SetStringKey(CFMutableDictionaryRef dict, const char* key, const char* text)
{
  CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
  CFStringRef v = CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
  CFDictionarySetValue(dict, k, v);
  CFRelease(v);
  CFRelease(k);
}

void RemoveKey(CFMutableDictionaryRef dict, const char* key)
{
  CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
  CFDictionaryRemoveValue(dict, k);
  CFRelease(k);
}

// Replaces "data" with a new CFData holding its first keep bytes instead of shrinking the shared
// one, so the shallow copy never changes the good state's data.
void CutData(CFMutableDictionaryRef dict, CFIndex keep)
{
  auto data = static_cast<CFDataRef>(CFDictionaryGetValue(dict, CFSTR("data")));
  CFDataRef cut = CFDataCreate(kCFAllocatorDefault, CFDataGetBytePtr(data), keep);
  CFDictionarySetValue(dict, CFSTR("data"), cut);
  CFRelease(cut);
}

// Rows cover a missing key, a key of the wrong type, a foreign identity, and a parameter block cut
// short. With five parameters the block is 44 bytes: "count" keeps 3 of the 4 count bytes, "first
// value" keeps 9 (4 plus 5 of the first double), and "last value" keeps 43.
const Damage kDamages[] = {
    {"no version", [](CFMutableDictionaryRef d) { RemoveKey(d, "version"); }},
    {"no type", [](CFMutableDictionaryRef d) { RemoveKey(d, "type"); }},
    {"no subtype", [](CFMutableDictionaryRef d) { RemoveKey(d, "subtype"); }},
    {"no manufacturer", [](CFMutableDictionaryRef d) { RemoveKey(d, "manufacturer"); }},
    {"no name", [](CFMutableDictionaryRef d) { RemoveKey(d, "name"); }},
    {"no data", [](CFMutableDictionaryRef d) { RemoveKey(d, "data"); }},
    {"version as text", [](CFMutableDictionaryRef d) { SetStringKey(d, "version", "1.5.0"); }},
    {"subtype as text", [](CFMutableDictionaryRef d) { SetStringKey(d, "subtype", "Tst1"); }},
    {"name as number", [](CFMutableDictionaryRef d) { SetNumberKey(d, "name", 3); }},
    {"data as text", [](CFMutableDictionaryRef d) { SetStringKey(d, "data", "bytes"); }},
    {"foreign type", [](CFMutableDictionaryRef d) { SetNumberKey(d, "type", static_cast<SInt32>(kAudioUnitType_MusicDevice)); }},
    {"foreign subtype", [](CFMutableDictionaryRef d) { SetNumberKey(d, "subtype", static_cast<SInt32>(QlmFourCC("Oth1"))); }},
    {"foreign manufacturer", [](CFMutableDictionaryRef d) { SetNumberKey(d, "manufacturer", 0); }},
    {"empty data", [](CFMutableDictionaryRef d) { CutData(d, 0); }},
    {"data cut in the count", [](CFMutableDictionaryRef d) { CutData(d, 3); }},
    {"data cut in the first value", [](CFMutableDictionaryRef d) { CutData(d, 4 + 5); }},
    {"data cut in the last value", [](CFMutableDictionaryRef d) { CutData(d, 4 + 8 * kNumTestParams - 1); }},
};

TEST_F(AUStateTest, ADamagedOrForeignStateIsRefusedWithNothingChanged)
{
  // Saved at mode 2 and gain 7.5, then moved to mode 1 and gain -4, so any partly applied restore
  // would show in the comparison with before.
  SetValues(2, 7.5);
  CFMutableDictionaryRef good = SaveState();
  SetValues(1, -4);
  const std::vector<double> before = Values();
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    // A copy holding the same values.
    CFMutableDictionaryRef copy =
        CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // The copy uses CF type callbacks, so it retains each key and value it shares with good, and
    // good is still complete for the final restore.
    const CFIndex n = CFDictionaryGetCount(good);
    std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
    CFDictionaryGetKeysAndValues(good, keys.data(), values.data());
    for (CFIndex i = 0; i < n; ++i) CFDictionarySetValue(copy, keys[static_cast<size_t>(i)], values[static_cast<size_t>(i)]);
    damage.apply(copy);

    // Every damage must be refused with this exact status, and all five values must stay as they
    // were, not just the one the damage touched.
    EXPECT_EQ(Restore(copy), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(Values(), before);
    CFRelease(copy);
  }
  // The undamaged one still restores.
  EXPECT_EQ(Restore(good), noErr);
  // Gain 7.5 lies within its -12 to 12 range, so the restored value comes back exactly.
  EXPECT_DOUBLE_EQ(Plug()->GetParam(kGain)->Value(), 7.5);
  CFRelease(good);
}

// A version that is a number, but one no unit writes, is damage inside a
// state that is still this unit's: the settings are taken and the plug-in is
// told to drop the measurement. Any version that fits is taken as it is.
TEST_F(AUStateTest, AVersionNoUnitWritesRestoresTheSettingsWithoutTheMeasurement)
{
  SetValues(2, 7.5);
  CFMutableDictionaryRef state = SaveState();
  const std::vector<double> saved = Values();
  // 2^40 and -2^40 lie far outside SInt32; INT32_MAX + 1 is 2^31, the first value past its top.
  const SInt64 wide[] = {SInt64(1) << 40, -(SInt64(1) << 40), SInt64(INT32_MAX) + 1};
  // 1.5 and NaN have no integer value; 7.0 is integral and is expected to be taken as it is.
  const Float64 real[] = {1.5, std::numeric_limits<Float64>::quiet_NaN(), 7.0};
  const SInt32 fits[] = {0, -1, 10003};
  const struct {
    const char* what;
    CFNumberRef version;
    bool measurementDropped;
  } rows[] = {
      {"2^40", CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &wide[0]), true},
      {"-2^40", CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &wide[1]), true},
      {"2^31", CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &wide[2]), true},
      {"1.5", CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &real[0]), true},
      {"NaN", CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &real[1]), true},
      {"7.0", CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &real[2]), false},
      {"0", CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &fits[0]), false},
      {"-1", CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &fits[1]), false},
      {"10003", CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &fits[2]), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The same dictionary is reused; each row replaces only "version", so the other keys keep the
    // saved identity and block.
    CFDictionarySetValue(state, CFSTR("version"), row.version);
    // The dictionary now retains the number, so the row's own reference is released here.
    CFRelease(row.version);
    SetValues(0, -3);
    // Reset each row, so the check below counts only this row's restore: 1 when the measurement is
    // dropped, 0 otherwise.
    Plug()->mRestoresWithoutMeasurement = 0;
    EXPECT_EQ(Restore(state), noErr);
    EXPECT_EQ(Values(), saved);
    EXPECT_EQ(Plug()->mRestoresWithoutMeasurement, row.measurementDropped ? 1 : 0);
  }
  CFRelease(state);
}

TEST_F(AUStateTest, SomethingThatIsNotADictionaryIsRefused)
{
  // A CFString is a property list, but not a dictionary.
  CFStringRef text = CFSTR("state");
  EXPECT_EQ(Restore(text), kAudioUnitErr_InvalidPropertyValue);
  EXPECT_EQ(Restore(nullptr), kAudioUnitErr_InvalidPropertyValue);
}

TEST_F(AUStateTest, ALongNameIsCutNotRefused)
{
  CFMutableDictionaryRef state = SaveState();
  // A 200-character name: the restore must succeed rather than refuse the state.
  SetStringKey(state, "name", std::string(200, 'n').c_str());
  EXPECT_EQ(Restore(state), noErr);
  CFRelease(state);
}

}  // namespace
}  // namespace autest
