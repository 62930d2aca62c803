// The audio thread measures while a reader resamples the histories and other
// threads reset, restore and capture. Run under ThreadSanitizer in CI.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <algorithm>
#include <cmath>
#include <thread>

#include "EngineTestSupport.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Housekeeper.h"

namespace {

TEST(Handover, MeasuringReadingResettingAndRestoringTogether) {
  MeterRig rig(48000, 2, 1, 2);
  rig.meter.SetTimeBase(false, true, false);
  std::atomic<bool> stop{false};
  std::atomic<int> inconsistent{0};

  std::thread audio([&] {
    std::vector<double> left(256), right(256);
    double* channels[2] = {left.data(), right.data()};
    int64_t n = 0;
    while (!stop.load()) {
      for (int i = 0; i < 256; ++i, ++n) left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = 0.3 * std::sin(0.06 * n);
      if (n % 48000 < 256) {
        rig.meter.InsertAtBeginningAfterLoopingToStart(960);
        rig.meter.ClearAfterJump();
      }
      rig.meter.ProcessBlock(channels, 0, 128);
      for (int i = 128; i < 256; ++i) rig.meter.SetInput(channels, i);
    }
  });
  std::thread reader([&] {
    std::vector<float> column(64);
    while (!stop.load()) {
      HistoryReader view(rig.meter);
      const int64_t length = view.Length10();
      if (length < 1 || view.Length100() < 1) ++inconsistent;
      // Resample the whole history into 64 columns, as the overview does.
      for (int c = 0; c < 64; ++c) column[static_cast<size_t>(c)] = view.Level(LevelHistory::kShortTerm, c * length / 64);
      view.Flag(FlagHistory::kWritten, length - 1);
    }
  });
  std::thread control([&] {
    for (int round = 0; round < 40; ++round) {
      rig.meter.ResetAllBuffers();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      MeasurementState saved = rig.meter.CaptureState();
      if (saved.momentary.size() != saved.writtenFlags.size()) ++inconsistent;
      rig.meter.RestoreState(saved);
      rig.meter.SetPause(round % 2 == 1);
      rig.meter.SetGateFactor(round % 3 == 0 ? 0.1 : 0.158);
    }
    rig.plug.SetSampleRate(44100);
    rig.meter.Prepare(44100, 2);
    stop = true;
  });
  control.join();
  audio.join();
  reader.join();
  EXPECT_EQ(inconsistent.load(), 0);
}

// The audio thread resets and pre-rolls on its own, taking spare storage and
// the pool's blocks, while another thread refills both as fast as it can
// and a reader reads: spares and blocks pass between the threads whole.
TEST(Handover, ResetsOnTheAudioThreadWhileSparesAreRefilled) {
  MeterRig rig(48000, 2, 1, 2);
  rig.meter.SetTimeBase(false, true, false);
  std::atomic<bool> stop{false};
  std::atomic<int> inconsistent{0};
  std::thread sweeper([&] {
    while (!stop.load()) rig.meter.ReleaseRetired();
  });
  std::thread reader([&] {
    while (!stop.load()) {
      HistoryReader view(rig.meter);
      if (view.Length10() < 1 || view.Length100() < 1) ++inconsistent;
      view.LevelMax(LevelHistory::kShortTerm, 0, view.Length10());
    }
  });
  std::vector<double> left(480), right(480);
  double* channels[2] = {left.data(), right.data()};
  for (int block = 0; block < 3000; ++block) {
    for (int i = 0; i < 480; ++i) left[size_t(i)] = right[size_t(i)] = 0.3 * std::sin(0.06 * (block * 480 + i));
    LoudnessMeter::RealtimeScope realtime;  // as the audio road runs
    if (block % 50 == 49) rig.meter.ResetOnAudioThread();
    if (block % 50 == 25) rig.meter.InsertAtBeginningAfterLoopingToStart(48000 * 3 + 480 * 7);
    rig.meter.ProcessBlock(channels, 0, 480);
  }
  stop = true;
  sweeper.join();
  reader.join();
  EXPECT_EQ(inconsistent.load(), 0);
}

// A restart in place leaves the pages of the measurement before it; the
// audio thread takes them up again as it writes (a pre-roll's front, the
// slots after the restart) while another thread gives up the rest and a
// reader reads: each page goes to one side only.
TEST(Handover, PagesOfARestartInPlaceTakenUpWhileTheRestIsGivenUp) {
  // Only the sweeper below refills: with the housekeeper refilling as fast
  // as the resets take, no reset would ever restart in place.
  const housekeeper::HoldBack onlyTheSweeperRefills;
  MeterRig rig(48000, 2, 1, 2);
  rig.meter.SetTimeBase(false, true, false);
  std::vector<double> left(480), right(480);
  double* channels[2] = {left.data(), right.data()};
  int64_t sample = 0;
  const auto blocks = [&](int count) {
    for (int block = 0; block < count; ++block, sample += 480) {
      for (int i = 0; i < 480; ++i) left[size_t(i)] = right[size_t(i)] = 0.3 * std::sin(0.06 * double(sample + i));
      const LoudnessMeter::RealtimeScope realtime;
      rig.meter.ProcessBlock(channels, 0, 480);
    }
  };
  const auto reset = [&] {
    const LoudnessMeter::RealtimeScope realtime;
    rig.meter.ResetOnAudioThread();
    rig.meter.SetPosition(0);
  };
  for (int round = 0; round < 4; ++round) {
    // The spares go to the first two resets; the third restarts in place.
    const int64_t misses = rig.meter.SpareStorageMisses();
    while (rig.meter.SpareStorageMisses() == misses) {
      blocks(400);  // 4 s: longer than a restart clears where it lies
      reset();
    }
    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0};
    std::thread sweeper([&] {
      while (!stop.load()) {
        rig.meter.ReleaseRetired();
        std::this_thread::yield();  // leaves the audio thread a core on a small machine
      }
    });
    std::thread reader([&] {
      while (!stop.load()) {
        HistoryReader view(rig.meter);
        if (view.Length10() < 1 || view.Length100() < 1) ++inconsistent;
        view.LevelMax(LevelHistory::kShortTerm, 0, view.Length10());
      }
    });
    blocks(100);
    {
      const LoudnessMeter::RealtimeScope realtime;
      rig.meter.InsertAtBeginningAfterLoopingToStart(48000 * 6);
      rig.meter.SetPosition(0);
    }
    blocks(700);  // over the front and on past the pages of the measurement before
    stop = true;
    sweeper.join();
    reader.join();
    EXPECT_EQ(inconsistent.load(), 0);
    rig.meter.ReleaseRetired();
  }
}

// Instances copying their states into each other while each measures and
// its view reads the whole history: a restore shortens or lengthens the
// history under a reader, which must keep reading defined values from the
// storage it started with.
TEST(Handover, StatesCopiedBetweenInstancesWhileTheirViewsRead) {
  constexpr int kInstances = 3;
  std::vector<std::unique_ptr<MeterRig>> rigs;
  for (int i = 0; i < kInstances; ++i) {
    rigs.push_back(std::make_unique<MeterRig>(48000, 2, 1, 2));
    rigs.back()->meter.SetTimeBase(false, true, false);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> undefined{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kInstances; ++i) {
    LoudnessMeter& meter = rigs[static_cast<size_t>(i)]->meter;
    threads.emplace_back([&meter, &stop, i] {
      std::vector<double> left(512), right(512);
      double* channels[2] = {left.data(), right.data()};
      for (int64_t n = 0; !stop.load(); n += 512) {
        for (int k = 0; k < 512; ++k) left[static_cast<size_t>(k)] = right[static_cast<size_t>(k)] = 0.1 * (i + 1) * std::sin(0.01 * static_cast<double>(n + k));
        meter.ProcessBlock(channels, 0, 512);
      }
    });
    threads.emplace_back([&meter, &stop, &undefined] {
      std::vector<int32_t> flags;
      while (!stop.load()) {
        HistoryReader view(meter);
        flags.resize(static_cast<size_t>(view.Length10()));
        view.CopyFlags(FlagHistory::kWritten, 0, view.Length10(), flags.data());
        for (int32_t f : flags)
          if (f < 0 || f > 2) ++undefined;
        if (view.FlagMax(FlagHistory::kWritten, 0, view.Length10()) > 2) ++undefined;
        if (!(view.LevelMax(LevelHistory::kShortTerm, 0, view.Length10()) <= 0.0f)) ++undefined;
      }
    });
  }
  for (int round = 0; round < 30; ++round) {
    LoudnessMeter& from = rigs[static_cast<size_t>(round % kInstances)]->meter;
    LoudnessMeter& to = rigs[static_cast<size_t>((round + 1) % kInstances)]->meter;
    MeasurementState state = from.CaptureState();
    if (round % 3 == 0) {  // a shorter history
      const size_t kept = state.shortTerm.size() / 4 + 1;
      for (auto* levels : {&state.momentary, &state.shortTerm, &state.truePeak}) levels->resize(kept);
      for (auto* flags : {&state.pauseFlags, &state.writtenFlags}) flags->resize(kept);
    }
    to.RestoreState(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(undefined.load(), 0);
}

// What is wrong with a capture of a steady signal measured from a reset
// with no jump, or nothing when it holds one moment's measurement: the
// integrated set it counted at that moment holds every 100 ms energy its
// histories hold, and every 10 ms slot but the last was written.
std::string MixIn(const MeasurementState& state) {
  const auto passing = std::count_if(state.momentaryEnergy.begin(), state.momentaryEnergy.end(),
                                     [](float e) { return GateSet::PassesAbsoluteGate(e); });
  const auto unwritten = std::count(state.writtenFlags.begin(), state.writtenFlags.end(), kSlotNeverWritten);
  const bool lastUnwritten = !state.writtenFlags.empty() && state.writtenFlags.back() == kSlotNeverWritten;
  if (static_cast<double>(passing) == state.integratedCount && unwritten <= (lastUnwritten ? 1 : 0)) return "";
  return std::to_string(state.writtenFlags.size()) + " slots, " + std::to_string(unwritten) +
         " unwritten; integrated count " + std::to_string(static_cast<int64_t>(state.integratedCount)) + " of " +
         std::to_string(passing) + " blocks";
}

// The audio thread measures a second at a time from a reset, a short
// measurement that a reset clears where it lies, while another thread
// captures the state over and over: each capture holds the measurement of
// one moment, all from before a reset or all from after it.
TEST(Handover, CapturesRacingResetsOfAShortMeasurementHoldOneMoment) {
  constexpr int kCaptures = 10000;
  constexpr int kBlock = 480;
  constexpr int kBlocksPerMeasurement = 100;
  MeterRig rig(48000, 2, 1, 2);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<double> left(kBlock), right(kBlock);
    double* channels[2] = {left.data(), right.data()};
    for (int i = 0; i < kBlock; ++i) left[size_t(i)] = right[size_t(i)] = 0.3 * std::sin(2.0 * M_PI * i / 48.0);
    while (!stop.load()) {
      LoudnessMeter::RealtimeScope realtime;  // as the audio road runs
      rig.meter.ResetOnAudioThread();
      rig.meter.SetPosition(0);
      for (int block = 0; block < kBlocksPerMeasurement && !stop.load(); ++block) rig.meter.ProcessBlock(channels, 0, kBlock);
    }
  });
  int mixed = 0;
  std::string firstMix;
  for (int capture = 0; capture < kCaptures; ++capture) {
    const std::string mix = MixIn(rig.meter.CaptureState());
    if (mix.empty()) continue;
    if (mixed++ == 0) firstMix = mix;
  }
  stop = true;
  audio.join();
  EXPECT_EQ(mixed, 0) << "of " << kCaptures << " captures; the first: " << firstMix;
}

// Every history a capture saves, as its view copies them now.
std::vector<double> CopiedHistories(const MeasurementSnapshot& snapshot) {
  const HistoryReader& reader = snapshot.Histories();
  std::vector<double> all;
  const auto levels = [&](LevelHistory which, int64_t n) {
    std::vector<float> values(static_cast<size_t>(n));
    reader.CopyLevels(which, 0, n, values.data());
    all.insert(all.end(), values.begin(), values.end());
  };
  const auto flags = [&](FlagHistory which, int64_t n) {
    std::vector<int32_t> values(static_cast<size_t>(n));
    reader.CopyFlags(which, 0, n, values.data());
    all.insert(all.end(), values.begin(), values.end());
  };
  for (LevelHistory which : {LevelHistory::kMomentary, LevelHistory::kShortTerm, LevelHistory::kTruePeak})
    levels(which, snapshot.Length10());
  levels(LevelHistory::kMomentaryEnergy, snapshot.Length100());
  levels(LevelHistory::kShortTermEnergy, snapshot.Length100());
  flags(FlagHistory::kPause, snapshot.Length10());
  flags(FlagHistory::kWritten, snapshot.Length10());
  flags(FlagHistory::kBlock, snapshot.Length100());
  return all;
}

struct EmptiedMeasurement {
  const char* name;
  int blocks;  // of 10 ms, from one reset to the next
};

void PrintTo(const EmptiedMeasurement& measurement, std::ostream* out) { *out << measurement.name; }

class CaptureWhileResetting : public ::testing::TestWithParam<EmptiedMeasurement> {};
constexpr int kLongMeasurement = 300;  // blocks: more slots than a reset clears where they lie

// With no spare left (nobody refills them), a reset while a capture copies
// empties the installed measurement in place: a short one (a second's
// slots, cleared where it lies when nobody copies it) or a long one. The
// new measurement goes on, a thread that frees gives up what the reset set
// aside, and the capture's view still copies what it copied at first.
TEST_P(CaptureWhileResetting, KeepsItsMoment) {
  const housekeeper::HoldBack nobodyRefills;
  MeterRig rig(48000, 2, 1, 2);
  std::vector<double> left(480), right(480);
  double* channels[2] = {left.data(), right.data()};
  for (int i = 0; i < 480; ++i) left[size_t(i)] = right[size_t(i)] = 0.3 * std::sin(2.0 * M_PI * i / 48.0);
  const auto measure = [&](int blocks) {
    const LoudnessMeter::RealtimeScope realtime;
    for (int block = 0; block < blocks; ++block) rig.meter.ProcessBlock(channels, 0, 480);
  };
  const auto reset = [&] {
    const LoudnessMeter::RealtimeScope realtime;
    rig.meter.ResetOnAudioThread();
    rig.meter.SetPosition(0);
  };
  const auto resetsUntilNoSpareIsLeft = [&] {
    const int64_t misses = rig.meter.SpareStorageMisses();
    while (rig.meter.SpareStorageMisses() == misses) {
      measure(kLongMeasurement);
      reset();
    }
  };
  resetsUntilNoSpareIsLeft();
  measure(GetParam().blocks);
  std::optional<MeasurementSnapshot> capture;
  {
    // Taken as real-time work takes it, the capture refills no spare: the
    // reset after it finds none, as when a refill fails or is under way.
    const LoudnessMeter::RealtimeScope noRefill;
    capture.emplace(rig.meter);
  }
  const std::vector<double> atFirst = CopiedHistories(*capture);
  const int64_t misses = rig.meter.SpareStorageMisses();
  reset();
  ASSERT_EQ(rig.meter.SpareStorageMisses(), misses + 1) << "emptied in place";
  measure(GetParam().blocks);
  rig.meter.ReleaseRetired();
  const std::vector<double> now = CopiedHistories(*capture);
  ASSERT_EQ(now.size(), atFirst.size());
  size_t changed = 0;
  for (size_t i = 0; i < now.size(); ++i) changed += now[i] != atFirst[i] ? 1 : 0;
  EXPECT_EQ(changed, 0u) << "of " << now.size() << " values copied";
}

INSTANTIATE_TEST_SUITE_P(Handover, CaptureWhileResetting,
                         ::testing::Values(EmptiedMeasurement{"Short", 100}, EmptiedMeasurement{"Long", kLongMeasurement}),
                         [](const ::testing::TestParamInfo<EmptiedMeasurement>& info) { return std::string(info.param.name); });

// With no audio thread running, a reset still takes effect at once.
TEST(Handover, ChangesApplyWhenTheHostIsNotRendering) {
  MeterRig rig(48000, 2, 1, 2);
  rig.Feed(SineSegments({Stereo(-20, 2)}, 48000), 0, 96000, 512);
  std::thread other([&] { rig.meter.ResetAllBuffers(); });
  other.join();
  EXPECT_EQ(rig.meter.HistoryLength10(), 1);
  EXPECT_EQ(rig.meter.Integrated(), -100.0);
}

}  // namespace
