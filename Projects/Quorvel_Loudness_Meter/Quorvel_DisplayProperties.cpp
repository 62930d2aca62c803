#include "Projects/Quorvel_Loudness_Meter/Quorvel_DisplayProperties.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_TimeInfo.h"
#include "WDL/IPlug/IPlugBase.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

const IRECT kUnitRect(0, 0, 1, 1);

int SaturatedInt(double value) {
  if (!(value > std::numeric_limits<int>::min())) return std::isnan(value) ? 0 : std::numeric_limits<int>::min();
  if (value >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

int SaturatedInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

const IParam* ParamOf(IPlugBase* plug, int index) { return plug ? plug->GetParam(index) : nullptr; }

}  // namespace

int WindowSlotsForIndex(int index, int previous) {
  if (index == 0) return 500;
  if (index >= 1 && index <= 3) return index * 1000;
  if (index >= 4 && index <= 12) return index * 6000 - 18000;
  if (index >= 13 && index <= 22) return index * 30000 - 330000;
  if (index >= 23 && index <= 41) return index * 360000 - 7920000;
  if (index >= 42 && index <= 44) return index * 720000 - 23040000;
  return previous;
}

int WindowSlotsForParamValue(double value, int previous) {
  if (!(value > -1.0 && value < 45.0)) return previous;  // also NaN
  return WindowSlotsForIndex(static_cast<int>(value), previous);
}

VisibleSlots ComputeVisibleSlots(int entriesNow, int scroll, int window, int historySize) {
  // 64-bit so that a scroll near the int limits cannot overflow.
  const int64_t right = static_cast<int64_t>(entriesNow) - scroll;
  const int64_t left = right - window;
  const int64_t clampedLeft = std::max<int64_t>(left, 0);
  VisibleSlots slots;
  slots.first = static_cast<int>(std::min<int64_t>(clampedLeft, historySize));
  slots.count = static_cast<int>(
      std::min<int64_t>(static_cast<int64_t>(historySize) - slots.first, std::max<int64_t>(0, right - clampedLeft)));
  return slots;
}

int SamplesPerPixelFor(double sampleRate, int window) {
  if (window <= 0 || !(sampleRate > 0.0)) return 0;
  const double perPixel = std::trunc(sampleRate / (kHistoryGraphWidth / window));
  return SaturatedInt(std::trunc(perPixel / 100.0));
}

DisplayProperties::DisplayProperties(IPlugBase* plug, const LoudnessMeter* engine, const TimeInfo* timeline)
    : IControl(plug, kUnitRect, -1), mEngine(engine), mTimeline(timeline) {}

bool DisplayProperties::TimeCode() const { return mTimeline && mTimeline->mTimeCode.load(kRelaxed); }

int DisplayProperties::HistorySizeFromEngine() const { return mEngine ? SaturatedInt(mEngine->HistoryLength10()) : 0; }

int DisplayProperties::EntriesNowFromSources() const {
  if (!TimeCode()) return HistorySizeFromEngine();
  const double sampleRate = mPlug ? mPlug->GetSampleRate() : 0.0;
  const double samplesPerSlot = sampleRate / 100.0;
  if (!(samplesPerSlot > 0.0)) return 0;  // no rate yet: nothing recorded
  const int64_t position = std::max<int64_t>(mTimeline->mPosition.load(kRelaxed), 0);
  return SaturatedInt(std::trunc(static_cast<double>(position) / samplesPerSlot));
}

void DisplayProperties::UpdateVisibleRange() {
  const IParam* windowSize = ParamOf(mPlug, kDisplayWindowSizeParam);
  int window = mWindow.load(kRelaxed);
  if (windowSize) window = WindowSlotsForParamValue(windowSize->Value(), window);
  mWindow.store(window, kRelaxed);
  const VisibleSlots slots = ComputeVisibleSlots(mEntriesNow.load(kRelaxed), mScroll.load(kRelaxed), window,
                                                 mHistorySize.load(kRelaxed));
  mFirstVisible.store(slots.first, kRelaxed);
  mVisibleCount.store(slots.count, kRelaxed);
}

void DisplayProperties::Recompute() {
  mRedrawRequest.store(true, kRelaxed);
  const int entriesNow = EntriesNowFromSources();
  const int old = mEntriesNow.exchange(entriesNow, kRelaxed);
  mHistorySize.store(HistorySizeFromEngine(), kRelaxed);
  if (!mResetRequest.load(kRelaxed) && !mTracking.load(kRelaxed)) {
    // An untracked view keeps showing the same slots while new ones arrive.
    const int64_t arrived = static_cast<int64_t>(entriesNow) - old;
    UpdateScroll([arrived](int scroll) { return SaturatedInt(static_cast<int64_t>(scroll) + arrived); });
  }
  UpdateVisibleRange();
}

void DisplayProperties::ReadTracking() {
  const IParam* tracking = ParamOf(mPlug, kDisplayTrackingParam);
  mTracking.store(tracking && tracking->Bool(), kRelaxed);
}

void DisplayProperties::CalculateProperties() {
  ReadTracking();
  const int counter = mCounter.load(kRelaxed);
  if (counter == 1) {
    mCounter.store(2, kRelaxed);
    Recompute();
  } else if (counter >= mSamplesPerPixel.load(kRelaxed)) {
    mCounter.store(1, kRelaxed);
  } else {
    mCounter.store(counter + 1, kRelaxed);
  }
}

void DisplayProperties::CalculateProperties(int samples) {
  if (samples <= 0) return;
  ReadTracking();
  // A sample only steps the counter. The recompute a step may ask for reads
  // what does not change within the run, so doing it once, after the run,
  // leaves what doing it at each such step would.
  const int samplesPerPixel = mSamplesPerPixel.load(kRelaxed);
  int counter = mCounter.load(kRelaxed);
  bool recompute = false;
  for (int i = 0; i < samples; ++i) {
    if (counter == 1) {
      counter = 2;
      recompute = true;
    } else if (counter >= samplesPerPixel) {
      counter = 1;
    } else {
      ++counter;
    }
  }
  mCounter.store(counter, kRelaxed);
  if (recompute) Recompute();
}

bool DisplayProperties::IsDirty() {
  // The tick frees what the audio road retired and makes the memory of the
  // histories' growth ready, whoever renders.
  if (mEngine) mEngine->ReleaseRetired();
  SetRECT(kUnitRect);
  SetDrawRECT(kUnitRect);
  const int window = mWindow.load(kRelaxed);
  mSamplesPerPixel.store(SamplesPerPixelFor(mPlug ? mPlug->GetSampleRate() : 0.0, window), kRelaxed);
  if (mRecomputeRequest.exchange(false, kRelaxed)) {
    // Before the reset request is taken, as the render thread sees it.
    ReadTracking();
    Recompute();
  }
  if (mResetRequest.load(kRelaxed)) {
    mScroll.store(TimeCode() ? -(window / 10) : 0, kRelaxed);
    mResetRequest.store(false, kRelaxed);
  }
  if (mResyncRequest.exchange(false, kRelaxed)) {
    mEntriesNow.store(EntriesNowFromSources(), kRelaxed);
    mHistorySize.store(HistorySizeFromEngine(), kRelaxed);
    mRedrawRequest.store(true, kRelaxed);
  }
  // The request is taken and acknowledged in one step, so a request raised
  // while the acknowledge is up is not cleared with it: a window, zoom or
  // scroll change always shows at the next tick instead of waiting for the
  // audio's next recomputation (a pixel period: minutes in a day's window).
  mRedrawAcknowledge.store(mRedrawRequest.exchange(false, kRelaxed), kRelaxed);
  UpdateVisibleRange();
  return true;
}
