/*
 * Tests how FakePlug ties host buffers to its channels. It checks which host pointer each
 * connected channel takes and what unconnected channels read. It also covers how float host
 * buffers are converted in and out, how double buffers are used in place, and how the block size
 * limits processing. Every test sets connections before attaching, because attaching hands host
 * pointers out only to connected channels, in order. Scratch buffers come from SetBlockSize, and
 * without them processing leaves host memory alone.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "tests/WDL/IPlug/FakePlug.h"

namespace {
constexpr int kBlock = 8;

// A plug-in with six inputs and six outputs, sized for one block, with host
// float buffers whose samples say which channel they belong to.
class Bridging : public ::testing::Test {
protected:
  // Sample s of host channel c holds c * 100 + s, so sample 1 of host buffer 2 reads 201. Outputs
  // start at -1 so any sample left unwritten shows.
  Bridging() {
    plug.SetBlockSize(kBlock);
    for (int c = 0; c < 6; ++c) {
      hostIn[c].assign(kBlock, 0.0f);
      for (int s = 0; s < kBlock; ++s) hostIn[c][static_cast<size_t>(s)] = static_cast<float>(c * 100 + s);
      hostOut[c].assign(kBlock, -1.0f);
      inPtrs[c] = hostIn[c].data();
      outPtrs[c] = hostOut[c].data();
    }
  }
  // Reads sample s through the channel's source pointer, which points at either a host buffer or
  // the channel's own scratch.
  double InSample(int channel, int s) { return (*plug.GetInChannel(channel)->mSrc)[s]; }

  FakePlug plug;
  std::vector<float> hostIn[6], hostOut[6];
  float* inPtrs[6];
  float* outPtrs[6];
};
}  // namespace

TEST_F(Bridging, UnconnectedChannelsConsumeNoHostBuffer) {
  plug.SetInputChannelConnections(0, 4, true);
  plug.SetInputChannelConnections(1, 1, false);
  // Channel 1 is unconnected and takes no host pointer, so channels 2 and 3 get host buffers 1 and
  // 2. Channel 1 reads zero from its scratch.
  plug.AttachInputBuffers(0, 4, inPtrs, kBlock);
  EXPECT_EQ(InSample(0, 1), 1.0);
  EXPECT_EQ(InSample(1, 1), 0.0);
  EXPECT_EQ(InSample(2, 1), 101.0);  // host buffer 1
  EXPECT_EQ(InSample(3, 1), 201.0);  // host buffer 2
}

TEST_F(Bridging, AnInputThatStopsBeingConnectedReadsSilence) {
  plug.SetInputChannelConnections(0, 2, true);
  plug.AttachInputBuffers(0, 2, inPtrs, kBlock);
  ASSERT_EQ(InSample(1, 3), 103.0);
  // Disconnecting after the attach points the channel at zeroed scratch at once, with no new
  // attach needed. Channel 0 keeps its host buffer.
  plug.SetInputChannelConnections(1, 1, false);
  for (int s = 0; s < kBlock; ++s) EXPECT_EQ(InSample(1, s), 0.0) << s;
  EXPECT_EQ(InSample(0, 3), 3.0);
}

TEST_F(Bridging, NoFramesStillPointsTheSlotAtScratch) {
  plug.SetInputChannelConnections(0, 1, true);
  double host[kBlock] = {7.0};
  double* hostPtr = host;
  // A double host buffer is used directly, not copied. Attaching zero frames then points the slot
  // back at its scratch.
  plug.AttachInputBuffers(0, 1, &hostPtr, kBlock);
  EXPECT_EQ(*plug.GetInChannel(0)->mSrc, host);
  plug.AttachInputBuffers(0, 1, inPtrs, 0);
  EXPECT_EQ(*plug.GetInChannel(0)->mSrc, plug.GetInChannel(0)->mScratchBuf.Get());
}

TEST_F(Bridging, FloatRoundTripThroughTheBaseProcess) {
  plug.SetInputChannelConnections(0, 2, true);
  plug.SetOutputChannelConnections(0, 2, true);
  plug.AttachInputBuffers(0, 2, inPtrs, kBlock);
  plug.AttachOutputBuffers(0, 2, outPtrs);
  // With FakePlug's processing the float outputs must match the inputs exactly. Output 2 is not
  // attached and keeps its -1.
  plug.ProcessBuffers(0.0f, kBlock);
  EXPECT_EQ(hostOut[0], hostIn[0]);
  EXPECT_EQ(hostOut[1], hostIn[1]);
  EXPECT_EQ(hostOut[2][0], -1.0f);  // not attached, untouched
}

TEST_F(Bridging, AccumulatingAddsToTheHostBuffer) {
  plug.SetInputChannelConnections(0, 1, true);
  plug.SetOutputChannelConnections(0, 1, true);
  hostOut[0].assign(kBlock, 0.0f);
  plug.AttachInputBuffers(0, 1, inPtrs, kBlock);
  plug.AttachOutputBuffers(0, 1, outPtrs);
  // Each accumulating call adds the block to what the host buffer already holds, so two calls
  // starting from zero give twice the input.
  plug.ProcessBuffersAccumulating(0.0f, kBlock);
  plug.ProcessBuffersAccumulating(0.0f, kBlock);
  for (int s = 0; s < kBlock; ++s) EXPECT_EQ(hostOut[0][static_cast<size_t>(s)], 2.0f * hostIn[0][static_cast<size_t>(s)]);
}

TEST_F(Bridging, DoubleToFloatRoundsToNearest) {
  struct Writer : FakePlug {
    // Writes 0.1 as a double. The float output must then equal 0.1f, the nearest float.
    void ProcessDoubleReplacing(double**, double** outputs, int nFrames) override {
      for (int s = 0; s < nFrames; ++s) outputs[0][s] = 0.1;
    }
  } writer;
  writer.SetBlockSize(kBlock);
  writer.SetOutputChannelConnections(0, 1, true);
  writer.AttachOutputBuffers(0, 1, outPtrs);
  writer.ProcessBuffers(0.0f, kBlock);
  EXPECT_EQ(hostOut[0][0], 0.1f);
}

TEST_F(Bridging, LongerBlocksAreCutToTheBlockSize) {
  std::vector<float> longIn(4 * kBlock, 1.0f), longOut(4 * kBlock, -1.0f);
  float* in = longIn.data();
  float* out = longOut.data();
  plug.SetInputChannelConnections(0, 1, true);
  plug.SetOutputChannelConnections(0, 1, true);
  plug.AttachInputBuffers(0, 1, &in, 4 * kBlock);
  plug.AttachOutputBuffers(0, 1, &out);
  // The host offers 32 frames but the block size is 8. Samples 0 to 7 are written, and sample 8
  // keeps -1.
  plug.ProcessBuffers(0.0f, 4 * kBlock);
  EXPECT_EQ(longOut[kBlock - 1], 1.0f);
  EXPECT_EQ(longOut[kBlock], -1.0f);
}

struct PassCase {
  const char* channelIO;
  int nIn, nOut;
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.channelIO; }

class PassThrough : public ::testing::TestWithParam<PassCase> {};

// Outputs below both counts copy the input of the same index; further
// outputs are silent, connected or not.
TEST_P(PassThrough, CopiesSharedChannelsAndSilencesTheRest) {
  const PassCase& c = GetParam();
  // The channel string sets how many inputs and outputs the plug-in has. "0-2" has no inputs, so
  // every output must be silent.
  FakePlug plug(0, c.channelIO);
  plug.SetBlockSize(kBlock);
  plug.SetInputChannelConnections(0, c.nIn, true);
  plug.SetOutputChannelConnections(0, c.nOut, true);
  std::vector<std::vector<float>> in(static_cast<size_t>(c.nIn)), out(static_cast<size_t>(c.nOut));
  std::vector<float*> inPtrs, outPtrs;
  for (int i = 0; i < c.nIn; ++i) {
    in[static_cast<size_t>(i)].assign(kBlock, static_cast<float>(i + 1));
    inPtrs.push_back(in[static_cast<size_t>(i)].data());
  }
  for (int i = 0; i < c.nOut; ++i) {
    out[static_cast<size_t>(i)].assign(kBlock, 99.0f);
    outPtrs.push_back(out[static_cast<size_t>(i)].data());
  }
  plug.AttachInputBuffers(0, c.nIn, inPtrs.data(), kBlock);
  plug.AttachOutputBuffers(0, c.nOut, outPtrs.data());
  plug.PassThroughBuffers(0.0f, kBlock);
  for (int i = 0; i < c.nOut; ++i) {
    const float expected = i < c.nIn ? static_cast<float>(i + 1) : 0.0f;
    for (float sample : out[static_cast<size_t>(i)]) EXPECT_EQ(sample, expected) << "output " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PassThrough,
                         ::testing::Values(PassCase{"6-2", 6, 2}, PassCase{"2-6", 2, 6}, PassCase{"2-2", 2, 2},
                                           PassCase{"0-2", 0, 2}));

// Double buffers are the plug-in's channels themselves: the host's memory is
// written in place, at full precision; an unconnected output takes no host
// buffer and works on its scratch; outputs beyond the inputs come out silent.
TEST(BridgingDoubles, OutputsAreTheHostsBuffersInPlace) {
  FakePlug plug(0, "2-4");
  plug.SetBlockSize(kBlock);
  plug.SetInputChannelConnections(0, 2, true);
  plug.SetOutputChannelConnections(0, 4, true);
  plug.SetOutputChannelConnections(1, 1, false);
  std::vector<double> hostIn[2], hostOut[3];
  double* inPtrs[2];
  double* outPtrs[3];
  for (int c = 0; c < 2; ++c) {
    for (int s = 0; s < kBlock; ++s) hostIn[c].push_back(0.1 * (c + 1) + s);  // no float holds these
    inPtrs[c] = hostIn[c].data();
  }
  const std::vector<double> silence(kBlock, 0.0);
  // Unary plus turns each capture-free lambda into a function pointer, so both fit in one
  // initializer list. Each pass resets the host outputs and attaches them again.
  for (auto call : {+[](FakePlug& p) { p.PassThroughBuffers(0.0, kBlock); },
                    +[](FakePlug& p) { p.ProcessBuffers(0.0, kBlock); }}) {
    for (int c = 0; c < 3; ++c) {
      hostOut[c].assign(kBlock, -1.0);
      outPtrs[c] = hostOut[c].data();
    }
    plug.AttachInputBuffers(0, 2, inPtrs, kBlock);
    // Output 1 is unconnected, so the three host buffers go to outputs 0, 2 and 3, and output 1
    // works on its scratch.
    plug.AttachOutputBuffers(0, 4, outPtrs);
    EXPECT_EQ(*plug.GetOutChannel(0)->mDest, outPtrs[0]);
    EXPECT_EQ(*plug.GetOutChannel(1)->mDest, plug.GetOutChannel(1)->mScratchBuf.Get());
    EXPECT_EQ(*plug.GetOutChannel(2)->mDest, outPtrs[1]);
    EXPECT_EQ(*plug.GetOutChannel(3)->mDest, outPtrs[2]);
    call(plug);
    EXPECT_EQ(hostOut[0], hostIn[0]);
    // Input 1 passes into output 1's scratch. Outputs 2 and 3 have no matching input and must come
    // out zero.
    EXPECT_EQ(plug.GetOutChannel(1)->mScratchBuf.Get()[kBlock - 1], hostIn[1][kBlock - 1]);
    EXPECT_EQ(hostOut[1], silence);
    EXPECT_EQ(hostOut[2], silence);
  }
}

TEST_F(Bridging, UnconnectedChannelsTakePartThroughScratch) {
  // Nothing connected: every slot is a scratch buffer, and pass-through
  // copies zeros without touching any host buffer.
  plug.SetInputChannelConnections(0, 6, false);
  plug.SetOutputChannelConnections(0, 6, false);
  plug.PassThroughBuffers(0.0f, kBlock);
  plug.ProcessBuffers(0.0, kBlock);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(hostOut[c][0], -1.0f);
}

TEST_F(Bridging, ZeroScratchBuffers) {
  plug.SetInputChannelConnections(0, 1, true);
  plug.AttachInputBuffers(0, 1, inPtrs, kBlock);
  // After zeroing, channel 0 must read 0 at sample 5 rather than the host's 5.
  plug.ZeroScratchBuffers();
  EXPECT_EQ(InSample(0, 5), 0.0);
}

TEST(BridgingBeforeBlockSize, NothingHappensWithoutScratch) {
  FakePlug plug;
  float sample = 1.0f;
  float* ptr = &sample;
  plug.SetInputChannelConnections(0, 1, true);
  plug.SetOutputChannelConnections(0, 1, true);
  // Without SetBlockSize there is no scratch, and neither call may write the shared sample, which
  // stays 1.0.
  plug.AttachInputBuffers(0, 1, &ptr, 1);
  plug.AttachOutputBuffers(0, 1, &ptr);
  plug.ProcessBuffers(0.0f, 1);
  plug.PassThroughBuffers(0.0f, 1);
  EXPECT_EQ(sample, 1.0f);
}
