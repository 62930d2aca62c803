/*
 * Tests a HostSession driving a fake pass-through unit that is loaded once from FAKE_BUNDLE. Each
 * test gives the session a source, opens it on the bundle's component, negotiates a block size,
 * then renders with a call-back that checks each output block against the source. The checks cover
 * three things. Files must pass through unchanged by either dispatch path, and saved state must
 * carry a parameter between instances. Refusals must name their step, and the unit's saved state
 * must echo, per render call, what the transport call-backs told it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools/TestFiles.h"
#include "tools/BundleLoader.h"
#include "tools/HostSession.h"
#include "tools/SoundFile.h"

namespace {

using namespace qlmhost;

// The immediately invoked lambda runs only on the first call, so the bundle loads once per
// process. Every later call checks `loaded` again, so each test that uses a failed load fails too,
// and the first one shows the loader's error.
const LoadedBundle& FakeBundle()
{
  static LoadedBundle bundle;
  static bool loaded = [] {
    std::string error;
    const bool ok = LoadBundle(FAKE_BUNDLE, bundle, error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }();
  EXPECT_TRUE(loaded);
  return bundle;
}

TEST(LoadedBundle, ItsResourcesAreFoundByIdentifier)
{
  ASSERT_NE(FakeBundle().component, nullptr);
  // The lookup by identifier only works if loading registered the bundle with the system, so this
  // also checks that its resources directory can be resolved.
  CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR("com.quorvel.test.FakePassThrough"));
  ASSERT_NE(bundle, nullptr);
  CFURLRef resources = CFBundleCopyResourcesDirectoryURL(bundle);
  char path[1024];
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(resources, true, reinterpret_cast<UInt8*>(path), sizeof path));
  CFRelease(resources);
  EXPECT_EQ(access((std::string(path) + "/Lato.ttf").c_str(), R_OK), 0) << path;
}

// A ramp per channel, so a swapped or shifted channel shows.
std::string WriteRampFile(int channels, const char* name)
{
  const std::string path = TestFilePath(name);
  std::vector<std::vector<float>> data(size_t(channels), std::vector<float>(3000));
  std::vector<const float*> pointers;
  for (int c = 0; c < channels; ++c) {
    // Sample i of channel c is (i mod 200) * 0.004 - 0.4 + 0.01c. For example, i = 250, c = 1
    // gives 50 * 0.004 - 0.4 + 0.01 = -0.19, so each channel is offset from its neighbour.
    for (size_t i = 0; i < data[size_t(c)].size(); ++i) data[size_t(c)][i] = float((i % 200) * 0.004 - 0.4 + c * 0.01);
    pointers.push_back(data[size_t(c)].data());
  }
  SoundFileWriter writer;
  std::string error;
  EXPECT_TRUE(writer.Open(path, channels, 48000, error)) << error;
  writer.Write(pointers.data(), 3000);
  writer.Close();
  return path;
}

TEST(HostSession, RendersFilesThroughTheEntryAndFastDispatchAtAnyBlockSize)
{
  struct Row {
    int channels;
    UInt32 block;
    bool fast;
  };
  // None of 1, 64, 512, 4096 or 7 needs to divide the 3000 frames. A block of 7 leaves a last
  // block of 4 frames (3000 = 428 * 7 + 4), and 4096 covers the whole file in one short block.
  const Row rows[] = {{1, 1, false}, {2, 64, true}, {6, 512, false}, {2, 4096, true}, {6, 7, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.channels) + " channels, block " + std::to_string(row.block) +
                 (row.fast ? " fast" : " entry"));
    auto reader = std::make_unique<SoundFileReader>();
    std::string error;
    ASSERT_TRUE(reader->Open(WriteRampFile(row.channels, "ramp.wav"), error)) << error;
    FileSource source(std::move(reader));

    HostSession session;
    session.SetSource(&source);
    ASSERT_EQ(session.Open(FakeBundle().component), noErr);
    ASSERT_EQ(session.Negotiate(row.block), noErr) << session.LastError();

    size_t position = 0;
    size_t mismatches = 0;
    std::vector<float> expected;
    // `position` advances by each block's frame count, so the expected samples are read at the
    // same offset the session reached. Equality with the source length afterwards shows that no
    // block was dropped or repeated.
    auto compare = [&](const float* const* buffers, int channels, size_t frames) {
      expected.resize(frames);
      for (int c = 0; c < channels; ++c) {
        source.Read(c, position, frames, expected.data());
        // The comparison is exact, because a pass-through must return the very samples it was
        // given.
        for (size_t i = 0; i < frames; ++i) mismatches += buffers[c][i] != expected[i];
      }
      position += frames;
    };
    ASSERT_EQ(session.Render(source.Frames(), row.block, row.fast, row.channels, compare), noErr)
        << session.LastError();
    EXPECT_EQ(position, source.Frames());
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST(HostSession, StateSavedFromOneInstanceRestoresIntoAnother)
{
  SineSource sine(2, 48000, 0.1, 1000, -23);
  HostSession first, second;
  first.SetSource(&sine);
  ASSERT_EQ(first.Open(FakeBundle().component), noErr);
  ASSERT_EQ(first.SetParameter(0, 4.0f), noErr);
  CFPropertyListRef state = nullptr;
  ASSERT_EQ(first.GetState(state), noErr);
  ASSERT_EQ(second.Open(FakeBundle().component), noErr);
  ASSERT_EQ(second.SetState(state), noErr);
  // The test releases the state after handing it to the second instance, so it treats GetState's
  // result as owned by the caller.
  CFRelease(state);
  float value = 0;
  ASSERT_EQ(second.GetParameter(0, value), noErr);
  EXPECT_EQ(value, 4.0f);
}

TEST(HostSession, RefusalsCarryTheStepAndStatus)
{
  HostSession session;
  ASSERT_EQ(session.Open(FakeBundle().component), noErr);
  // A NaN rate must come back as an invalid property value, and LastError must name the step that
  // refused it.
  EXPECT_EQ(session.SetSampleRate(std::nan("")), kAudioUnitErr_InvalidPropertyValue);
  EXPECT_NE(session.LastError().find("sample rate"), std::string::npos);
  EXPECT_NE(session.Negotiate(512), noErr);  // no signal
  // This runs after the failed negotiation, with a block size of 0 and an empty call-back, and
  // Render must still report an error.
  EXPECT_NE(session.Render(10, 0, false, 2, {}), noErr);
}

// What the fake unit heard from the transport call-backs at each render call.
struct TransportReport {
  // Reports are copied byte for byte from the unit's data, so these nine doubles must match, in
  // order, the layout the fake unit writes.
  double frames, playing, changed, sample, beat, tempo, cycling, cycleStart, cycleEnd;
};

std::vector<TransportReport> TransportReports(HostSession& session)
{
  CFPropertyListRef state = nullptr;
  EXPECT_EQ(session.GetState(state), noErr);
  auto data = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("transport")));
  // The report count is the data length divided by 72 bytes; 504 bytes, for example, give 7
  // reports. The list holds every render call so far, not only the last one.
  std::vector<TransportReport> reports(size_t(CFDataGetLength(data)) / sizeof(TransportReport));
  std::memcpy(reports.data(), CFDataGetBytePtr(data), reports.size() * sizeof(TransportReport));
  CFRelease(state);
  return reports;
}

// Each step acts on the transport, renders, and lists what the unit is
// told at each block: a paused transport keeps its place, a stopped one
// goes back to 0, beats follow the tempo, a loop wraps at a block boundary
// cut at its end, and a change is reported once.
TEST(HostSession, TheUnitHearsTheTransportAsTheHostMovesIt)
{
  // At 120 per minute the beat moves 2 per second, so 1000 samples at 48000 Hz advance it by 1000
  // * 2 / 48000 ≈ 0.0417.
  constexpr double kRate = 48000, kBeatsPerSampleAt120 = 2.0 / kRate;
  struct Step {
    const char* name;
    std::function<void(HostSession&)> act;
    size_t frames;
    std::vector<TransportReport> expected;  // frames, playing, changed, sample, beat, tempo, cycling, loop in beats
  };
  // In the loop step, the 1000-to-2500 loop is given in samples but reported in beats; at 60 per
  // minute that is samples / 48000. The 4000 frames run 0–1000, 1000–2000 and 2000–2500 (cut at
  // the loop's end), then wrap to 1000–2000 and 2000–2500. That gives 1000 + 1000 + 500 + 1000 +
  // 500. In the stop step, cycling is off but the last loop bounds are still reported.
  const Step steps[] = {
      {"plays from 0", [](HostSession&) {}, 2000,
       {{1000, 1, 1, 0, 0, 120, 0, 0, 0}, {1000, 1, 0, 1000, 1000 * kBeatsPerSampleAt120, 120, 0, 0, 0}}},
      {"pause keeps the place", [](HostSession& s) { s.Pause(); }, 2000,
       {{1000, 0, 1, 2000, 2000 * kBeatsPerSampleAt120, 120, 0, 0, 0},
        {1000, 0, 0, 2000, 2000 * kBeatsPerSampleAt120, 120, 0, 0, 0}}},
      {"locate to a beat at 60 per minute", [](HostSession& s) { s.SetTempo(60), s.LocateToBeat(3), s.Play(); }, 1000,
       {{1000, 1, 1, 3 * kRate, 3, 60, 0, 0, 0}}},
      {"a loop wraps where it ends", [](HostSession& s) { s.Loop(1000, 2500), s.Locate(0); }, 4000,
       {{1000, 1, 1, 0, 0, 60, 1, 1000 / kRate, 2500 / kRate},
        {1000, 1, 0, 1000, 1000 / kRate, 60, 1, 1000 / kRate, 2500 / kRate},
        {500, 1, 0, 2000, 2000 / kRate, 60, 1, 1000 / kRate, 2500 / kRate},
        {1000, 1, 0, 1000, 1000 / kRate, 60, 1, 1000 / kRate, 2500 / kRate},
        {500, 1, 0, 2000, 2000 / kRate, 60, 1, 1000 / kRate, 2500 / kRate}}},
      {"stop goes back to 0", [](HostSession& s) { s.EndLoop(), s.Stop(); }, 1000,
       {{1000, 0, 1, 0, 0, 60, 0, 1000 / kRate, 2500 / kRate}}},
  };
  SineSource sine(2, kRate, 1, 1000, -23);
  HostSession session;
  session.SetSource(&sine);
  ASSERT_EQ(session.Open(FakeBundle().component), noErr);
  ASSERT_EQ(session.Negotiate(1000), noErr) << session.LastError();
  size_t seen = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act(session);
    // Reports accumulate across steps, so this step's reports begin at index `seen`.
    ASSERT_EQ(session.Render(step.frames, 1000, false, 2, {}), noErr) << session.LastError();
    const std::vector<TransportReport> reports = TransportReports(session);
    ASSERT_EQ(reports.size(), seen + step.expected.size());
    for (size_t i = 0; i < step.expected.size(); ++i) {
      const TransportReport& got = reports[seen + i];
      const TransportReport& want = step.expected[i];
      const double gotValues[] = {got.frames, got.playing, got.changed, got.sample, got.beat,
                                  got.tempo, got.cycling, got.cycleStart, got.cycleEnd};
      const double wantValues[] = {want.frames, want.playing, want.changed, want.sample, want.beat,
                                   want.tempo, want.cycling, want.cycleStart, want.cycleEnd};
      // The 1e-9 tolerance allows for the beat values being fractions computed in floating point.
      for (size_t v = 0; v < 9; ++v) EXPECT_NEAR(gotValues[v], wantValues[v], 1e-9) << "block " << i << " value " << v;
    }
    seen = reports.size();
  }
}

// Fed from the timeline, the unit gets the signal at the transport's place
// while it plays and silence while it stands; fed live, the signal runs on.
TEST(HostSession, TheTimelineFeedFollowsTheTransport)
{
  SineSource sine(1, 48000, 1, 1000, -6);
  HostSession session;
  session.SetSource(&sine);
  ASSERT_EQ(session.Open(FakeBundle().component), noErr);
  ASSERT_EQ(session.Negotiate(500), noErr) << session.LastError();
  std::vector<float> expected(500);
  size_t wrong = 0;
  size_t wantedFrom = 0;
  bool wantSilence = false;
  // With `wantSilence` set, every compared sample must be exactly 0; otherwise the sine is read
  // from `wantedFrom`, which must match where the feed placed the unit.
  auto compare = [&](const float* const* buffers, int, size_t frames) {
    if (wantSilence) std::fill(expected.begin(), expected.end(), 0.0f);
    else sine.Read(0, wantedFrom, frames, expected.data());
    for (size_t i = 0; i < frames; ++i) wrong += buffers[0][i] != expected[i];
  };
  session.SetFeed(Feed::Timeline);
  // The transport is playing from the start, so after this locate the first block must carry the
  // sine from frame 7000.
  session.Locate(7000);
  wantedFrom = 7000;
  ASSERT_EQ(session.Render(500, 500, false, 1, compare), noErr);
  // Once paused, the timeline feed supplies zeros even though the transport holds its place at
  // 7500.
  session.Pause();
  wantSilence = true;
  ASSERT_EQ(session.Render(500, 500, false, 1, compare), noErr);
  session.SetFeed(Feed::Live);  // the rendered frames so far: 1000
  wantSilence = false;
  wantedFrom = 1000;
  ASSERT_EQ(session.Render(500, 500, false, 1, compare), noErr);
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
