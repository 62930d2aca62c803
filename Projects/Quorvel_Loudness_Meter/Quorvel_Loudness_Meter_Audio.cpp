// The audio road: every sample from the host through the engine to the
// displays and back out, and the adaptation to the stream (Reset).

#include <algorithm>
#include <cmath>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"

using namespace qlm;

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
// Rates closer than this are the same rate (the saved state uses the same).
constexpr double kSameRateTolerance = 1e-5;

bool SameRate(double a, double b) { return std::fabs(a - b) <= kSameRateTolerance; }

}  // namespace

void Quorvel_Loudness_Meter::Reset() {
  WDL_MutexLock lock(&GetMutex());
  AdaptEngine();
}

void Quorvel_Loudness_Meter::AdaptEngine() {
  const double sampleRate = GetSampleRate();
  const double previousRate = mSampleRateAtReset.exchange(sampleRate, kRelaxed);
  mDeclaredChannels.store(NInChannels(), kRelaxed);
  // Slots counted at the old rate cannot take measurements at the new one:
  // the new rate and the emptied measurement arrive in one hand-over.
  const bool newRate = !SameRate(sampleRate, previousRate);
  PrepareEngine(sampleRate, newRate);
  MeterDisplays* displays = mDisplays.load(std::memory_order_acquire);
  if (displays && std::isfinite(sampleRate) && sampleRate >= 100.0)
    displays->SetDistributionRedrawDivider(static_cast<int>(sampleRate / 100.0));
  if (newRate) ResetMeasurementDisplays(true);
}

void Quorvel_Loudness_Meter::PrepareEngine(double sampleRate, bool newRate) {
  if (mPreparedRate.Fits(sampleRate, NInChannels(), newRate)) {
    mEngine.Install(mPreparedRate);
  } else {
    // The rate came another way (Reset, a rate property, activation), or
    // the stream changed again since: built here, in real-time work too,
    // rather than measure at a rate the samples do not come at.
    mEngine.Prepare(sampleRate, NInChannels(), newRate, &mTimeline);
  }
  // What the installed change replaced is freed where freeing is allowed.
  if (!LoudnessMeter::RealtimeScope::Active()) mPreparedRate = PreparedRateChange();
}

void Quorvel_Loudness_Meter::PrepareForStreamRate() {
  const double rate = GetSampleRate();
  const int channels = NInChannels();
  const bool newRate = !SameRate(rate, mSampleRateAtReset.load(kRelaxed));
  const bool behind = EngineBehindTheStream();
  {
    WDL_MutexLock lock(&GetMutex());
    if (behind && mPreparedRate.Fits(rate, channels, newRate)) return;  // the format of the other scope
  }
  // Built outside the instance lock: a render only tries it, and would
  // measure its block at the old rate while a build held it. Set back to the
  // engine's rate, there is nothing to install.
  PreparedRateChange built = behind ? mEngine.PrepareRate(rate, channels, newRate, &mTimeline) : PreparedRateChange();
  WDL_MutexLock lock(&GetMutex());
  std::swap(built, mPreparedRate);  // the one replaced is freed after the lock is released
}

void Quorvel_Loudness_Meter::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) {
  // What a reset or a restore in this block replaces is freed by another
  // thread, or by this one after the block.
  LoudnessMeter::RealtimeScope realtime;
  RunFirstBlockParameterPass();
  AdaptToStreamRate();
  RestartTrackingIfPending();
  mTimeline.GetTime(nFrames);

  // The transport's decisions (reset request, jump, pre-roll, start pulse)
  // act on the first samples of a block; once they are consumed, the rest
  // of the block runs through the engine's block path, which gives the
  // same readings and histories as sample by sample.

  // The engine reads every input it measures: a missing buffer measures nothing.
  double** measured = EveryInputPresent(inputs) ? inputs : nullptr;
  int s = 0;
  while (s < nFrames) {
    const int run = SteadyRunLength(nFrames - s);
    if (run > 0) {
      ProcessSteadyRun(measured, s, run);
      WriteOutputs(inputs, outputs, s, run);
      s += run;
    } else {
      ProcessOneSample(measured, s);
      WriteOutputs(inputs, outputs, s, 1);
      ++s;
    }
  }
}

bool Quorvel_Loudness_Meter::EveryInputPresent(double** inputs) const {
  if (!inputs) return false;
  for (int ch = 0; ch < NInChannels(); ++ch)
    if (!inputs[ch]) return false;
  return true;
}

void Quorvel_Loudness_Meter::ProcessOneSample(double** inputs, int sample) {
  CarryOutResetRequest();
  ClearAfterJump();
  mEngine.SetPosition(std::max<int64_t>(mTimeline.mPosition.load(kRelaxed), 0));
  PrependPreRoll();
  MeasureSample(inputs, sample);
  FeedDisplays(1);
  AdvanceTimeline();
}

int Quorvel_Loudness_Meter::SteadyRunLength(int remaining) const {
  const TimeInfo& t = mTimeline;
  if (t.mStartPulse.load(kRelaxed)) return 0;
  const bool advancing = t.mRunning.load(kRelaxed) || t.mContinuous.load(kRelaxed);
  if (advancing) {
    // The first advanced sample clears these; until then they act per sample.
    if (t.mJumped.load(kRelaxed) || t.mResetRequest.load(kRelaxed) || t.mJumpMark.load(kRelaxed)) return 0;
    if (t.mPosition.load(kRelaxed) < 0) return 0;  // measured at 0 while it climbs
  } else if (t.mJumped.load(kRelaxed) && t.mTimeCode.load(kRelaxed) && t.mPreRoll.load(kRelaxed) != 0) {
    return 0;  // a pre-roll is prepended even while the transport stands
  }
  if (!mDisplays.load(std::memory_order_acquire)) return remaining;
  // The displays see every 10 ms step: at most one per run.
  const int samplesPer10ms = std::max(static_cast<int>(mSampleRateAtReset.load(kRelaxed) / 100.0), 1);
  return std::min(remaining, samplesPer10ms);
}

void Quorvel_Loudness_Meter::ProcessSteadyRun(double** inputs, int first, int count) {
  const bool advancing = mTimeline.mRunning.load(kRelaxed) || mTimeline.mContinuous.load(kRelaxed);
  if (advancing && inputs) {
    mEngine.SetPosition(mTimeline.mPosition.load(kRelaxed));
    mEngine.ProcessBlock(inputs, first, count);
  }
  FeedDisplays(count);
  if (advancing) mTimeline.AdvanceSamples(count);
}

void Quorvel_Loudness_Meter::RunFirstBlockParameterPass() {
  if (!IsStarted()) {
    // The reactions run under the instance lock, which another thread may
    // hold for long: try once, and run the pass at a later block instead.
    if (!GetMutex().TryEnter()) return;
    // All derived state comes from the parameter values, with nothing reset.
    for (int i = 0; i < NParams(); ++i) OnParamChange(i);
    GetMutex().Leave();
  }
  mStarted.store(true, kRelaxed);
}

void Quorvel_Loudness_Meter::OnActivate(bool active) {
  WDL_MutexLock lock(&GetMutex());
  if (active && EngineBehindTheStream()) AdaptEngine();
}

bool Quorvel_Loudness_Meter::EngineBehindTheStream() const {
  const bool rateChanged = !SameRate(GetSampleRate(), mSampleRateAtReset.load(kRelaxed));
  const bool neverReset = mDeclaredChannels.load(kRelaxed) != NInChannels();
  return rateChanged || neverReset;
}

void Quorvel_Loudness_Meter::AdaptToStreamRate() {
  // A host may set the rate only through the stream format, without Reset:
  // the engine must still measure at the rate the samples come at.
  if (!EngineBehindTheStream()) return;
  // The instance lock may be held for long by another thread: try once, and
  // measure this block at the old rate if it is taken.
  if (!GetMutex().TryEnter()) return;
  AdaptEngine();
  GetMutex().Leave();
}

void Quorvel_Loudness_Meter::CarryOutResetRequest() {
  if (!mTimeline.mResetRequest.load(kRelaxed)) return;
  // A request waits while the transport stands.
  if (!mTimeline.TransportCountsAsRunning()) return;
  MeterDisplays* displays = mDisplays.load(std::memory_order_acquire);
  if (displays) displays->RequestHistoryViewReset();
  ResetMeasurementOnAudioThread();
}

void Quorvel_Loudness_Meter::ClearAfterJump() {
  TimeInfo& t = mTimeline;
  if (!t.mJumped.load(kRelaxed)) return;
  const bool elapsedRelocation = t.mElapsed.load(kRelaxed) && !t.mLooped.load(kRelaxed);
  if (!elapsedRelocation && !t.mTimeCode.load(kRelaxed)) return;
  if (!t.TransportCountsAsRunning()) return;
  // Momentary and short-term rebuild from silence at the new place.
  mEngine.ClearAfterJump();
}

void Quorvel_Loudness_Meter::PrependPreRoll() {
  TimeInfo& t = mTimeline;
  if (!t.mJumped.load(kRelaxed) || !t.mTimeCode.load(kRelaxed)) return;
  const int64_t preRoll = std::max<int64_t>(t.mPreRoll.exchange(0, kRelaxed), 0);
  mEngine.InsertAtBeginningAfterLoopingToStart(preRoll);
}

void Quorvel_Loudness_Meter::MeasureSample(double** inputs, int sample) {
  bool measures = false;
  if (mTimeline.TransportCountsAsRunning()) {
    if (mTimeline.mJumpMark.load(kRelaxed)) mEngine.RestartWarmUp();
    measures = true;
  } else {
    measures = mTimeline.mContinuous.load(kRelaxed);
  }
  if (measures && inputs) mEngine.SetInput(inputs, sample);
}

MeterReadings Quorvel_Loudness_Meter::ReadingsNow() const {
  MeterReadings readings;
  readings.momentary = mEngine.Momentary();
  readings.shortTerm = mEngine.ShortTerm();
  readings.integrated = mEngine.Integrated();
  readings.loudnessRange = mEngine.LoudnessRange();
  readings.truePeak = mEngine.TruePeak();
  return readings;
}

void Quorvel_Loudness_Meter::FeedDisplays(int samples) {
  MeterDisplays* displays = mDisplays.load(std::memory_order_acquire);
  if (!displays) return;
  displays->ShowReadings(ReadingsNow());
  displays->UpdateHistoryView(samples);
  displays->FeedDistribution(mEngine, samples);
  displays->SetWarmingUp(mEngine.BlockCounter() < LoudnessMeter::kWarmUpBlocks);
}

void Quorvel_Loudness_Meter::AdvanceTimeline() {
  if (mTimeline.TransportCountsAsRunning() || mTimeline.mContinuous.load(kRelaxed)) mTimeline.AdvanceOneSample();
}

void Quorvel_Loudness_Meter::WriteOutputs(double** inputs, double** outputs, int first, int count) {
  if (!outputs || GetAPI() == kAPISA) return;  // a standalone app writes its own outputs
  const int declared = std::min({mDeclaredChannels.load(kRelaxed), NOutChannels(), NInChannels()});
  const int configured = mConfiguredChannels.load(kRelaxed);
  for (int ch = 0; ch < declared; ++ch) {
    double* out = outputs[ch];
    if (!out) continue;
    const double* in = (inputs && ch < configured) ? inputs[ch] : nullptr;
    if (in == out) continue;  // processed in place: the input already is the output
    if (in) {
      std::copy_n(in + first, count, out + first);
    } else {
      std::fill_n(out + first, count, 0.0);
    }
  }
}
