/*
 * Builds the meter setup that the picture tests and the benchmark drive. SyntheticMeasurement
 * makes a history that is the same on every machine, and the HistoryWindow constructor hands it to
 * the engine as a restored state. It then recounts the distribution from the same levels and lays
 * the window out at the given scale. Play and PlayFrames push audio through
 * ProcessDoubleReplacing, while StillMeter reports the transport position that RunTransportFrom
 * armed and PlayFrames updates each block. DrawAll draws the whole window, and Tick draws only the
 * union of the dirty rectangles.
 */
#include "HistoryWindow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DisplayProperties.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplay.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplayControl.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Distribution.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Panels.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"
#include "WDL/IPlug/IGraphics.h"
#include "QCAIRO/qcairo_base.h"
#include "WDL/IPlug/IPlugGUIResize.h"
#include "tests/Projects/Quorvel_Loudness_Meter/MeterBundle.h"

namespace qlm::pictures {

namespace {

// Noise in [-1, 1) from a slot index, the same on every machine.
double Noise(uint64_t slot, uint64_t salt) {
  // Multiply and xor-shift steps mix the slot and the salt, so neighbouring slots and different
  // salts give unrelated values.
  uint64_t x = (slot + 1) * 0x9E3779B97F4A7C15ull ^ salt * 0xBF58476D1CE4E5B9ull;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 29;
  // The top 53 bits divided by 2^52 lie in [0, 2), so subtracting one gives [-1, 1).
  return double(x >> 11) / double(1ull << 52) - 1.0;
}

}  // namespace

MeasurementState SyntheticMeasurement(int64_t slots) {
  MeasurementState s;
  // Zero or negative lengths still give one slot, so every vector is non-empty.
  const size_t n = size_t(std::max<int64_t>(slots, 1));
  s.momentary.resize(n);
  s.shortTerm.resize(n);
  s.truePeak.resize(n);
  s.pauseFlags.resize(n);
  s.writtenFlags.assign(n, 1);
  // A period of 4500 slots of 10 ms each.
  const double swell = 2.0 * M_PI / 4500.0;  // 45 s
  // Three cycles over the whole history; the floor of 2 keeps the divisor non-zero for a one-slot
  // history.
  const double tide = 2.0 * M_PI / double(std::max<int64_t>(slots, 2));
  for (size_t i = 0; i < n; ++i) {
    const double base = -24.0 + 6.0 * std::sin(swell * double(i)) + 4.0 * std::sin(tide * double(i) * 3.0);
    s.shortTerm[i] = float(base + 0.8 * Noise(i, 1));
    s.momentary[i] = float(base + 3.0 * Noise(i, 2));
    // Indexing by i / 50 makes overs come in runs of 50 slots, with about 1.5% of runs over.
    const bool over = Noise(i / 50, 3) > 0.97;
    s.truePeak[i] = float(over ? -0.5 + 0.4 * Noise(i, 4) : base + 8.0 + Noise(i, 5));
    // Pauses come in runs of 700 slots, with about 5% of runs paused.
    s.pauseFlags[i] = Noise(i / 700, 6) > 0.9 ? 1 : 0;
  }
  // One energy value per 10 slots, rounded up: 6001 slots give 601.
  const size_t n100 = (n + 9) / 10;
  s.momentaryEnergy.assign(n100, 0.005f);
  s.shortTermEnergy.assign(n100, 0.005f);
  s.integrated = -23.5;
  s.loudnessRange = 7.0;
  return s;
}

StillMeter::StillMeter() : Quorvel_Loudness_Meter(MeterInstanceInfo()) {}

void StillMeter::GetTime(ITimeInfo* timeInfo) {
  *timeInfo = ITimeInfo();
  timeInfo->mTempo = 120.0;
  // A stopped transport reports only the tempo.
  if (!mTransportRunning) return;
  timeInfo->mTransportIsRunning = true;
  // At 120 bpm a quarter note lasts 0.5 s, or 24000 samples, so sample 48000 reports a position of
  // 2.0.
  timeInfo->mPPQPos = double(mTransportSample) / (60.0 / timeInfo->mTempo * HistoryWindow::kRate);
}

HistoryWindow::HistoryWindow(int64_t slots, double scale) : mMeter(std::make_unique<StillMeter>()) {
  {
    WDL_MutexLock lock(&mMeter->GetMutex());
    mMeter->SetSampleRate(kRate);
    mMeter->Reset();
    mMeter->OnParamReset();
  }
  Play(1);  // the first block's parameter pass, before the restore
  const MeasurementState measured = SyntheticMeasurement(slots);
  mMeter->GetEngine().RestoreState(measured);
  CountDistribution(measured);
  // Twenty blocks of 480 frames are 9600 frames, or 20 slots, after the restored history.
  Play(20);
  IPlugGUIResize* resize = mMeter->GetGUIResize();
  resize->SetGUIScaleRatio(scale);
  resize->SetWindowSize(ViewWindowSizeFor(true, true).width, kViewWindowHeight);
  resize->ResizeGraphics();
}

IGraphics& HistoryWindow::Graphics() const { return *mMeter->GetGUI(); }

void HistoryWindow::CountDistribution(const MeasurementState& measured) {
  DistributionDisplay* distribution = nullptr;
  for (int i = 0; i < Graphics().GetNControls(); ++i)
    if (auto* d = dynamic_cast<DistributionDisplay*>(Graphics().GetControl(i))) distribution = d;
  // Without a distribution control there is nothing to count.
  if (!distribution) return;
  // As the audio road counted the slots, and a restored state brings them.
  std::vector<double> bins(size_t(distribution->NumberOfBins()), 0.0);
  // The division is on integers: 1000 bins give 10 per dB.
  const double binsPerDb = double(distribution->NumberOfBins() / 100);
  for (float level : measured.shortTerm) {
    const int bin = qlm::DistributionBinOf(double(level), binsPerDb);
    // Levels whose bin falls outside the range are dropped.
    if (bin >= 0 && bin < int(bins.size())) bins[size_t(bin)] += 1.0;
  }
  for (size_t i = 0; i < bins.size(); ++i) distribution->SetBin(int(i), bins[i]);
}

void HistoryWindow::Restore(const MeasurementState& measured) {
  mMeter->GetEngine().RestoreState(measured);
  CountDistribution(measured);
  // The view takes the new lengths at the next tick, as after a restore of
  // the whole state, which no audio brings here.
  for (int i = 0; i < Graphics().GetNControls(); ++i)
    if (auto* view = dynamic_cast<DisplayProperties*>(Graphics().GetControl(i))) view->RequestResync();
}

void HistoryWindow::ChooseWindow(int windowIndex) { SetParameter(kWindowSize, windowIndex); }

void HistoryWindow::SetParameter(int paramIdx, double value) {
  IParam* param = mMeter->GetParam(paramIdx);
  const double normalized = param->GetNormalized(value);
  // Both the GUI and the plug are told, so the control and the meter hold the same value.
  Graphics().SetParameterFromPlug(paramIdx, normalized, true);
  mMeter->SetParameterFromGUI(paramIdx, normalized);
}

void HistoryWindow::DrawAll() {
  IRECT dirty;
  // The dirty scan runs as it would on a timer tick, but its rectangle is ignored and the whole
  // window is drawn.
  Graphics().IsDirty(&dirty);
  IRECT all(0, 0, Graphics().Width(), Graphics().Height());
  Graphics().Draw(&all);
}

void HistoryWindow::DrawAllAfresh() {
  mMeter->GetCairoBase()->draw_next_pass_afresh();
  DrawAll();
}

void HistoryWindow::Tick() {
  IRECT dirty;
  if (Graphics().IsDirty(&dirty)) Graphics().Draw(&dirty);
}

double HistoryWindow::SampleAt(long frame) const {
  const double tone = 0.1 * std::sin(2.0 * M_PI * 1000.0 * double(frame) / kRate);
  switch (mSignal) {
    case Signal::kTone:
      return tone;
    case Signal::kNoise:
      return 0.3 * Noise(uint64_t(frame), 7);
    case Signal::kProgramme: {
      // One slot is 480 frames at 48 kHz.
      const long slot = frame / (long(kRate) / 100);
      // Slots 240 to 299 of every 300 are silent.
      if (slot % 300 >= 240) return 0.0;  // a gap of 0.6 s every 3 s
      // The first 8 slots of every 700 carry an 11 kHz sine at 1.4, above full scale.
      if (slot % 700 < 8) return 1.4 * std::sin(2.0 * M_PI * 11000.0 * double(frame) / kRate);
      // A 7 s swell between 0.05 and 0.95.
      const double swell = 0.5 + 0.45 * std::sin(2.0 * M_PI * double(frame) / (7.0 * kRate));
      return swell * 0.4 * Noise(uint64_t(frame), 8);
    }
  }
  return tone;
}

void HistoryWindow::Play(int blocks) { PlayFrames(blocks * kBlock); }

void HistoryWindow::PlayFrames(int frames) {
  // Six input and six output channels are allocated; only the first two inputs are filled, and the
  // rest stay silent.
  std::vector<std::vector<double>> in(6, std::vector<double>(kBlock, 0.0)), out = in;
  std::vector<double*> inputs, outputs;
  for (auto& b : in) inputs.push_back(b.data());
  for (auto& b : out) outputs.push_back(b.data());
  while (frames > 0) {
    const int block = std::min(frames, kBlock);
    for (int i = 0; i < block; ++i) in[0][size_t(i)] = in[1][size_t(i)] = SampleAt(mFrame + i);
    // Set before each block, so GetTime during processing reports the block's start.
    mMeter->mTransportSample = mFrame;
    mMeter->ProcessDoubleReplacing(inputs.data(), outputs.data(), block);
    mFrame += block;
    frames -= block;
  }
}

void HistoryWindow::RunTransport() {
  // The measurement goes on from the end of the history, as after a restore
  // of a whole state, which carries the timeline's position.
  RunTransportFrom(mMeter->GetEngine().HistoryLength10());
}

void HistoryWindow::RunTransportFrom(int64_t slot) {
  // With the automatic reset off, starting the transport keeps the history.
  SetParameter(kAutoReset, 0.0);
  const int64_t samplesPerSlot = int64_t(kRate) / 100;
  // The timeline position is in samples: slot 6000 becomes sample 2880000.
  mMeter->GetTimeline().mPosition.store(slot * samplesPerSlot);
  mMeter->mTransportRunning = true;
}

IRECT HistoryWindow::HistoryRegion() const {
  IRECT graph, strip;
  for (int i = 0; i < Graphics().GetNControls(); ++i) {
    IControl* c = Graphics().GetControl(i);
    if (dynamic_cast<LoggerDisplay*>(c)) graph = *c->GetRECT();
    if (dynamic_cast<LoggerDisplayControl*>(c)) strip = *c->GetRECT();
  }
  // The rectangle spans from the graph's top to the strip's bottom, taking in the labels between
  // them, and is as wide as the wider of the two.
  return IRECT(std::min(graph.L, strip.L), graph.T, std::max(graph.R, strip.R), strip.B);
}

LICE_MemBitmap* CopyRegion(LICE_IBitmap* from, const IRECT& region) {
  // The caller owns the new bitmap.
  auto* copy = new LICE_MemBitmap(region.W(), region.H());
  LICE_Blit(copy, from, 0, 0, region.L, region.T, region.W(), region.H(), 1.0f, LICE_MODE_COPY);
  return copy;
}

}  // namespace qlm::pictures
