/*
 * Tests how the plug-in base writes and reads its parameter block through FakePlug, then its
 * preset list. A block is a 4-byte count followed by one 8-byte double per parameter. When both a
 * GUI link and a resize object are set, three hidden doubles from the link sit between the count
 * and the parameters. Reading clamps values, snaps them to steps or keeps the old value for
 * non-finite input, and stops at the smaller of the stored and own counts. Every parameter is
 * announced after a read, even a failed one. Presets are made, restored, pruned and serialized as
 * a name, an initialised flag and a state.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "tests/WDL/IPlug/FakePlug.h"

namespace {
// The parameter count the fixture and every block built here assume; the byte sizes below are
// derived from it.
constexpr int kNParams = 23;

// The meter's shape of plug-in: 23 double parameters 0..100 with distinct
// defaults, optionally with the interface-resize object's hidden values.
class ParamBlock : public ::testing::Test {
protected:
  // Every parameter starts with a default equal to its index, so a value still at its index shows
  // it was not read.
  explicit ParamBlock() { Init(plug); }
  static void Init(FakePlug& p) {
    // Range 0..100 with step 0.5; a double parameter is not snapped to its step, as the level case
    // further down shows.
    for (int i = 0; i < p.NParams(); ++i) p.GetParam(i)->InitDouble("p", i, 0.0, 100.0, 0.5);
  }
  // Sets both a link and a resize object, which makes the block carry the link's three hidden
  // values.
  void WithResize(FakePlug& p) {
    p.SetGUILink(&link);
    p.SetGUIResize(FakeGUIResize());
  }
  // A block from a source plug-in whose values differ from plug's.
  void MakeBlock(ByteChunk* chunk, bool hidden) {
    // Source values are 50 + i, so each read value differs from the target's default i.
    FakePlug source(kNParams);
    Init(source);
    for (int i = 0; i < kNParams; ++i) source.GetParam(i)->Set(50.0 + i);
    FakeGUILink sourceLink;
    // Hidden values 2, 1200 and 700 reach the block only when hidden is true; otherwise the link
    // is built but never attached.
    sourceLink.mHidden[0].Set(2);
    sourceLink.mHidden[1].Set(1200);
    sourceLink.mHidden[2].Set(700);
    if (hidden) {
      source.SetGUILink(&sourceLink);
      source.SetGUIResize(FakeGUIResize());
    }
    // The block is 4 + 23 * 8 = 188 bytes without hidden values and 212 bytes with them.
    source.SerializeParams(chunk);
  }
  // Snapshot of the fixture plug's current values, in parameter order.
  std::vector<double> Values() const {
    std::vector<double> v;
    for (int i = 0; i < plug.NParams(); ++i) v.push_back(plug.GetParam(i)->Value());
    return v;
  }

  FakeGUILink link;
  FakePlug plug{kNParams};
};
}  // namespace

TEST_F(ParamBlock, LayoutWithHiddenValuesIs212Bytes) {
  WithResize(plug);
  ByteChunk chunk;
  ASSERT_TRUE(plug.SerializeParams(&chunk));
  // 4 bytes of count, 3 hidden doubles (24 bytes) and 23 parameter doubles (184 bytes) give 212.
  ASSERT_EQ(chunk.Size(), 212);
  int32_t count = 0;
  double first = 0, hiddenWidth = 0;
  chunk.Get(&count, 0);
  // The second hidden value sits at byte 12; on a fresh link it is -1, the "not set" mark.
  chunk.Get(&hiddenWidth, 4 + 8);
  // Parameter 0 starts after the count and the three hidden doubles, at byte 28.
  chunk.Get(&first, 4 + 3 * 8);
  EXPECT_EQ(count, 23);
  EXPECT_EQ(hiddenWidth, -1.0);
  EXPECT_EQ(first, 0.0);
}

// A chunk that cannot grow past its first value must not pass for a saved block.
TEST_F(ParamBlock, ChunkThatCannotGrowIsAFailure) {
  ByteChunk chunk;
  ASSERT_EQ(chunk.Resize(ByteChunk::kGranularity - 4), ByteChunk::kGranularity - 4);  // room for the count only
  // From here every heap allocation fails, so the chunk cannot grow past the room already
  // reserved; -1 below lifts the limit.
  WDL_HeapBuf::FailAllocationsAfter(0);
  const bool written = plug.SerializeParams(&chunk);
  WDL_HeapBuf::FailAllocationsAfter(-1);
  EXPECT_FALSE(written);
  ByteChunk whole;
  EXPECT_TRUE(plug.SerializeParams(&whole));
  // Without a resize object the fixture plug writes no hidden values: 4 + 23 * 8 = 188 bytes.
  EXPECT_EQ(whole.Size(), 4 + kNParams * 8);
}

TEST_F(ParamBlock, RoundTripWithAndWithoutHiddenValues) {
  for (bool hidden : {false, true}) {
    FakePlug fresh(kNParams);
    Init(fresh);
    FakeGUILink freshLink;
    if (hidden) {
      fresh.SetGUILink(&freshLink);
      fresh.SetGUIResize(FakeGUIResize());
    }
    ByteChunk chunk;
    MakeBlock(&chunk, hidden);
    // A full read returns the position just past the block, which equals its size.
    EXPECT_EQ(fresh.UnserializeParams(&chunk, 0), chunk.Size());
    for (int i = 0; i < kNParams; ++i) EXPECT_EQ(fresh.GetParam(i)->Value(), 50.0 + i);
    if (hidden) {
      EXPECT_EQ(freshLink.mHidden[0].Value(), 2);
      EXPECT_EQ(freshLink.mHidden[1].Value(), 1200);
      EXPECT_EQ(freshLink.mHidden[2].Value(), 700);
    }
    // Each parameter is announced once after the read, whether or not the block carried hidden
    // values.
    EXPECT_EQ(fresh.mParamChanges.size(), static_cast<size_t>(kNParams));
  }
}

TEST_F(ParamBlock, BlockWithHiddenValuesMisreadsWithoutResizeObject) {
  ByteChunk chunk;
  MakeBlock(&chunk, true);
  // The plug has no resize object, so it reads only the count plus 23 doubles and stops 24 bytes
  // short of the 212-byte block.
  EXPECT_EQ(plug.UnserializeParams(&chunk, 0), 4 + 8 * kNParams);
  // The three hidden doubles are taken as parameters 0..2; the stored 2 is in range and kept as it
  // is.
  EXPECT_EQ(plug.GetParam(0)->Value(), 2.0);
  EXPECT_EQ(plug.GetParam(1)->Value(), 100.0);  // 1200 clamped
  // Parameter 3 gets the source's parameter 0, 50, shifted three places.
  EXPECT_EQ(plug.GetParam(3)->Value(), 50.0);
}

// Cut the block after every field: the parameter where reading failed and
// every later one keep their values; hidden values stay "not set".
TEST_F(ParamBlock, CutAtEveryFieldBoundary) {
  ByteChunk full;
  MakeBlock(&full, true);
  // One count, three hidden values and 23 parameters make 27 fields; the loop never keeps all of
  // them, so every read is short.
  const int nFields = 1 + 3 + kNParams;
  for (int fieldsKept = 0; fieldsKept < nFields; ++fieldsKept) {
    for (int extraBytes : {0, 5}) {
      // With 0 fields kept, the cut is 0 or 1 byte (5 % 4), too short even for the count.
      // Otherwise, for example, fieldsKept 5 with 5 extra bytes gives 4 + 32 + 5 = 41 bytes: the
      // count, three hidden values, parameter 0 and part of the next double.
      const int size = fieldsKept == 0 ? extraBytes % 4 : 4 + 8 * (fieldsKept - 1) + extraBytes;
      FakePlug target(kNParams);
      Init(target);
      FakeGUILink targetLink;
      target.SetGUILink(&targetLink);
      target.SetGUIResize(FakeGUIResize());
      ByteChunk cut;
      cut.PutBytes(full.GetBytes(), size);
      // Any short block reports failure with -1.
      EXPECT_EQ(target.UnserializeParams(&cut, 0), -1) << "fields " << fieldsKept;
      // The fields after the count are the hidden values first: fieldsKept 2 reads one hidden
      // value, and 4 or more reads all three.
      const int hiddenRead = std::max(0, std::min(3, fieldsKept - 1));
      const double hiddenExpected[3] = {2, 1200, 700};
      for (int h = 0; h < 3; ++h)
        EXPECT_EQ(targetLink.mHidden[h].Value(), h < hiddenRead ? hiddenExpected[h] : -1.0) << "fields " << fieldsKept;
      // Parameters start at the fifth field, so fieldsKept 5 reads only parameter 0.
      const int paramsRead = std::max(0, fieldsKept - 4);
      for (int i = 0; i < kNParams; ++i)
        EXPECT_EQ(target.GetParam(i)->Value(), i < paramsRead ? 50.0 + i : static_cast<double>(i))
            << "fields " << fieldsKept << " param " << i;
      // Even a failed read announces all 23 parameters.
      EXPECT_EQ(target.mParamChanges.size(), static_cast<size_t>(kNParams));
    }
  }
}

// One row of the count table: what the block's count field says, how many doubles follow it, and
// how many the plug is expected to read.
struct CountCase {
  const char* what;
  int32_t storedCount;
  int valuesInBlock;
  int expectedRead;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.what; }

class ParamBlockCount : public ParamBlock, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ParamBlockCount, ReadsMinOfStoredAndOwnCount) {
  const CountCase& c = GetParam();
  ByteChunk chunk;
  chunk.Put(&c.storedCount);
  for (int i = 0; i < c.valuesInBlock; ++i) {
    const double value = 50.0 + i;
    chunk.Put(&value);
  }
  // Reading stops after the count plus min(stored, 23) doubles. For example, stored 25 with 25
  // values stops at 4 + 8 * 23 = 188, leaving 16 bytes unread. A zero or negative count reads
  // nothing and returns 4.
  const int expectedPos = 4 + 8 * c.expectedRead;
  EXPECT_EQ(plug.UnserializeParams(&chunk, 0), expectedPos) << c.what;
  for (int i = 0; i < kNParams; ++i)
    EXPECT_EQ(plug.GetParam(i)->Value(), i < c.expectedRead ? 50.0 + i : static_cast<double>(i)) << c.what << " " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, ParamBlockCount,
                         ::testing::Values(CountCase{"longer block leaves surplus unread", 25, 25, 23},
                                           CountCase{"shorter count", 5, 5, 5},
                                           CountCase{"negative count reads none", -3, 23, 0},
                                           CountCase{"zero count", 0, 23, 0}));

TEST_F(ParamBlock, StartAtMinusOneReadsNothingButAnnouncesAll) {
  WithResize(plug);
  ByteChunk chunk;
  MakeBlock(&chunk, true);
  // A start position of -1 is taken as an earlier failure: the result stays -1 and nothing is
  // read.
  EXPECT_EQ(plug.UnserializeParams(&chunk, -1), -1);
  // Hidden value 1 keeps -1 and parameter 4 keeps its default 4, yet all parameters are still
  // announced.
  EXPECT_EQ(link.mHidden[1].Value(), -1.0);
  EXPECT_EQ(Values()[4], 4.0);
  EXPECT_EQ(plug.mParamChanges.size(), static_cast<size_t>(kNParams));
}

TEST_F(ParamBlock, NonFiniteAndOutOfRangeValues) {
  WithResize(plug);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  ByteChunk chunk;
  const int32_t count = kNParams;
  chunk.Put(&count);
  // The hidden values are NaN, 5e9 and negative infinity.
  const double hidden[3] = {nan, 5e9, -inf};
  for (double h : hidden) chunk.Put(&h);
  for (int i = 0; i < kNParams; ++i) {
    // Parameters 0..3 get NaN, infinity, -1000 and 1e300; the rest get 60.
    const double value = i == 0 ? nan : i == 1 ? inf : i == 2 ? -1000.0 : i == 3 ? 1e300 : 60.0;
    chunk.Put(&value);
  }
  EXPECT_EQ(plug.UnserializeParams(&chunk, 0), chunk.Size());
  // Non-finite hidden values come back as -1, "not set", while 5e9 is capped at 1e6.
  EXPECT_EQ(link.mHidden[0].Value(), -1.0);
  EXPECT_EQ(link.mHidden[1].Value(), 1e6);
  EXPECT_EQ(link.mHidden[2].Value(), -1.0);
  EXPECT_EQ(plug.GetParam(0)->Value(), 0.0);  // kept
  EXPECT_EQ(plug.GetParam(1)->Value(), 1.0);  // kept
  EXPECT_EQ(plug.GetParam(2)->Value(), 0.0);  // clamped
  EXPECT_EQ(plug.GetParam(3)->Value(), 100.0);
  EXPECT_EQ(plug.GetParam(4)->Value(), 60.0);  // reading went on after them
}

// A stored state is read as a host's set is: a switch, a choice or a count
// stored between its steps comes back on the nearest one.
TEST(ParamBlockSteps, ValuesBetweenStepsAreReadOnTheNearestStep) {
  // Each row pairs an init function for one parameter with the value stored for it and the value
  // expected after reading.
  const struct {
    void (*init)(IParam*);
    double stored;
    double read;
  } cases[] = {
      {[](IParam* p) { p->InitBool("switch", false); }, 0.7, 1.0},
      {[](IParam* p) { p->InitBool("switch", true); }, 0.2, 0.0},
      {[](IParam* p) { p->InitEnum("choice", 0, 4); }, 2.5, 3.0},
      {[](IParam* p) { p->InitInt("count", 2, 1, 10); }, 4.49, 4.0},
      {[](IParam* p) { p->InitInt("count", 2, 1, 10); }, 0.4, 1.0},
      {[](IParam* p) { p->InitDouble("level", 0.0, -10.0, 10.0, 0.5); }, 1.3, 1.3},
  };
  // n counts the rows, six here; it is also the plug's parameter count and the block's count
  // field.
  const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
  FakePlug plug(n);
  ByteChunk chunk;
  chunk.Put(&n);
  for (int i = 0; i < n; ++i) {
    // Each parameter is set up as its row says before its stored double is appended, so the chunk
    // holds the count and then six doubles in order.
    cases[i].init(plug.GetParam(i));
    chunk.Put(&cases[i].stored);
  }
  ASSERT_EQ(plug.UnserializeParams(&chunk, 0), chunk.Size());
  // A bool reads 0.7 as 1 and 0.2 as 0, the enum reads 2.5 as 3, and the int reads 4.49 as 4 and
  // 0.4 as its minimum 1. The double with step 0.5 keeps 1.3 unrounded.
  for (int i = 0; i < n; ++i) EXPECT_EQ(plug.GetParam(i)->Value(), cases[i].read) << "case " << i;
}

TEST_F(ParamBlock, BaseStateIsTheParameterBlock) {
  ByteChunk a, b;
  plug.SerializeState(&a);
  plug.SerializeParams(&b);
  // With no state of its own, the plug's state bytes equal its parameter block, and reading them
  // back consumes all of them.
  EXPECT_TRUE(a.IsEqual(&b));
  EXPECT_EQ(plug.UnserializeState(&a, 0), a.Size());
}

TEST_F(ParamBlock, SetParameterFromGUIStoresInformsAndAnnounces) {
  // The GUI passes a normalized value: 0.25 of the 0..100 range stores 25.
  plug.SetParameterFromGUI(2, 0.25);
  EXPECT_EQ(plug.GetParam(2)->Value(), 25.0);
  ASSERT_EQ(plug.mHostInformed.size(), 1u);
  // The host is told the normalized value, not the stored one.
  EXPECT_EQ(plug.mHostInformed[0], std::make_pair(2, 0.25));
  EXPECT_EQ(plug.mParamChanges, std::vector<int>{2});
  // Indices past the end or below zero are ignored and nothing is announced.
  plug.SetParameterFromGUI(kNParams, 0.5);  // no such parameter
  plug.SetParameterFromGUI(-1, 0.5);
  EXPECT_EQ(plug.mParamChanges.size(), 1u);
}

TEST_F(ParamBlock, DirtyParametersAndOnParamReset) {
  // The host gets every parameter's normalized value; parameter 10, with default 10 on 0..100,
  // gives 0.1.
  plug.DirtyParameters();
  ASSERT_EQ(plug.mHostInformed.size(), static_cast<size_t>(kNParams));
  EXPECT_DOUBLE_EQ(plug.mHostInformed[10].second, 0.1);
  plug.OnParamReset();
  // Reset announces each parameter in index order, ending at the last one.
  EXPECT_EQ(plug.mParamChanges.size(), static_cast<size_t>(kNParams));
  EXPECT_EQ(plug.mParamChanges.back(), kNParams - 1);
}

TEST_F(ParamBlock, CompareStateReadsDoublesFromAnOffset) {
  std::vector<double> data(2 + kNParams);
  // Parameter values sit from the third double on, to match the offset of 2 passed below. The
  // added 1e-7 still compares equal, so the match allows that small difference.
  for (int i = 0; i < kNParams; ++i) data[static_cast<size_t>(2 + i)] = i + 1e-7;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  EXPECT_TRUE(plug.CompareState(bytes, 2));
  // data[7] holds parameter 5; 99 differs from its value 5, so the comparison fails.
  data[7] = 99.0;
  EXPECT_FALSE(plug.CompareState(bytes, 2));
}

// ---- Presets ------------------------------------------------------------------------

class Presets : public ParamBlock {};

TEST_F(Presets, RestoringAnUninitialisedPresetStoresTheCurrentState) {
  // Two parameters, channel string "1-1" and three preset slots, all uninitialised.
  FakePlug p(2, "1-1", 3);
  Init(p);
  // Restoring an uninitialised slot stores the current state in it and names it after the count of
  // user presets so far.
  EXPECT_TRUE(p.RestorePreset(1));
  EXPECT_STREQ(p.GetPresetName(1), "user preset 1");
  EXPECT_TRUE(p.RestorePreset(2));
  EXPECT_STREQ(p.GetPresetName(2), "user preset 2");
  EXPECT_EQ(p.GetCurrentPresetIdx(), 2);
  p.GetParam(0)->Set(42.0);
  // Preset 1 was captured while parameter 0 was 0, so loading it undoes the Set to 42.
  EXPECT_TRUE(p.RestorePreset(1));  // now initialised: loads
  EXPECT_EQ(p.GetParam(0)->Value(), 0.0);
  // Index 3 is past the three slots.
  EXPECT_FALSE(p.RestorePreset(3));
  EXPECT_FALSE(p.RestorePreset(-1));
}

TEST_F(Presets, RestoreByName) {
  FakePlug p(1, "1-1", 2);
  Init(p);
  p.MakeDefaultPreset("first", 1);
  // Empty, null and unknown names all fail without changing the current preset.
  EXPECT_FALSE(p.RestorePreset(""));
  EXPECT_FALSE(p.RestorePreset(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(p.RestorePreset("missing"));
  EXPECT_EQ(p.GetCurrentPresetIdx(), 0);
  EXPECT_TRUE(p.RestorePreset("first"));
}

TEST_F(Presets, PruneKeepsInitialisedInOrder) {
  FakePlug p(1, "1-1", 4);
  Init(p);
  p.RestorePreset(1);
  p.RestorePreset(3);
  // Slots 1 and 3 were filled; pruning moves them to 0 and 1 and drops the empty ones, so the
  // count falls from 4 to 2.
  p.PruneUninitializedPresets();
  ASSERT_EQ(p.NPresets(), 2);
  EXPECT_STREQ(p.GetPresetName(0), "user preset 1");
  EXPECT_STREQ(p.GetPresetName(1), "user preset 2");
  // Past the end, the name is an empty string rather than null.
  EXPECT_STREQ(p.GetPresetName(2), "");
  // A single slot that was never filled prunes down to no presets, after which even index 0 cannot
  // be restored.
  FakePlug meterLike(1, "1-1", 1);
  meterLike.PruneUninitializedPresets();
  EXPECT_EQ(meterLike.NPresets(), 0);
  EXPECT_FALSE(meterLike.RestorePreset(0));
}

TEST_F(Presets, MakersFillTheNextFreeSlot) {
  // Three parameters (int, double and bool) and four slots; each maker below takes the next free
  // slot.
  FakePlug p(3, "1-1", 4);
  p.GetParam(0)->InitInt("i", 0, 0, 10);
  p.GetParam(1)->InitDouble("d", 0, 0, 10, 0.5);
  p.GetParam(2)->InitBool("b", false);
  // Values are given in parameter order: 7, then 2.5, then 1 for the bool.
  p.MakePreset("values", 7, 2.5, 1);
  // One named parameter: index 1 gets 9.5, and the others keep their current values.
  p.MakePresetFromNamedParams("named", 1, 1, 9.5);
  // A null name gives "Empty".
  p.MakeDefaultPreset(nullptr, 1);
  p.MakePresetFromBlob("blob", "AQID", 5);  // bytes 1 2 3, then zeros
  // All four slots are taken by now, so this preset is dropped.
  p.MakePresetFromBlob("none left", "AQID", 5);
  EXPECT_STREQ(p.GetPresetName(0), "values");
  EXPECT_STREQ(p.GetPresetName(2), "Empty");
  EXPECT_STREQ(p.GetPresetName(3), "blob");
  ByteChunk all;
  p.SerializePresets(&all);
  // First preset: name, flag, three doubles.
  WDL_String name;
  bool initialised = false;
  double values[3] = {};
  // Each preset is written as a string, a bool flag and then its state, here the three parameter
  // doubles.
  int pos = all.GetStr(&name, 0);
  pos = all.GetBool(&initialised, pos);
  for (double& v : values) pos = all.Get(&v, pos);
  EXPECT_TRUE(initialised);
  EXPECT_EQ(values[0], 7.0);
  EXPECT_EQ(values[1], 2.5);
  EXPECT_EQ(values[2], 1.0);
  pos = all.GetStr(&name, pos);
  pos = all.GetBool(&initialised, pos);
  for (double& v : values) pos = all.Get(&v, pos);
  EXPECT_STREQ(name.Get(), "named");
  EXPECT_EQ(values[0], 0.0);  // not named: current value
  EXPECT_EQ(values[1], 9.5);
}

TEST_F(Presets, BlobLongerThanTheSizeIsCut) {
  FakePlug p(0, "1-1", 1);
  p.MakePresetFromBlob("blob", "AQIDBAUG", 2);
  ByteChunk all;
  p.SerializePresets(&all);
  // name (4 + 4), flag (1), then exactly two bytes.
  ASSERT_EQ(all.Size(), 4 + 4 + 1 + 2);
  EXPECT_EQ(all.GetBytes()[9], 1);
  EXPECT_EQ(all.GetBytes()[10], 2);
  // Modifying the preset replaces the cut blob with the current state.
  p.ModifyCurrentPreset();
  ByteChunk state, modified;
  p.SerializeState(&state);
  p.SerializePresets(&modified);
  // The name "blob" with its length and the flag take 9 bytes, followed by the whole current
  // state.
  ASSERT_EQ(modified.Size(), 4 + 4 + 1 + state.Size());
  EXPECT_EQ(std::memcmp(modified.GetBytes() + 9, state.GetBytes(), static_cast<size_t>(state.Size())), 0);
}

TEST_F(Presets, PresetListRoundTrip) {
  FakePlug p(2, "1-1", 2);
  Init(p);
  p.GetParam(1)->Set(33.0);
  // The default preset captures parameter 1 at 33.
  p.MakeDefaultPreset("kept", 1);
  ByteChunk all;
  p.SerializePresets(&all);
  FakePlug q(2, "1-1", 2);
  Init(q);
  // Reading the list back fills q's slots and also leaves q's parameter 1 at 33.
  EXPECT_EQ(q.UnserializePresets(&all, 0), all.Size());
  EXPECT_STREQ(q.GetPresetName(0), "kept");
  // The slot that was never filled keeps the name "empty".
  EXPECT_STREQ(q.GetPresetName(1), "empty");
  EXPECT_EQ(q.GetParam(1)->Value(), 33.0);
}

TEST_F(Presets, UserPresetNameCountsExistingOnes) {
  FakePlug p(0, "1-1", 3);
  char name[IPreset::kNameSize];
  // With no presets made yet, the proposed name is "user preset 1".
  p.MakeDefaultUserPresetName(name, sizeof(name));
  EXPECT_STREQ(name, "user preset 1");
  // After one preset is made, the proposed number moves on to 2.
  p.MakeDefaultPreset("my user preset", 1);
  p.MakeDefaultUserPresetName(name, sizeof(name));
  EXPECT_STREQ(name, "user preset 2");
  char small[5];
  // A five-byte buffer takes four characters and the terminator.
  p.MakeDefaultUserPresetName(small, sizeof(small));
  EXPECT_STREQ(small, "user");
}
