/*
 * Tests the host tool's parts without loading a plug-in. These cover manifest parsing and bundle
 * loading, encoding and decoding of saved state dictionaries, and decoding of the meter's
 * measurement chunk. They also cover number parsing and formatting, link-following for output
 * paths, the tidying of paths shown in messages, and lookups of standards, configurations and
 * window sizes by name. MeterChunk builds measurement chunks field by field, so tests can vary the
 * version, the array count and the hidden interface values, then cut or corrupt the bytes.
 * ClassInfoLike builds one dictionary holding each stored value kind for the state-file tests.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/tools/TestFiles.h"
#include "tools/BundleLoader.h"
#include "tools/MeterState.h"
#include "tools/Names.h"
#include "tools/Numbers.h"
#include "tools/OutputPaths.h"
#include "tools/ShownPaths.h"
#include "tools/StateFile.h"

namespace {

using namespace qlmhost;

TEST(BundleManifest, ReadsCodesAsTextOrNumbers)
{
  BundleManifest manifest;
  std::string error;
  // Codes are read as four characters (type, manufacturer) or as a hex number (subtype). Spaces
  // around '=' are optional, comment lines are skipped, and an unknown key such as "future" does
  // not stop parsing.
  ASSERT_TRUE(ParseManifest("# comment\nidentifier = com.example.x\ntype = aufx\nsubtype = 0x514C4D74\n"
                            "manufacturer=Qrvl\nname = Some Name\nmodule = x.so\nentry = X_Entry\nfuture = kept\n",
                            manifest, error))
      << error;
  EXPECT_EQ(manifest.type, QlmFourCC("aufx"));
  EXPECT_EQ(manifest.subtype, 0x514C4D74u);
  EXPECT_EQ(manifest.manufacturer, QlmFourCC("Qrvl"));
  EXPECT_EQ(manifest.name, "Some Name");
}

TEST(BundleManifest, IncompleteOrUnsafeManifestsAreRefused)
{
  const std::string complete = "identifier = a\ntype = aufx\nmodule = m.so\nentry = E\n";
  const struct {
    std::string text;
    const char* reason;
  } rows[] = {
      {"identifier = a\ntype = aufx\nentry = E\n", "no module"},
      {"type = aufx\nmodule = m.so\nentry = E\n", "no identifier"},
      {"identifier = a\nmodule = m.so\nentry = E\n", "no type"},
      {complete + "subtype = toolong\n", "bad code"},
      {complete + "just words\n", "has no '='"},
      {"identifier = a\ntype = aufx\nmodule = ../elsewhere.so\nentry = E\n", "inside the bundle"},
  };
  // Each row must be refused with an error containing its reason phrase, so a refusal for a
  // different reason fails the test.
  for (const auto& row : rows) {
    BundleManifest manifest;
    std::string error;
    EXPECT_FALSE(ParseManifest(row.text, manifest, error)) << row.text;
    EXPECT_NE(error.find(row.reason), std::string::npos) << error;
  }
}

TEST(BundleLoading, MissingFolderOrModuleGivesAMessage)
{
  LoadedBundle bundle;
  std::string error;
  // A folder that does not exist is reported as a missing manifest.
  EXPECT_FALSE(LoadBundle("/nonexistent/bundle", bundle, error));
  EXPECT_NE(error.find("Manifest.txt missing"), std::string::npos);
}

CFMutableDictionaryRef ClassInfoLike()
{
  CFMutableDictionaryRef state =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  const SInt32 version = 0x10500;
  const double ratio = 0.25;
  const UInt8 chunk[] = {1, 2, 3, 0, 255};
  // One value of each kind: a 32-bit integer, a double, a UTF-8 string with a non-ASCII character,
  // and data containing the bytes 0 and 255. Each is released after insertion because the
  // dictionary retains it.
  CFTypeRef values[] = {CFNumberCreate(nullptr, kCFNumberSInt32Type, &version),
                        CFNumberCreate(nullptr, kCFNumberFloat64Type, &ratio),
                        CFStringCreateWithCString(nullptr, "pr\xC3\xA9set", kCFStringEncodingUTF8),
                        CFDataCreate(nullptr, chunk, sizeof chunk)};
  const char* keys[] = {"version", "ratio", "name", "data"};
  for (int i = 0; i < 4; ++i) {
    CFDictionarySetValue(state, QlmCFStringMakeConstant(keys[i]), values[i]);
    CFRelease(values[i]);
  }
  return state;
}

TEST(StateFile, EncodedStateDecodesToAnEqualDictionary)
{
  CFMutableDictionaryRef state = ClassInfoLike();
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(EncodeState(state, bytes, error)) << error;
  CFDictionaryRef decoded = DecodeState(bytes, error);
  ASSERT_NE(decoded, nullptr) << error;
  EXPECT_EQ(CFDictionaryGetCount(decoded), 4);
  // Values are compared with CFEqual, so the numbers, text and bytes must come back equal, not
  // only the keys.
  for (const char* key : {"version", "ratio", "name", "data"})
    EXPECT_TRUE(CFEqual(CFDictionaryGetValue(decoded, QlmCFStringMakeConstant(key)),
                        CFDictionaryGetValue(state, QlmCFStringMakeConstant(key))))
        << key;
  CFRelease(decoded);
  CFRelease(state);
}

TEST(StateFile, EveryTruncationAndAnUnknownKindAreRefused)
{
  CFMutableDictionaryRef state = ClassInfoLike();
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(EncodeState(state, bytes, error));
  CFRelease(state);
  // Every proper prefix, the empty one included, must be refused, and so must the full encoding
  // plus one extra byte.
  for (size_t length = 0; length < bytes.size(); ++length) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(length));
    EXPECT_EQ(DecodeState(cut, error), nullptr) << "cut at " << length;
  }
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_EQ(DecodeState(longer, error), nullptr);
  std::vector<uint8_t> badKind = bytes;
  badKind[8 + 4 + 4 + 7] = 'z';  // kind byte of the first entry ("version")
  EXPECT_EQ(DecodeState(badKind, error), nullptr);
}

TEST(StateFile, ArraysCannotBeStored)
{
  CFMutableDictionaryRef state = ClassInfoLike();
  CFArrayRef array = CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
  CFDictionarySetValue(state, CFSTR("list"), array);
  CFRelease(array);
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(EncodeState(state, bytes, error));
  // The error names the key that could not be stored, in quotes.
  EXPECT_NE(error.find("\"list\""), std::string::npos);
  // Written to a file, the half that was encoded is not left behind.
  const std::string path = TestFilePath("unstorable.state");
  EXPECT_FALSE(SaveStateFile(path, state, error));
  // No file may exist at the path after the failed save.
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  CFRelease(state);
}

// Builds a measurement chunk in the meter's layout.
class MeterChunk {
 public:
  // Appends the value's in-memory bytes, so the chunk uses the running machine's byte order.
  template <typename T>
  MeterChunk& Put(T value)
  {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
    return *this;
  }
  // The defaults give a version-10500 chunk with nine arrays and all three hidden interface
  // values. Lower versions, fewer arrays or fewer hidden values build the variants the other tests
  // compare.
  static MeterChunk Typical(int version = 10500, int arrays = 9, int hidden = 3)
  {
    MeterChunk chunk;
    chunk.Put<int32_t>(version);
    // Read back as the momentary, short-term and true-peak maxima, the integrated level and the
    // range. Of the four values after those, the second is the integrated block count and the
    // fourth the range block count.
    const double head[] = {-20.5, -21.5, -0.5, -23.0, 7.25, 1.0, 2.0, 3.0, 4.0};
    for (double v : head) chunk.Put(v);
    chunk.Put<int32_t>(480000).Put<int32_t>(3600).Put<int32_t>(0);
    // A count of 300 followed by 300 zero doubles. The count sits at offset 4 + 9 * 8 + 3 * 4 =
    // 88, the offset the huge-count test overwrites.
    chunk.Put<int32_t>(300);
    for (int i = 0; i < 300; ++i) chunk.Put(0.0);
    for (int a = 0; a < arrays; ++a) {
      // Array 0 holds two floats and array 4 holds four flags, 1, 2, 0, 1. Every other array is
      // empty, with a count of 0.
      if (a == 0) chunk.Put<int32_t>(2).Put(-23.0f).Put(-22.0f);
      else if (a == 4) chunk.Put<int32_t>(4).Put<int32_t>(1).Put<int32_t>(2).Put<int32_t>(0).Put<int32_t>(1);
      else chunk.Put<int32_t>(0);
    }
    // The sample rate is written only from version 10005 on.
    if (version >= 10005) chunk.Put(48000.0);
    chunk.Put<int32_t>(23);
    const double interface[] = {0.0, 2100.0, 1200.0};  // view mode, window width and height
    // hidden takes the first 0 to 3 of these values, in this order.
    for (int i = 0; i < hidden; ++i) chunk.Put(interface[i]);
    // Twenty-three parameters, all zero except 3.0 at index 13 and 6.0 at index 15.
    for (int i = 0; i < 23; ++i) chunk.Put(i == 15 ? 6.0 : i == 13 ? 3.0 : 0.0);
    return chunk;
  }
  std::vector<uint8_t> bytes;
};

TEST(MeterStateChunk, ReadingsAndParametersComeFromTheirOffsets)
{
  const MeterChunk chunk = MeterChunk::Typical();
  MeterReadings readings;
  ASSERT_TRUE(DecodeMeterState(chunk.bytes.data(), chunk.bytes.size(), readings));
  EXPECT_EQ(readings.version, 10500);
  EXPECT_EQ(readings.momentaryMax, -20.5);
  EXPECT_EQ(readings.shortTermMax, -21.5);
  EXPECT_EQ(readings.truePeakMax, -0.5);
  EXPECT_EQ(readings.integrated, -23.0);
  EXPECT_EQ(readings.loudnessRange, 7.25);
  EXPECT_EQ(readings.integratedBlocks, 2.0);
  EXPECT_EQ(readings.rangeBlocks, 4.0);
  EXPECT_EQ(readings.writtenSlots, 3u);  // the written flags not "never written" (2)
  EXPECT_EQ(readings.historySlots, 4u);  // every flag, written or not
  // Of the three written slots the first only marks the start. That leaves two slots of int(48000
  // / 100) = 480 samples at 48000 Hz, and 960 / 48000 = 0.02 s.
  EXPECT_DOUBLE_EQ(MeasuredSeconds(readings), 0.02);  // the first slot is where measuring began
  EXPECT_TRUE(readings.hasSampleRate);
  EXPECT_EQ(readings.sampleRate, 48000.0);
  ASSERT_EQ(readings.parameters.size(), 23u);
  // These resolve to 6 and 3, the only non-zero parameters the chunk holds.
  EXPECT_STREQ(StandardName(int(readings.parameters[kLoudnessStandardParam])), "AGCOM 219/09/CSP");
  EXPECT_STREQ(ConfigurationName(int(readings.parameters[kChannelConfigurationParam])), "5.1 ITU");
  EXPECT_EQ(readings.windowWidth, 2100.0);
  EXPECT_EQ(readings.windowHeight, 1200.0);
}

// The window's rule for "-": a level at or below -70, and a range with no
// gated blocks, hold no value.
TEST(MeterStateChunk, ReadingsHoldAValueAsTheWindowShowsOne)
{
  const struct {
    double level;
    bool holds;
  } levels[] = {{-100.0, false}, {-70.0, false}, {-69.96, true}, {0.0, true}, {NAN, false}, {-INFINITY, false}};
  // -70 itself holds no value while -69.96 does, and NaN and -infinity hold none.
  for (const auto& row : levels) EXPECT_EQ(HoldsValue(row.level), row.holds) << row.level;
  MeterReadings readings;
  readings.loudnessRange = 0.0;
  // A range of 0 with no range blocks holds nothing. One block is enough, whatever the range
  // value.
  EXPECT_FALSE(RangeHoldsValue(readings));
  readings.rangeBlocks = 1;
  EXPECT_TRUE(RangeHoldsValue(readings));
}

// A slot is int(rate / 100) samples: at 22050 Hz a slot is 220 samples.
// The first written slot marks where measuring began and holds no period.
TEST(MeterStateChunk, MeasuredTimeCountsSlotsAtTheStoredRate)
{
  MeterReadings readings;
  EXPECT_DOUBLE_EQ(MeasuredSeconds(readings), 0.0);
  readings.writtenSlots = 1;
  // With one written slot there is only the start, so no time has been measured.
  EXPECT_DOUBLE_EQ(MeasuredSeconds(readings), 0.0);
  readings.writtenSlots = 1001;
  // Without a stored rate, 1001 slots give 1000 periods of 0.01 s, which is 10 s.
  EXPECT_DOUBLE_EQ(MeasuredSeconds(readings), 10.0);
  readings.hasSampleRate = true;
  readings.sampleRate = 22050;
  // 1000 periods of 220 samples at 22050 Hz come to about 9.977 s.
  EXPECT_DOUBLE_EQ(MeasuredSeconds(readings), 1000 * 220 / 22050.0);
}

TEST(MeterStateChunk, OlderVersionsLackBlockFlagsAndSampleRate)
{
  // Version 10003 is below 10005, so no sample rate is written, and the chunk has eight arrays.
  const MeterChunk chunk = MeterChunk::Typical(10003, 8);
  MeterReadings readings;
  ASSERT_TRUE(DecodeMeterState(chunk.bytes.data(), chunk.bytes.size(), readings));
  EXPECT_FALSE(readings.hasSampleRate);
  EXPECT_EQ(readings.parameters.size(), 23u);
}

TEST(MeterStateChunk, ParameterBlockWithoutTheInterfaceValuesReadsAlike)
{
  const MeterChunk chunk = MeterChunk::Typical(10500, 9, 0);
  MeterReadings readings;
  ASSERT_TRUE(DecodeMeterState(chunk.bytes.data(), chunk.bytes.size(), readings));
  ASSERT_EQ(readings.parameters.size(), 23u);
  EXPECT_EQ(readings.parameters[kLoudnessStandardParam], 6.0);
  // Without the interface values the window width is negative. With two of the three values, the
  // chunk does not decode.
  EXPECT_LT(readings.windowWidth, 0.0);
  const MeterChunk twoHidden = MeterChunk::Typical(10500, 9, 2);
  EXPECT_FALSE(DecodeMeterState(twoHidden.bytes.data(), twoHidden.bytes.size(), readings));
}

TEST(MeterStateChunk, CutExtendedOrForeignChunksAreNotTakenForAMeasurement)
{
  const MeterChunk chunk = MeterChunk::Typical();
  MeterReadings readings;
  // Prefixes at every 7 bytes, starting at 0, must all fail.
  for (size_t length = 0; length < chunk.bytes.size(); length += 7)
    EXPECT_FALSE(DecodeMeterState(chunk.bytes.data(), length, readings)) << "cut at " << length;
  std::vector<uint8_t> longer = chunk.bytes;
  longer.push_back(0);
  EXPECT_FALSE(DecodeMeterState(longer.data(), longer.size(), readings));

  MeterChunk hugeCount = MeterChunk::Typical();
  const int32_t claim = 0x7FFFFFFF;
  std::memcpy(&hugeCount.bytes[88], &claim, 4);  // bin count far beyond the chunk
  EXPECT_FALSE(DecodeMeterState(hugeCount.bytes.data(), hugeCount.bytes.size(), readings));
  // A null pointer with length 0 is refused too.
  EXPECT_FALSE(DecodeMeterState(nullptr, 0, readings));
}

TEST(Numbers, AWordIsANumberOnlyWhenAllOfItIsAndItFits)
{
  const struct {
    const char* text;
    bool count, integer, real;  // accepted as a count up to 2^32 - 1, an integer in [-10, 10], a real
  } rows[] = {
      {"0", true, true, true},         {"4294967295", true, false, true}, {"4294967296", false, false, true},
      {"0x10", true, false, false},    {"-1", false, true, true},         {"+7", false, true, true},
      {"-11", false, false, true},     {"1.5", false, false, true},       {"1e3", false, false, true},
      {"12abc", false, false, false},  {"", false, false, false},         {"0x", false, false, false},
      {"+", false, false, false},      {"nan", false, false, false},      {"inf", false, false, false},
      {"1e999", false, false, false},  {"18446744073709551616", false, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    uint64_t count = 99;
    int64_t integer = 99;
    double real = 99;
    // Counts take hex but no sign. Integers take a sign but no hex and must lie in -10..10. Reals
    // take exponents but not nan, inf, or an overflow such as 1e999. "4294967296" is one past the
    // count limit of 2^32 - 1, and 18446744073709551616 is still a real.
    EXPECT_EQ(ParseCount(row.text, 0xFFFFFFFFull, count), row.count);
    EXPECT_EQ(ParseInteger(row.text, -10, 10, integer), row.integer);
    EXPECT_EQ(ParseReal(row.text, real), row.real);
    if (!row.count) {
      EXPECT_EQ(count, 99u);  // a refused word leaves the value alone
    }
  }
}

// A link names the file at its end, link after link, whether that file
// exists or not; a loop of links names nothing, and the path is kept for
// opening it to refuse.
TEST(OutputPaths, ALinkNamesTheFileAtItsEnd)
{
  const std::string folder = TestFilePath("links");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/sub");
  const struct {
    const char* link;
    std::string target;
  } links[] = {
      {"relative", "sub/file"}, {"absolute", folder + "/sub/file"}, {"chain", "relative"},
      {"sub/up", "../absent"},  {"loop-a", "loop-b"},               {"loop-b", "loop-a"},
  };
  // A link left over from an earlier run would make symlink fail, so the folder is removed first.
  for (const auto& link : links) ASSERT_EQ(symlink(link.target.c_str(), (folder + "/" + link.link).c_str()), 0);
  const struct {
    const char* path;
    std::string named;
  } rows[] = {
      {"relative", folder + "/sub/file"}, {"absolute", folder + "/sub/file"}, {"chain", folder + "/sub/file"},
      {"sub/up", folder + "/sub/../absent"}, {"loop-a", folder + "/loop-a"},     {"plain", folder + "/plain"},
  };
  // "sub/up" resolves against sub, giving sub/../absent. loop-a, which is in a loop, and "plain",
  // which does not exist, name themselves.
  for (const auto& row : rows) EXPECT_EQ(FileNamedBy(folder + "/" + row.path), row.named) << row.path;
  std::string error;
  // The end of "sub/up" lies in an existing folder, so it counts as writable although it is
  // absent. The loop cannot be opened, so it does not.
  EXPECT_TRUE(CheckWritable(folder + "/sub/up", error)) << error;
  EXPECT_TRUE(SameFile(folder + "/sub/up", folder + "/absent"));
  EXPECT_FALSE(CheckWritable(folder + "/loop-a", error));
}

// A path is shown as typed, without the steps that change nothing; "sub/.."
// stays where sub is a link, since ".." then leads out of its target.
TEST(ShownPaths, PathsAreTidiedOnlyWhereTheyStillNameTheSameFile)
{
  const std::string folder = TestFilePath("tidy");
  std::filesystem::create_directories(folder + "/sub");
  std::filesystem::create_directories(folder + "/elsewhere/deeper");
  // A link left over from an earlier run would make symlink fail.
  unlink((folder + "/link").c_str());
  ASSERT_EQ(symlink("elsewhere/deeper", (folder + "/link").c_str()), 0);
  const struct {
    const char* typed;
    const char* shown;
  } rows[] = {
      {"in.wav", "in.wav"},           {"./in.wav", "in.wav"},         {"sub/../in.wav", "in.wav"},
      {"./sub/./x.png", "sub/x.png"}, {"missing/../in.wav", "in.wav"}, {"link/../in.wav", "link/../in.wav"},
      {"../in.wav", "../in.wav"},     {"/a/./b/../c", "/a/c"},         {".", "."},
      {"", ""},
  };
  // "missing/.." is tidied away although missing does not exist, since it is not a link, but
  // "link/.." stays. A leading ".." is kept, and "." and "" stay as typed.
  for (const auto& row : rows) EXPECT_EQ(TidyPath(row.typed, folder), row.shown) << row.typed;
}

TEST(ShownPaths, MessagesNameWholePathsAsShown)
{
  ShownPaths shown;
  shown.Add("/w/in.wav", "in.wav");
  shown.Add("/w/in.wav.bak", "in.wav.bak");
  shown.Add("/w", ".");
  const struct {
    const char* message;
    const char* expected;
  } rows[] = {
      {"/w/in.wav: no audio in the file", "in.wav: no audio in the file"},
      {"cannot open /w/in.wav.bak: denied", "cannot open in.wav.bak: denied"},
      {"--a /w/in.wav is the --b /w/in.wav; x", "--a in.wav is the --b in.wav; x"},
      {"cannot write /w/in.wavy", "cannot write /w/in.wavy"},
      {"cannot write /w/sub/x: no folder /w", "cannot write /w/sub/x: no folder ."},
      {"x/w/in.wav", "x/w/in.wav"},
  };
  // Only whole paths are replaced: "/w/in.wavy" and "x/w/in.wav" stay, and "/w/in.wav.bak" wins
  // over its prefix "/w/in.wav". A bare "/w" becomes ".", while "/w/sub/x", which was never added,
  // stays.
  for (const auto& row : rows) EXPECT_EQ(shown.In(row.message), row.expected) << row.message;
}

// A control character in a name would split the message that names it:
// each is shown as an escape, and every other byte as it is.
TEST(ShownPaths, ControlCharactersAreEscaped)
{
  const struct {
    std::string text;
    const char* shown;
  } rows[] = {
      {"two\nlines.wav", "two\\nlines.wav"},
      {"tab\there\r", "tab\\there\\r"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("nul\0.wav", 8), "nul\\x00.wav"},
      {"del\x7f", "del\\x7f"},
      {"\x1f ~", "\\x1f ~"},
      {"caf\xc3\xa9 \xff.wav", "caf\xc3\xa9 \xff.wav"},
      {"back\\slash", "back\\slash"},
  };
  // Newline, tab and carriage return get letter escapes, and other controls and DEL get a
  // two-digit hex escape. Bytes from 0x80 up, the space, ~ and the backslash pass through
  // unchanged.
  for (const auto& row : rows) EXPECT_EQ(ControlsEscaped(row.text), row.shown) << row.shown;
}

TEST(Numbers, ShortestTextReadsBackToTheSameDouble)
{
  const struct {
    double value;
    const char* text;
  } rows[] = {{-23.0, "-23"}, {0.1, "0.1"}, {-22.99329684246736, "-22.99329684246736"}, {48000, "48000"},
              {1e-300, "1e-300"}};
  for (const auto& row : rows) {
    EXPECT_EQ(ShortestText(row.value), row.text);
    // Reading the text back must give exactly the same double, not merely a near one.
    EXPECT_EQ(std::stod(ShortestText(row.value)), row.value);
  }
}

// The text report's readings stay in their column whatever the value.
TEST(Numbers, AReadingKeepsToItsColumn)
{
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } rows[] = {{-23.04, "-23.0 LUFS"}, {788.4, "788.4 LUFS"}, {9999.94, "9999.9 LUFS"}, {9999.95, ">9999.9 LUFS"},
              {1e300, ">9999.9 LUFS"}, {inf, ">9999.9 LUFS"}, {-999.94, "-999.9 LUFS"}, {-999.95, "<-999.9 LUFS"},
              {-1e300, "<-999.9 LUFS"}, {-inf, "<-999.9 LUFS"}};
  // Readings show one decimal. 9999.94 rounds to 9999.9 and fits, but 9999.95 would round to
  // 10000.0, so it, larger values and infinity show ">9999.9". At the low end, -999.95 and beyond
  // show "<-999.9".
  for (const auto& row : rows) EXPECT_EQ(ReadingText(row.value, "LUFS"), row.text) << row.value;
}

TEST(Names, StandardsAndConfigurationsByNameOrIndex)
{
  // Names match without regard to case, and a bare index from 0 to 6 is also taken. 7, -1 and an
  // empty word give -1.
  EXPECT_EQ(LookUpStandard("ebu r128"), 1);
  EXPECT_EQ(LookUpStandard("EBU R128 S1"), 2);
  EXPECT_EQ(LookUpStandard("6"), 6);
  EXPECT_EQ(LookUpStandard("7"), -1);
  EXPECT_EQ(LookUpStandard("-1"), -1);
  EXPECT_EQ(LookUpStandard(""), -1);
  EXPECT_EQ(LookUpConfiguration("5.1 film"), 4);
  EXPECT_EQ(LookUpConfiguration("0"), 0);
  EXPECT_EQ(LookUpConfiguration("Quad"), -1);
  EXPECT_EQ(DefaultConfiguration(6), 3);
  EXPECT_EQ(StandardName(7), nullptr);
}

// The short forms the window's selector boxes show are names too.
TEST(Names, TheWindowsShortFormsAreNames)
{
  const struct {
    const char* name;
    int standard;
    int configuration;
  } rows[] = {
      {"ATSC", 3, -1}, {"atsc", 3, -1}, {"BS.1770", 0, -1}, {"EBU S1", 2, -1}, {"ARIB", 5, -1},
      {"AGCOM", 6, -1}, {"op-59", 4, -1}, {"5.1", -1, 3}, {"STEREO", -1, 1}, {"5.1 dts", -1, 2},
      {"EBU", -1, -1}, {"5.1 ITU R", -1, -1},
  };
  for (const auto& row : rows) {
    // A short form names at most one list: "5.1" is a configuration and not a standard, while
    // "EBU" is neither.
    EXPECT_EQ(LookUpStandard(row.name), row.standard) << row.name;
    EXPECT_EQ(LookUpConfiguration(row.name), row.configuration) << row.name;
  }
}

// A refused word gets the words that are taken: every name with its short
// form, and every step of the knob, each of which is taken back.
TEST(Names, RefusalsListWhatIsTaken)
{
  EXPECT_EQ(StandardChoices(),
            "ITU-R BS.1770-4 (BS.1770), EBU R128, EBU R128 S1 (EBU S1), ATSC A/85 (ATSC), OP-59, ARIB TR-B32 (ARIB), "
            "AGCOM 219/09/CSP (AGCOM), or 0 to 6");
  EXPECT_EQ(ConfigurationChoices(), "Mono, Stereo, 5.1 DTS, 5.1 ITU (5.1), 5.1 Film, or 0 to 4");
  EXPECT_EQ(WindowSizeSteps(),
            "10 sec, 20 sec, 30 sec, 1 min to 9 min, 10 min to 55 min by 5, 1 hrs to 19 hrs, 20 hrs, 22 hrs, 24 hrs");
  // Each knob step's text must look up to its own index.
  for (int index = kSmallestWindowSize; index <= kLargestWindowSize; ++index)
    EXPECT_EQ(LookUpWindowSize(WindowSizeText(index)), index) << index;
}

// The window-size knob's texts name the history's windows, at each change
// of step; a measurement gets the first window that holds all of it.
TEST(Names, ZoomsByTheKnobsTextsAndTheWindowThatFits)
{
  const struct {
    int index;
    const char* text;
    uint64_t slots;
  } rows[] = {
      {1, "10 sec", 1000},      {3, "30 sec", 3000},        {4, "1 min", 6000},       {12, "9 min", 54000},
      {13, "10 min", 60000},    {22, "55 min", 330000},     {23, "1 hrs", 360000},    {41, "19 hrs", 6840000},
      {42, "20 hrs", 7200000},  {44, "24 hrs", 8640000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(WindowSizeText(row.index), row.text);
    EXPECT_EQ(LookUpWindowSize(row.text), row.index);
    EXPECT_EQ(WindowSizeSlots(row.index), row.slots);
    // 1000 slots is 10 s at 100 slots per second. Each window holds exactly its own slots, and one
    // slot more takes the next index.
    EXPECT_EQ(FittingWindowSize(row.slots), row.index);
    if (row.index < kLargestWindowSize) {
      EXPECT_EQ(FittingWindowSize(row.slots + 1), row.index + 1);
    }
  }
  // Case and the space are optional, so "2MIN" is index 5. A plural, a leading space, a bare
  // number and an unlisted step are all refused.
  EXPECT_EQ(LookUpWindowSize("2MIN"), 5);
  for (const char* text : {"", "45 sec", "2 mins", "2", "min", " 2 min", "0 sec"})
    EXPECT_EQ(LookUpWindowSize(text), -1) << text;
  EXPECT_EQ(WindowSizeText(0), "");
  EXPECT_EQ(WindowSizeText(45), "");
  // Zero slots take the smallest window, and anything beyond a day takes the largest.
  EXPECT_EQ(FittingWindowSize(0), 1);
  EXPECT_EQ(FittingWindowSize(8640001), 44);  // beyond a day: the largest
  // "fit" matches in any case, but only as the whole word.
  for (const char* text : {"fit", "FIT", "Fit"}) EXPECT_TRUE(IsFitZoom(text)) << text;
  for (const char* text : {"", "fits", " fit", "f"}) EXPECT_FALSE(IsFitZoom(text)) << text;
  EXPECT_EQ(LookUpTimeBase("time code"), 2);
  EXPECT_EQ(LookUpTimeBase("System"), 3);
  EXPECT_EQ(LookUpTimeBase("Continuous"), 4);
  // Time bases are looked up by name only: a bare "4" is refused, although 4 is what "Continuous"
  // gives.
  EXPECT_EQ(LookUpTimeBase("4"), -1);
}

}  // namespace
