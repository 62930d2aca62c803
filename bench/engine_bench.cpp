// Throughput of the loudness engine beside libebur128, both measuring
// momentary, short-term, integrated loudness, loudness range and true peak
// on the same in-memory 48 kHz signal in 512-frame blocks; and the memory a
// 24-hour measurement holds.

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_VectorUnit.h"
#include "WDL/IPlug/IPlugBase.h"
#include "tests/support/HostlessPlug.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSignalSeconds = 10;

// Gives the meters a plug-in object to attach to without a host; each benchmark builds its own on
// the stack, so no meter state carries over between benchmarks.
class BenchPlug : public HostlessPlug {
 public:
  BenchPlug()
      : HostlessPlug(0, "1-1 2-2 6-6", 0, "Bench", "Bench", "Bench", 0x10500, 1, 1, 0, false, true, false, kAPIAU) {}
};

// Programme-like material: tones and noise whose level moves every second.
struct Material {
  // The fixed seed makes the signal identical on every run. Each sample goes into both layouts, so
  // the engine (planar) and libebur128 (interleaved) measure exactly the same values.
  explicit Material(int channels) : planar(static_cast<size_t>(channels)) {
    const size_t frames = static_cast<size_t>(kRate) * kSignalSeconds;
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (auto& p : planar) p.resize(frames);
    interleaved.resize(frames * static_cast<size_t>(channels));
    for (size_t n = 0; n < frames; ++n) {
      // Integer division holds the level for 48000 frames, one second. In second s the gain is -30
      // + 20·sin(0.7·s) dB, so it stays between -50 and -10 dB. At s = 0 that is -30 dB, an
      // amplitude of about 0.032.
      const double level = std::pow(10.0, (-30.0 + 20.0 * std::sin(0.7 * static_cast<double>(n / 48000))) / 20.0);
      for (int ch = 0; ch < channels; ++ch) {
        // Each channel gets its own tone of 220 + 110·ch Hz: 220 Hz on channel 0 and 770 Hz on
        // channel 5.
        const double tone = std::sin(2.0 * M_PI * (220.0 + 110.0 * ch) * static_cast<double>(n) / kRate);
        const double v = level * (0.6 * tone + 0.2 * noise(random));
        planar[static_cast<size_t>(ch)][n] = v;
        interleaved[n * static_cast<size_t>(channels) + static_cast<size_t>(ch)] = v;
      }
    }
  }
  std::vector<std::vector<double>> planar;
  std::vector<double> interleaved;
};

// Builds each channel count's signal once, on its first request, and keeps it for every later
// benchmark. The returned reference stays valid after later insertions, because std::map never
// moves its nodes.
const Material& MaterialFor(int channels) {
  static std::map<int, Material> cache;
  auto it = cache.find(channels);
  if (it == cache.end()) it = cache.emplace(channels, Material(channels)).first;
  return it->second;
}

void Configure(LoudnessMeter& meter, int channels) {
  meter.Prepare(kRate, channels);
  // Six channels are weighted as 5.1 ITU; every other count is treated as stereo.
  meter.SetChannelConfiguration(channels, channels == 6 ? LoudnessMeter::kFiveOneItu : LoudnessMeter::kStereo);
  meter.SetTimeBase(false, false, false);
}

// blockPath selects ProcessBlock over the whole block; otherwise SetInput is called once per
// frame, as a scalar baseline. Each iteration measures the next 512 frames of the signal.
void RunEngine(benchmark::State& state, bool blockPath) {
  const int channels = static_cast<int>(state.range(0));
  const Material& m = MaterialFor(channels);
  BenchPlug plug;
  LoudnessMeter meter(&plug);
  Configure(meter, channels);
  const size_t frames = m.planar[0].size();
  size_t offset = 0;
  std::vector<double*> pointers(static_cast<size_t>(channels));
  for (auto _ : state) {
    for (int ch = 0; ch < channels; ++ch)
      pointers[static_cast<size_t>(ch)] = const_cast<double*>(m.planar[static_cast<size_t>(ch)].data() + offset);
    if (blockPath) {
      meter.ProcessBlock(pointers.data(), 0, kBlock);
    } else {
      for (int i = 0; i < kBlock; ++i) meter.SetInput(pointers.data(), i);
    }
    // Advances only while a whole block still fits after the current one, then wraps to 0. With
    // 480000 frames, the last block starts at 479232; the final 256 frames are never fed.
    offset = offset + 2 * kBlock <= frames ? offset + kBlock : 0;
  }
  // Reading Integrated keeps the processing observable, so the compiler cannot drop it as unused.
  benchmark::DoNotOptimize(meter.Integrated());
  // One item is one frame, so items_per_second is frames per second.
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_Engine(benchmark::State& state) { RunEngine(state, true); }

// Digital silence, as most tracks of a session give most of the time.
void BM_EngineOnSilence(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  BenchPlug plug;
  LoudnessMeter meter(&plug);
  Configure(meter, channels);
  std::vector<double> silence(kBlock, 0.0);
  // Every channel points at the same zero buffer, and the offset never moves.
  std::vector<double*> pointers(static_cast<size_t>(channels), silence.data());
  for (auto _ : state) meter.ProcessBlock(pointers.data(), 0, kBlock);
  benchmark::DoNotOptimize(meter.Integrated());
  state.SetItemsProcessed(state.iterations() * kBlock);
}
void BM_EngineScalarReference(benchmark::State& state) { RunEngine(state, false); }

void BM_Ebur128(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const Material& m = MaterialFor(channels);
  // Requests the same five measurements the engine makes, so both do comparable work.
  ebur128_state* st = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(kRate),
                                   EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA |
                                       EBUR128_MODE_TRUE_PEAK);
  if (channels == 6) {
    // For 5.1, the fourth channel is EBUR128_UNUSED, so libebur128 leaves it out of the loudness.
    const int map[6] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND,
                        EBUR128_RIGHT_SURROUND};
    for (unsigned ch = 0; ch < 6; ++ch) ebur128_set_channel(st, ch, map[ch]);
  }
  const size_t frames = m.planar[0].size();
  size_t offset = 0;
  for (auto _ : state) {
    // Interleaved data holds `channels` values per frame, hence the offset × channels start.
    ebur128_add_frames_double(st, m.interleaved.data() + offset * static_cast<size_t>(channels), kBlock);
    offset = offset + 2 * kBlock <= frames ? offset + kBlock : 0;
  }
  double global = 0.0;
  // Reading the global loudness once, after the loop, keeps the library's work observable.
  ebur128_loudness_global(st, &global);
  benchmark::DoNotOptimize(global);
  ebur128_destroy(&st);
  state.SetItemsProcessed(state.iterations() * kBlock);
}

// Both on the same blocks in alternation, so a busy machine slows both alike:
// the ratio counter is the engine's throughput over libebur128's.
void BM_SideBySide(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const int channels = static_cast<int>(state.range(0));
  const Material& m = MaterialFor(channels);
  BenchPlug plug;
  LoudnessMeter meter(&plug);
  Configure(meter, channels);
  ebur128_state* st = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(kRate),
                                   EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA |
                                       EBUR128_MODE_TRUE_PEAK);
  if (channels == 6) {
    const int map[6] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND,
                        EBUR128_RIGHT_SURROUND};
    for (unsigned ch = 0; ch < 6; ++ch) ebur128_set_channel(st, ch, map[ch]);
  }
  const size_t frames = m.planar[0].size();
  std::vector<double*> pointers(static_cast<size_t>(channels));
  // Only the two processing calls are timed; pointer setup and loop overhead count for neither
  // side.
  Clock::duration engineTime{}, referenceTime{};
  size_t offset = 0;
  int64_t blocks = 0;
  for (auto _ : state) {
    for (int ch = 0; ch < channels; ++ch)
      pointers[static_cast<size_t>(ch)] = const_cast<double*>(m.planar[static_cast<size_t>(ch)].data() + offset);
    const Clock::time_point t0 = Clock::now();
    meter.ProcessBlock(pointers.data(), 0, kBlock);
    const Clock::time_point t1 = Clock::now();
    ebur128_add_frames_double(st, m.interleaved.data() + offset * static_cast<size_t>(channels), kBlock);
    const Clock::time_point t2 = Clock::now();
    engineTime += t1 - t0;
    referenceTime += t2 - t1;
    ++blocks;
    offset = offset + 2 * kBlock <= frames ? offset + kBlock : 0;
  }
  ebur128_destroy(&st);
  const double framesDone = static_cast<double>(blocks) * kBlock;
  const double engineSeconds = std::chrono::duration<double>(engineTime).count();
  const double referenceSeconds = std::chrono::duration<double>(referenceTime).count();
  state.counters["engine_Mframes_per_s"] = framesDone / engineSeconds / 1e6;
  state.counters["ebur128_Mframes_per_s"] = framesDone / referenceSeconds / 1e6;
  // Reference time over engine time: if libebur128 took 3 s and the engine 1 s for the same
  // frames, the ratio is 3, and above 1 means the engine is faster.
  state.counters["ratio"] = referenceSeconds / engineSeconds;
}

// A whole day of measurement (mono at 8 kHz: the histories hold one slot per
// 10 ms whatever the rate), then the bytes the histories and gated sets hold.
void BM_Memory24Hours(benchmark::State& state) {
  // Iterations(1) below makes this loop run once.
  for (auto _ : state) {
    BenchPlug plug;
    LoudnessMeter meter(&plug);
    meter.Prepare(8000.0, 1);
    meter.SetChannelConfiguration(1, LoudnessMeter::kMono);
    meter.SetTimeBase(false, false, false);
    std::vector<double> block(8000);
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.1);
    // One second of noise from a fixed seed, fed again and again for each of the 86,400 seconds of
    // a day.
    for (double& v : block) v = noise(random);
    double* channels[1] = {block.data()};
    for (int second = 0; second < 24 * 3600; ++second) meter.ProcessBlock(channels, 0, 8000);
    // The counters are read after the whole day has been fed, so they show the storage at its full
    // size.
    state.counters["history_MB"] = static_cast<double>(meter.BytesAllocated()) / 1e6;
    state.counters["slots_10ms"] = static_cast<double>(meter.HistoryLength10());
  }
}

// Each Arg is the channel count, read back through state.range(0).
BENCHMARK(BM_Engine)->Arg(2)->Arg(6);
BENCHMARK(BM_EngineOnSilence)->Arg(2)->Arg(6);
BENCHMARK(BM_Ebur128)->Arg(2)->Arg(6);
// The per-frame path is measured for stereo only.
BENCHMARK(BM_EngineScalarReference)->Arg(2);
BENCHMARK(BM_SideBySide)->Arg(2)->Arg(6)->MinTime(2.0);
BENCHMARK(BM_Memory24Hours)->Iterations(1)->Unit(benchmark::kSecond);

// Prints the usual table and then the engine's throughput over libebur128's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Collects items_per_second for each benchmark so that Finalize can compare them after the
  // table.
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the medians are compared.
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      // With repetitions, only the median aggregate is kept; mean, stddev and other aggregates are
      // skipped.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      // A median run's benchmark_name carries the aggregate suffix, while run_name does not. The
      // median is therefore stored under the plain key, such as "BM_Engine/2", and replaces any
      // single run's value.
      if (median) name = run.run_name.str();
      const auto it = run.counters.find("items_per_second");
      // Without repetitions, the first run stored under a name is the one kept.
      if (it != run.counters.end() && (median || !mRates.count(name))) mRates[name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints only when both rates are positive. operator[] yields 0 for a benchmark that did not
  // run, so a filtered-out pair is skipped. At 30 and 10 Mframes/s the printed ratio is 3.00.
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* channels : {"2", "6"}) {
      const double ours = mRates["BM_Engine/" + std::string(channels)];
      const double theirs = mRates["BM_Ebur128/" + std::string(channels)];
      if (ours > 0 && theirs > 0) {
        std::printf("%s channels: engine %.1f Mframes/s, libebur128 %.1f Mframes/s, ratio %.2f\n", channels,
                    ours / 1e6, theirs / 1e6, ours / theirs);
      }
    }
  }

 private:
  std::map<std::string, double> mRates;
};

}  // namespace

// QLM_VECTOR_UNIT=portable (or avx2, avx512) runs the engine as a processor without
// the wider vector units would.
void ChooseVectorUnit() {
  const char* unit = std::getenv("QLM_VECTOR_UNIT");
  // With the variable unset, nothing is chosen and nothing is printed.
  if (!unit) return;
  const std::string name = unit;
  if (name == "portable") vector_unit::Use(vector_unit::Unit::kPortable);
  if (name == "avx2") vector_unit::Use(vector_unit::Unit::kAvx2);
  if (name == "avx512") vector_unit::Use(vector_unit::Unit::kAvx512);
  // The print reports the unit actually active after the request. An unrecognised name requests
  // nothing but still prints. Any unit other than the three named ones prints "avx512 with vnni".
  const vector_unit::Unit active = vector_unit::Active();
  std::printf("vector unit: %s\n", active == vector_unit::Unit::kPortable ? "portable"
                                   : active == vector_unit::Unit::kAvx2   ? "avx2"
                                   : active == vector_unit::Unit::kAvx512 ? "avx512"
                                                                          : "avx512 with vnni");
}

int main(int argc, char** argv) {
  // Runs before any benchmark, so every measurement uses the same vector unit.
  ChooseVectorUnit();
  // Consumes the library's own command-line flags, such as --benchmark_repetitions, before the
  // benchmarks run.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
