#pragma once
// The meter's parameter indices, shared by the plug-in class and the
// interface objects that read or write those parameters.

namespace qlm {

enum EParams {
  kOffset = 0,
  kSplitUp,
  kZoom,
  kWindowSize,
  kShortTermHistogram,
  kMomentaryHistogram,
  kTruePeakHistogram,
  kTruePeakThreshold,
  kTracking,
  kIntegratedHistogram,
  kHistogramMode,
  kAutoReset,
  kPause,
  kChannelConfiguration,
  kSettings,
  kLoudnessStandard,
  kRelativeScale,
  kViewSelector,
  kShowDistribution,
  kShowHistogram,
  kNumDeclaredParams,
  // Three more are counted (hosts see them and the state stores them) but
  // never set up.
  kNumParams = kNumDeclaredParams + 3
};

}  // namespace qlm
