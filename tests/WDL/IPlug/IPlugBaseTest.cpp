/*
 * Tests the plug-in base's behaviour outside the parameter block, through FakePlug. It covers
 * parsing the channel I/O string into (inputs, outputs) records and matching requested counts
 * against them. It also covers construction defaults, name limits, API and version strings, tempo,
 * channel connection ranges, the recursive lock, bus labels and default hooks. The block-size
 * tests include rolling back when allocation fails. The GUI tests attach a FakeGUILink, whose
 * mCalls record each call the core makes on the graphics layer, so they can check the order of
 * calls and which ones are skipped.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <climits>
#include <cstring>
#include <memory>
#include <thread>

#include "tests/WDL/IPlug/FakePlug.h"

// One parsing case: the channel string, the records expected in order, and the channel counts,
// which are the largest input and output numbers among those records.
struct ChannelIOCase {
  const char* what;
  const char* channelIO;
  std::vector<std::pair<int, int>> records;
  int nIn, nOut;
};
void PrintTo(const ChannelIOCase& c, std::ostream* os) { *os << c.what; }

class ChannelIOParsing : public ::testing::TestWithParam<ChannelIOCase> {};

TEST_P(ChannelIOParsing, RecordsAndChannelCounts) {
  const ChannelIOCase& c = GetParam();
  FakePlug plug(0, c.channelIO);
  ASSERT_EQ(plug.NChannelIO(), static_cast<int>(c.records.size())) << c.what;
  for (int i = 0; i < plug.NChannelIO(); ++i) {
    // Both start at -5, so a record the call did not fill in shows up.
    int nIn = -5, nOut = -5;
    ASSERT_TRUE(plug.GetChannelIO(i, &nIn, &nOut));
    EXPECT_EQ(std::make_pair(nIn, nOut), c.records[static_cast<size_t>(i)]) << c.what << " record " << i;
  }
  EXPECT_EQ(plug.NInChannels(), c.nIn) << c.what;
  EXPECT_EQ(plug.NOutChannels(), c.nOut) << c.what;
  // A fresh plug has no input channel connected.
  for (int i = 0; i < plug.NInChannels(); ++i) EXPECT_FALSE(plug.IsInChannelConnected(i));
  // The index one past the last record is refused, even with null outputs.
  EXPECT_FALSE(plug.GetChannelIO(plug.NChannelIO(), nullptr, nullptr));
}

// Tokens are split on single spaces. A trailing space adds an empty (0,0) record, a doubled space
// re-reads the next token, and a token that cannot be read gives (0,0). "4-" with a missing count
// takes the 2 from the next token.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelIOParsing,
    ::testing::Values(ChannelIOCase{"meter", "1-1 2-2 6-6", {{1, 1}, {2, 2}, {6, 6}}, 6, 6},
                      ChannelIOCase{"trailing space adds (0,0)", "1-1 ", {{1, 1}, {0, 0}}, 1, 1},
                      ChannelIOCase{"two spaces scan the next token twice", "1-2  3-4", {{1, 2}, {3, 4}, {3, 4}}, 3, 4},
                      ChannelIOCase{"unscannable token", "x-y 2-1", {{0, 0}, {2, 1}}, 2, 1},
                      ChannelIOCase{"a missing count scans on past the space", "4- 2-2", {{4, 2}, {2, 2}}, 4, 2},
                      ChannelIOCase{"null string", nullptr, {}, 0, 0}));

// One LegalIO case: the channel string, the requested input and output counts, and the expected
// answer.
struct LegalCase {
  const char* channelIO;
  int nIn, nOut;
  bool legal;
};
void PrintTo(const LegalCase& c, std::ostream* os) { *os << (c.channelIO ? c.channelIO : "null") << " " << c.nIn << "," << c.nOut; }

class LegalIOTable : public ::testing::TestWithParam<LegalCase> {};

// -1 in either count matches any value on that side; the request is legal when some record matches
// both sides.
TEST_P(LegalIOTable, FirstMatchingRecord) {
  const LegalCase& c = GetParam();
  FakePlug plug(0, c.channelIO);
  EXPECT_EQ(plug.LegalIO(c.nIn, c.nOut), c.legal) << (c.channelIO ? c.channelIO : "(null)") << " " << c.nIn << ","
                                                   << c.nOut;
}

// 2,6 fails because no record has 2 in and 6 out, and 3,-1 fails because no record has 3 inputs.
// 0,0 passes only where the string yields a (0,0) record, as "1-1 " does. A null string has no
// records, so even -1,-1 fails.
INSTANTIATE_TEST_SUITE_P(Cases, LegalIOTable,
                         ::testing::Values(LegalCase{"1-1 2-2 6-6", 2, 2, true}, LegalCase{"1-1 2-2 6-6", 2, 6, false},
                                           LegalCase{"1-1 2-2 6-6", -1, -1, true},
                                           LegalCase{"1-1 2-2 6-6", 2, -1, true},
                                           LegalCase{"1-1 2-2 6-6", -1, 6, true},
                                           LegalCase{"1-1 2-2 6-6", 3, -1, false},
                                           LegalCase{"1-1 2-2 6-6", 0, 0, false}, LegalCase{"1-1 ", 0, 0, true},
                                           LegalCase{nullptr, -1, -1, false}, LegalCase{"", 0, 0, true}));

TEST(IPlugBase, ConstructionState) {
  // 23 parameters, the meter's channel string and one preset slot.
  FakePlug plug(23, "1-1 2-2 6-6", 1);
  EXPECT_EQ(plug.NParams(), 23);
  // An index equal to the count, or a negative one, gives null.
  EXPECT_EQ(plug.GetParam(23), nullptr);
  EXPECT_EQ(plug.GetParam(-1), nullptr);
  EXPECT_EQ(plug.NPresets(), 1);
  EXPECT_STREQ(plug.GetPresetName(0), "empty");
  // Until a host sets them, the sample rate is 44100 and the block size is 0.
  EXPECT_EQ(plug.GetSampleRate(), 44100.0);
  EXPECT_EQ(plug.GetBlockSize(), 0);
  EXPECT_EQ(plug.GetHost(), kHostUninit);
  EXPECT_EQ(plug.GetAPI(), kAPIAU);
  EXPECT_STREQ(plug.GetAPIString(), "AU");
  EXPECT_STREQ(plug.GetEffectName(), "Effect");
  EXPECT_STREQ(plug.GetProductName(), "Product");
  EXPECT_STREQ(plug.GetMfrName(), "Maker");
  EXPECT_EQ(plug.GetUniqueID(), 0x516C6D31);
  EXPECT_FALSE(plug.IsBypassed());
  EXPECT_TRUE(plug.DoesStateChunks());
  EXPECT_FALSE(plug.IsInst());
  EXPECT_EQ(plug.GetGUI(), nullptr);
  // With 6 channels, index 6 is out of range, and so is -1.
  EXPECT_EQ(plug.GetInChannel(6), nullptr);
  EXPECT_EQ(plug.GetOutChannel(-1), nullptr);
  EXPECT_EQ(plug.GetInputBusLabel(0), nullptr);
}

TEST(IPlugBase, LongNamesAreCut) {
  const std::string longName(300, 'n');
  // The name fields hold 127 characters and a terminator.
  const HostlessPlug plug(0, nullptr, 0, longName.c_str(), longName.c_str(), longName.c_str(), 0, 0, 0, 0, false,
                         false, false, kAPIAU);
  EXPECT_EQ(std::strlen(plug.GetEffectName()), 127u);
  EXPECT_EQ(std::strlen(plug.GetMfrName()), 127u);
}

struct ApiCase {
  int api;
  const char* text;
};
void PrintTo(const ApiCase& c, std::ostream* os) { *os << "api " << c.api; }

class ApiStrings : public ::testing::TestWithParam<ApiCase> {};

TEST_P(ApiStrings, Text) {
  // Overrides GetAPI so GetAPIString can be tried for any number, including ones outside the enum.
  struct ApiPlug : FakePlug {
    int mApi = 0;
    EAPI GetAPI() override { return static_cast<EAPI>(mApi); }
  } plug;
  plug.mApi = GetParam().api;
  EXPECT_STREQ(plug.GetAPIString(), GetParam().text);
}

// Values 0 to 5 map to names; 6 and -1 give an empty string.
INSTANTIATE_TEST_SUITE_P(Cases, ApiStrings,
                         ::testing::Values(ApiCase{0, "VST2"}, ApiCase{1, "VST3"}, ApiCase{2, "AU"}, ApiCase{3, "RTAS"},
                                           ApiCase{4, "AAX"}, ApiCase{5, "Standalone"}, ApiCase{6, ""},
                                           ApiCase{-1, ""}));

TEST(IPlugBase, VersionsAndHost) {
  FakePlug plug;
  // The hex form packs major, minor and patch into one byte each; the decimal form is major*10000
  // + minor*100 + patch, so 1.5.0 gives 0x10500 and 10500.
  EXPECT_EQ(plug.GetEffectVersion(false), 0x10500);
  EXPECT_EQ(plug.GetEffectVersion(true), 10500);
  char text[16];
  plug.GetEffectVersionStr(text, sizeof(text));
  EXPECT_STREQ(text, "v1.5.0");
  // The host identifier maps to kHostLogic; version 0x0A0402 unpacks to 10.4.2, or 100402 in
  // decimal form.
  plug.SetHost("com.apple.logic10", 0x0A0402);
  EXPECT_EQ(plug.GetHost(), kHostLogic);
  EXPECT_EQ(plug.GetHostVersion(true), 100402);
  plug.GetHostVersionStr(text, sizeof(text));
  EXPECT_STREQ(text, "v10.4.2");
  EXPECT_STREQ(plug.GetArchString(), "x64");
}

TEST(IPlugBase, SamplesPerBeat) {
  FakePlug plug;
  plug.SetSampleRate(48000.0);
  // At 48000 Hz with the fake's tempo, one beat is 24000 samples, half a second.
  EXPECT_DOUBLE_EQ(plug.GetSamplesPerBeat(), 24000.0);
  plug.mTempo = 0.0;
  // A tempo of 0 gives 0 samples per beat rather than dividing by it.
  EXPECT_EQ(plug.GetSamplesPerBeat(), 0.0);
}

TEST(IPlugBase, ConnectionRangesAreLimitedAtBothEnds) {
  FakePlug plug;
  // The arguments are a start and a count, limited to channels 0..5: start 4 with count 10
  // connects channels 4 and 5.
  plug.SetInputChannelConnections(4, 10, true);
  plug.SetInputChannelConnections(-3, 4, true);  // only channel 0
  // A start near INT_MAX connects nothing, and start -1 with count 0 covers no channel.
  plug.SetOutputChannelConnections(INT_MAX - 1, INT_MAX, true);
  plug.SetOutputChannelConnections(-1, 0, true);
  const bool expectedIn[] = {true, false, false, false, true, true};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(plug.IsInChannelConnected(i), expectedIn[i]) << i;
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(plug.IsOutChannelConnected(i)) << i;
  // Out-of-range queries answer false.
  EXPECT_FALSE(plug.IsInChannelConnected(-1));
  EXPECT_FALSE(plug.IsInChannelConnected(6));
}

TEST(IPlugBase, LimitToStereo) {
  FakePlug plug;
  plug.SetInputChannelConnections(0, 6, true);
  plug.LimitToStereoIO();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(plug.IsInChannelConnected(i), i < 2) << i;
    EXPECT_EQ(plug.IsOutChannelConnected(i), i >= 2) << i;
  }
}

TEST(IPlugBase, DisconnectedChannelsPointAtTheirScratch) {
  FakePlug plug;
  plug.SetBlockSize(16);
  plug.SetInputChannelConnections(0, 6, false);
  plug.SetOutputChannelConnections(0, 6, false);
  for (int i = 0; i < 6; ++i) {
    // A disconnected channel's slot points at its own scratch buffer.
    EXPECT_EQ(*plug.GetInChannel(i)->mSrc, plug.GetInChannel(i)->mScratchBuf.Get());
    EXPECT_EQ(*plug.GetOutChannel(i)->mDest, plug.GetOutChannel(i)->mScratchBuf.Get());
  }
}

class BlockSize : public ::testing::Test {
protected:
  void SetUp() override {
    // Block size 8, all six inputs disconnected, and a 1.5 marker in input 0's scratch buffer to
    // show whether buffers were reallocated or zeroed.
    plug.SetBlockSize(8);
    plug.SetInputChannelConnections(0, 6, false);
    plug.GetInChannel(0)->mScratchBuf.Get()[3] = 1.5;
  }
  // Lifts any allocation limit a test set, so an early failed assertion cannot leave later tests
  // with failing allocations.
  void TearDown() override { WDL_HeapBuf::FailAllocationsAfter(-1); }
  FakePlug plug;
};

TEST_F(BlockSize, SameSizeLeavesScratchUntouched) {
  // At the same size the buffers are left alone, so the marker survives.
  plug.SetBlockSize(8);
  EXPECT_EQ(plug.GetInChannel(0)->mScratchBuf.Get()[3], 1.5);
}

TEST_F(BlockSize, NewSizeZeroesEveryBufferAndKeepsSlotsOnScratch) {
  // A new size resizes all twelve buffers, zeroes them (the marker is gone) and repoints the
  // disconnected slots at the new scratch buffers.
  plug.SetBlockSize(4096);
  EXPECT_EQ(plug.GetBlockSize(), 4096);
  for (int i = 0; i < 6; ++i) {
    const auto* channel = plug.GetInChannel(i);
    ASSERT_EQ(channel->mScratchBuf.GetSize(), 4096);
    EXPECT_EQ(*channel->mSrc, channel->mScratchBuf.Get());
    EXPECT_EQ(plug.GetOutChannel(i)->mScratchBuf.GetSize(), 4096);
  }
  EXPECT_EQ(plug.GetInChannel(0)->mScratchBuf.Get()[3], 0.0);
  // Shrinking works the same way.
  plug.SetBlockSize(2);
  EXPECT_EQ(plug.GetInChannel(5)->mScratchBuf.GetSize(), 2);
  EXPECT_EQ(*plug.GetInChannel(5)->mSrc, plug.GetInChannel(5)->mScratchBuf.Get());
}

TEST_F(BlockSize, RefusesNegativeAndAbsurdSizes) {
  // Negative sizes and anything above kMaxBlockSize are refused, leaving the size and the buffers
  // as they were.
  for (int bad : {-1, INT_MIN, IPlugBase::kMaxBlockSize + 1, INT_MAX}) {
    plug.SetBlockSize(bad);
    EXPECT_EQ(plug.GetBlockSize(), 8) << bad;
    EXPECT_EQ(plug.GetInChannel(0)->mScratchBuf.Get()[3], 1.5) << bad;
  }
}

class BlockSizeFailure : public BlockSize, public ::testing::WithParamInterface<int> {};

TEST_P(BlockSizeFailure, KeepsThePreviousBuffers) {
  // Let some of the twelve channels grow, then fail: all must be back at the old size.
  const int allowed = GetParam();
  {
    WDL_HeapBuf::FailAllocationsAfter(allowed);
    plug.SetBlockSize(100000);
    WDL_HeapBuf::FailAllocationsAfter(-1);
    // After the failure, the old size 8, the old buffers, their slots and the marker are all back.
    EXPECT_EQ(plug.GetBlockSize(), 8) << allowed;
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(plug.GetInChannel(i)->mScratchBuf.GetSize(), 8) << allowed;
      EXPECT_EQ(plug.GetOutChannel(i)->mScratchBuf.GetSize(), 8) << allowed;
      EXPECT_EQ(*plug.GetInChannel(i)->mSrc, plug.GetInChannel(i)->mScratchBuf.Get());
    }
    EXPECT_EQ(plug.GetInChannel(0)->mScratchBuf.Get()[3], 1.5) << allowed;
  }
  plug.SetBlockSize(100000);  // and works once memory is there
  EXPECT_EQ(plug.GetBlockSize(), 100000);
}

INSTANTIATE_TEST_SUITE_P(AllocationsAllowed, BlockSizeFailure, ::testing::Values(0, 1, 5, 11));

TEST(IPlugBase, LockIsRecursiveAndExcludesOtherThreads) {
  FakePlug plug;
  WDL_MutexLock held(&plug.GetMutex());
  // Reset and OnActivate lock the mutex again on the same thread and still return, so the lock is
  // recursive.
  plug.Reset();  // locks again on this thread
  plug.OnActivate(true);
  bool entered = true;
  std::thread other([&] {
    // Another thread cannot enter while this one holds the lock.
    entered = plug.GetMutex().TryEnter();
    if (entered) plug.GetMutex().Leave();
  });
  other.join();
  EXPECT_FALSE(entered);
}

TEST(IPlugBase, BusLabels) {
  FakePlug plug;
  plug.SetInputBusLabel(0, "main input");
  plug.SetInputBusLabel(1, "aux input");
  // Input labels exist for two buses; index 2 and -1 are ignored.
  plug.SetInputBusLabel(2, "ignored");
  plug.SetInputBusLabel(-1, "ignored");
  EXPECT_STREQ(plug.GetInputBusLabel(1), "aux input");
  EXPECT_EQ(plug.GetInputBusLabel(2), nullptr);
  plug.SetOutputBusLabel(0, "output");
  // An output label past the end goes on at the next index, so index 3 becomes bus 1.
  plug.SetOutputBusLabel(3, "appended");
  EXPECT_STREQ(plug.GetOutputBusLabel(1), "appended");
  EXPECT_EQ(plug.GetOutputBusLabel(3), nullptr);
  // An existing label is replaced.
  plug.SetOutputBusLabel(0, "renamed");
  EXPECT_STREQ(plug.GetOutputBusLabel(0), "renamed");
}

TEST(IPlugBase, DefaultHooks) {
  FakePlug plug;
  char name[8] = "xxxxxxx";
  // The default MidiNoteName returns false and clears the name.
  EXPECT_FALSE(plug.MidiNoteName(60, name, sizeof(name)));
  EXPECT_STREQ(name, "");
  IMidiMsg msg;
  // The default ProcessMidiMsg passes the message on, which the fake counts as one sent.
  plug.ProcessMidiMsg(&msg);
  EXPECT_EQ(plug.mMidiSent, 1);
  ISysEx sysex;
  // No sysex is sent by default.
  EXPECT_FALSE(plug.SendSysEx(&sysex));
  EXPECT_FALSE(plug.IsRenderingOffline());
}

// ---- The seam to the graphics layer ---------------------------------------------

class GUISeam : public ::testing::Test {
protected:
  // Parameter a defaults to 5 on 0..10 (normalized 0.5), and b defaults to true (1).
  GUISeam() : plug(new FakePlug(2)) {
    plug->GetParam(0)->InitDouble("a", 5.0, 0.0, 10.0, 0.1);
    plug->GetParam(1)->InitBool("b", true);
  }
  FakeGUILink link;
  // Held by pointer so a test can destroy the plug partway through and see the calls its
  // destructor makes.
  std::unique_ptr<FakePlug> plug;
};

TEST_F(GUISeam, AttachGraphicsOrder) {
  plug->SetGUILink(&link);
  plug->SetCairoBase(FakeCairoBase());
  plug->SetGUIResize(FakeGUIResize());
  // The expected order is PrepDraw, then the resize object, then each parameter's normalized value
  // with flag n, and BindToLice last.
  plug->AttachGraphics(FakeGraphics());
  const std::vector<std::string> expected = {"PrepDraw", "AttachGUIResize", "SetParameterFromPlug 0 0.500000 n",
                                             "SetParameterFromPlug 1 1.000000 n", "BindToLice"};
  EXPECT_EQ(link.mCalls, expected);
  EXPECT_EQ(plug->GetGUI(), FakeGraphics());
}

TEST_F(GUISeam, AttachWithoutResizeObjectSkipsIt) {
  plug->SetGUILink(&link);
  // With neither a cairo base nor a resize object set, AttachGUIResize and BindToLice are not
  // called.
  plug->AttachGraphics(FakeGraphics());
  const std::vector<std::string> expected = {"PrepDraw", "SetParameterFromPlug 0 0.500000 n",
                                             "SetParameterFromPlug 1 1.000000 n"};
  EXPECT_EQ(link.mCalls, expected);
}

TEST_F(GUISeam, NullGraphicsTakesNoLockAndChangesNothing) {
  plug->SetGUILink(&link);
  bool attached = false;
  {
    WDL_MutexLock held(&plug->GetMutex());
    // From another thread: would block forever if it took the lock.
    std::thread other([&] {
      // Null graphics returns before locking, so this thread finishes while the main one holds the
      // mutex.
      plug->AttachGraphics(nullptr);
      attached = true;
    });
    other.join();
  }
  EXPECT_TRUE(attached);
  EXPECT_TRUE(link.mCalls.empty());
  EXPECT_EQ(plug->GetGUI(), nullptr);
}

// The core deletes the graphics only through a link: without one it must not
// take it, or nothing would ever delete it.
TEST_F(GUISeam, GraphicsOfferedWithoutALinkIsNotTaken) {
  // With no link yet, the graphics is refused and GetGUI stays null.
  plug->AttachGraphics(FakeGraphics());
  EXPECT_EQ(plug->GetGUI(), nullptr);
  plug->SetGUILink(&link);
  // Destroying the plug then calls nothing on the link, since it holds no graphics.
  plug.reset();
  EXPECT_TRUE(link.mCalls.empty());
}

TEST_F(GUISeam, ResizeHooksNeedTheirObjects) {
  // Neither hook calls anything while there is no link.
  plug->ResizeCairoSurface();
  plug->ResizeAtGUIOpen(nullptr);
  plug->SetGUILink(&link);
  plug->ResizeCairoSurface();  // no graphics yet
  plug->ResizeAtGUIOpen(nullptr);  // no resize object
  EXPECT_TRUE(link.mCalls.empty());
  plug->SetCairoBase(FakeCairoBase());
  plug->SetGUIResize(FakeGUIResize());
  plug->AttachGraphics(FakeGraphics());
  // Clears the attach calls so only the two hooks are checked.
  link.mCalls.clear();
  plug->ResizeCairoSurface();
  plug->ResizeAtGUIOpen(nullptr);
  const std::vector<std::string> expected = {"ResizeCairoSurface", "ResizeAtGUIOpen"};
  EXPECT_EQ(link.mCalls, expected);
}

TEST_F(GUISeam, RedrawPushesPlainValues) {
  plug->SetGUILink(&link);
  plug->RedrawParamControls();  // no graphics: nothing
  EXPECT_TRUE(link.mCalls.empty());
  plug->AttachGraphics(FakeGraphics());
  link.mCalls.clear();
  plug->RedrawParamControls();
  // Redraw sends plain values flagged p: 5 for a, not its normalized 0.5.
  const std::vector<std::string> expected = {"SetParameterFromPlug 0 5.000000 p", "SetParameterFromPlug 1 1.000000 p"};
  EXPECT_EQ(link.mCalls, expected);
}

TEST_F(GUISeam, DestructionDeletesGraphicsFirstAndContextLast) {
  plug->SetGUILink(&link);
  plug->SetCairoBase(FakeCairoBase());
  plug->AttachGraphics(FakeGraphics());
  link.mCalls.clear();
  // Destruction deletes the graphics first and the cairo base after it.
  plug.reset();
  const std::vector<std::string> expected = {"DeleteGraphics", "DeleteCairoBase"};
  EXPECT_EQ(link.mCalls, expected);
}
