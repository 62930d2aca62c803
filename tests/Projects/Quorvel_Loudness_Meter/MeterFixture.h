#pragma once
// A meter with a scripted transport and a recording interface, and the
// signals the tests feed it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
#include "tests/support/HeadlessInterface.h"

// The interface seam, recording what the plug-in asks of it.
class RecordingDisplays : public qlm::MeterDisplays {
public:
  void ShowReadings(const qlm::MeterReadings& r) override { lastReadings = r; ++readingsShown; }
  void UpdateHistoryView(int samples) override { historyViewUpdates += samples; }
  void FeedDistribution(const LoudnessMeter&, int samples) override {
    ++distributionFeeds;
    distributionSamples += samples;
  }
  void SetWarmingUp(bool warmingUp) override { this->warmingUp = warmingUp; }
  void RequestHistoryViewReset() override { ++historyViewResets; }
  void ClearDistribution() override { ++distributionClears; }
  void ResetHeldMaxima() override { ++maximaResets; }
  void SetDistributionRedrawDivider(int samples) override { redrawDivider = samples; }
  void HandToControls(int paramIdx, double value) override { handed.emplace_back(paramIdx, value); }
  void ShowWindowSizeIndex(int index) override { windowSizeIndex = index; }
  void ScrollHistoryToNewest(bool timeCode) override { scrolls.push_back(timeCode); }
  void ShowSettingsPanel(bool show) override { settingsShown.push_back(show); }
  void ShowViewPanel(bool show) override { viewShown.push_back(show); }
  void MarkUnitLabelDirty() override { ++unitLabelMarks; }
  void RedrawScalesAndHistory() override { ++tails; }

  qlm::MeterReadings lastReadings;
  int readingsShown = 0;
  int historyViewUpdates = 0;
  int distributionFeeds = 0;
  int distributionSamples = 0;
  bool warmingUp = false;
  int historyViewResets = 0;
  int distributionClears = 0;
  int maximaResets = 0;
  int redrawDivider = -1;
  std::vector<std::pair<int, double>> handed;
  int windowSizeIndex = -1;
  std::vector<bool> scrolls;
  std::vector<bool> settingsShown;
  std::vector<bool> viewShown;
  int unitLabelMarks = 0;
  int tails = 0;
};

// The meter with the host side replaced: the transport comes from a script,
// parameter notices are recorded, the API can be changed.
class ScriptedMeter : public Quorvel_Loudness_Meter {
public:
  ScriptedMeter();

  void GetTime(ITimeInfo* timeInfo) override { *timeInfo = transport; }
  void InformHostOfParamChange(int paramIdx, double normalized) override {
    hostNotices.emplace_back(paramIdx, normalized);
  }
  EAPI GetAPI() override { return api; }

  ITimeInfo transport;
  std::vector<std::pair<int, double>> hostNotices;
  EAPI api = kAPIAU;
};

// Signals, one buffer per channel of the six the meter declares.
struct Signal {
  explicit Signal(int frames);
  // A sine at `dbfs` peak level on channel ch (others unchanged).
  void Sine(int ch, double dbfs, double hz, double sampleRate, long startFrame);
  void Constant(int ch, double value);
  double** Channels() { return pointers.data(); }

  std::vector<std::vector<double>> buffers;
  std::vector<double*> pointers;
};

class MeterTest : public ::testing::Test {
protected:
  static constexpr double kRate = 48000.0;
  // Tempo at which a quarter note is 2^15 samples at 48 kHz, so positions
  // survive the round trip through quarter notes exactly.
  static constexpr double kExactTempo = 60.0 * kRate / 32768.0;
  static constexpr int kBlock = 480;

  MeterTest();

  // The host's start-up: rate, Reset, initialise's parameter pass.
  void Open(double rate = kRate);
  // A control (or the host) sets a parameter to a plain value.
  void SetValue(int paramIdx, double value);
  double Param(int paramIdx) const;
  // Runs one block of `frames` samples with the transport at hostPosition
  // (samples) and the given running state. Outputs go to `out`.
  void Block(Signal& in, int frames, long hostPosition, bool running);
  using Fill = std::function<void(Signal& block, long firstFrame)>;
  // Runs `seconds` in blocks filled by `fill`, the transport moving on from
  // hostPosition while running. Returns the host position after it.
  long Play(double seconds, long hostPosition, bool running, const Fill& fill);
  // A zero-length block: the first-block parameter pass, nothing measured.
  void Start();
  void SetLoop(long startSamples, long endSamples);

  FreshInterfaceProcess freshProcess;  // the meter builds a whole interface
  std::unique_ptr<ScriptedMeter> meter;
  RecordingDisplays displays;
  Signal out{kBlock};
};
