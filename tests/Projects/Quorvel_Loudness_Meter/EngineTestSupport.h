#pragma once
// Shared pieces of the engine tests: a plug-in with a scripted transport, a
// meter rig that feeds generated signals, and the straightforward gating
// computation the engine's incremental one must agree with.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "WDL/IPlug/IPlugBase.h"
#include "tests/support/HostlessPlug.h"

class TransportPlug : public HostlessPlug {
 public:
  TransportPlug()
      : HostlessPlug(3, "1-1 2-2 6-6", 1, "Effect", "Product", "Maker", 0x10500, 0x516C6D31, 0x5172766C, 0, false,
                     true, false, kAPIAU) {}
  double GetTempo() override { return transport.mTempo; }
  void GetTime(ITimeInfo* info) override { *info = transport; }

  ITimeInfo transport;
};

// A multichannel signal: value of channel ch at sample n.
using Signal = std::function<double(int ch, int64_t n)>;

inline double DbToAmplitude(double db) { return std::pow(10.0, db / 20.0); }

// A piece of a test signal: a sine at `dbfs` peak on the channels whose
// level is not NaN, for `seconds`.
struct Segment {
  std::vector<double> dbfs;  // per channel; NaN = silent
  double seconds;
};

inline Segment Stereo(double dbfs, double seconds) { return {{dbfs, dbfs}, seconds}; }

inline Signal SineSegments(std::vector<Segment> segments, double fs, double hz = 1000.0) {
  std::vector<int64_t> ends;
  int64_t end = 0;
  for (const Segment& s : segments) ends.push_back(end += static_cast<int64_t>(std::llround(s.seconds * fs)));
  return [segments, ends, fs, hz](int ch, int64_t n) {
    size_t i = 0;
    while (i < ends.size() && n >= ends[i]) ++i;
    if (i == ends.size()) return 0.0;
    const std::vector<double>& levels = segments[i].dbfs;
    if (ch >= static_cast<int>(levels.size()) || std::isnan(levels[static_cast<size_t>(ch)])) return 0.0;
    return DbToAmplitude(levels[static_cast<size_t>(ch)]) * std::sin(2.0 * M_PI * hz * static_cast<double>(n) / fs);
  };
}

inline int64_t SegmentsLength(const std::vector<Segment>& segments, double fs) {
  int64_t total = 0;
  for (const Segment& s : segments) total += static_cast<int64_t>(std::llround(s.seconds * fs));
  return total;
}

// One engine on a fake plug-in, set up like the plug-in does after its
// parameter pass, in the Continuous time base by default.
class MeterRig {
 public:
  MeterRig(double fs, int channels, int configuration, int measured)
      : fs(fs), channels(channels), meter(&plug), buffers(static_cast<size_t>(channels)) {
    plug.SetSampleRate(fs);
    meter.Prepare(fs, channels);
    meter.SetChannelConfiguration(measured, configuration);
    meter.SetTimeBase(false, false, false);
    meter.SetGateFactor(0.1);
  }

  // Feeds `count` samples of the signal starting at its sample `start`, in
  // blocks of `block` through the block path (or per sample through SetInput
  // when block is 0). `afterStep` runs after every sample that ran a 100 ms step.
  void Feed(const Signal& signal, int64_t start, int64_t count, int block,
            const std::function<void()>& afterStep = nullptr) {
    const int chunk = block > 0 ? block : 1;
    for (auto& b : buffers) b.assign(static_cast<size_t>(chunk), 0.0);
    std::vector<double*> pointers;
    for (auto& b : buffers) pointers.push_back(b.data());
    for (int64_t done = 0; done < count;) {
      const int n = static_cast<int>(std::min<int64_t>(chunk, count - done));
      for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i) buffers[static_cast<size_t>(ch)][static_cast<size_t>(i)] = signal(ch, start + done + i);
      if (block > 0 && !afterStep) {
        meter.ProcessBlock(pointers.data(), 0, n);
      } else {
        for (int i = 0; i < n; ++i) {
          const int before = meter.BlockCounter();
          if (block > 0) {
            meter.ProcessBlock(pointers.data(), i, 1);
          } else {
            meter.SetInput(pointers.data(), i);
          }
          if (afterStep && meter.BlockCounter() != before) afterStep();
        }
      }
      done += n;
    }
  }

  double fs;
  int channels;
  TransportPlug plug;
  LoudnessMeter meter;
  std::vector<std::vector<double>> buffers;
};

// BS.1770-4 integrated loudness of the held block energies (float as
// stored, or double), computed plainly in double precision.
template <class Energy>
double ReferenceIntegrated(const std::vector<Energy>& energies, double gateFactor) {
  double sum = 0.0;
  int count = 0;
  for (double e : energies)
    if (e > 1e-7) {
      sum += e;
      ++count;
    }
  if (count == 0) return -100.0;
  const double threshold = sum / count * gateFactor;
  double gated = 0.0;
  int gatedCount = 0;
  for (double e : energies)
    if (e > 1e-7 && e > threshold) {
      gated += e;
      ++gatedCount;
    }
  return 10.0 * std::log10(gated / gatedCount);
}

// EBU Tech 3342 loudness range of the held short-term energies.
template <class Energy>
double ReferenceRange(const std::vector<Energy>& energies) {
  std::vector<double> kept;
  double sum = 0.0;
  for (double e : energies)
    if (e > 1e-7) {
      kept.push_back(e);
      sum += e;
    }
  if (kept.empty()) return 0.0;
  const double threshold = sum / static_cast<double>(kept.size()) * 0.01;
  std::vector<double> gated;
  for (double e : kept)
    if (e > threshold) gated.push_back(e);
  std::sort(gated.begin(), gated.end());
  const size_t k = gated.size();
  const double low = gated[static_cast<size_t>(static_cast<double>(k) * 0.1)];
  const double high = gated[static_cast<size_t>(static_cast<double>(k) * 0.95)];
  return 10.0 * std::log10(high / low);
}
