#pragma once
// DisplayProperties: which stretch of the 10 ms loudness histories the
// history graph, its time labels and its overview strip show, and the
// two-byte handshake that tells those three controls when to redraw.
//
// It is an IControl only to receive the per-tick IsDirty call of the dirty
// scan; it draws nothing. Attach it right after the background, before the
// three history controls, so each scan updates it before they read it.
//
// Threads and hand-over. CalculateProperties runs once per sample on the
// render thread; IsDirty and the history controls' mouse handlers run on the
// main thread; the parameter reactions on whatever thread the host uses.
// Both CalculateProperties and IsDirty write the window and the visible
// range. Every field below is a single int or bool held in a relaxed atomic:
// each is a value on its own, read and written whole, and nothing relies on
// an order between fields beyond the request / acknowledge handshake (a
// stale read only shifts a redraw by one tick). The scroll is also changed
// relative to itself by both threads: those changes go through UpdateScroll.
// A tick after a reset recomputes the view as the render thread does; "now"
// is swapped in one exchange, so when both recompute at once each slot that
// arrived shifts an untracked scroll exactly once.

#include <atomic>
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"
#include <cstdint>

#include "WDL/IPlug/IControl.h"

class LoudnessMeter;
class TimeInfo;
class IPlugBase;

// Parameter indices this object reads.
constexpr int kDisplayWindowSizeParam = qlm::kWindowSize;
constexpr int kDisplayTrackingParam = qlm::kTracking;

// The history graph's width in design units: one recomputation per pixel.
constexpr double kHistoryGraphWidth = 475.0;

// Window length in 10 ms slots for a "Window Size" index (0 to 44); any other
// index gives `previous`.
int WindowSlotsForIndex(int index, int previous);
// The same from the parameter value (truncated toward zero).
int WindowSlotsForParamValue(double value, int previous);

// The recorded slots inside a window whose right edge (exclusive) is
// entriesNow - scroll: [first, first + count).
struct VisibleSlots {
  int first = 0;
  int count = 0;
};
VisibleSlots ComputeVisibleSlots(int entriesNow, int scroll, int window, int historySize);

// Samples between two recomputations for a window (0 before the first one).
int SamplesPerPixelFor(double sampleRate, int window);

class DisplayProperties : public IControl {
 public:
  // None of the pointers is owned; all must outlive this object.
  DisplayProperties(IPlugBase* plug, const LoudnessMeter* engine, const TimeInfo* timeline);
  ~DisplayProperties() override = default;

  // [audio thread] Once per processed sample, measured or not.
  void CalculateProperties();
  // [audio thread] The same for a run of samples.
  void CalculateProperties(int samples);

  // [main thread] Every timer tick: lets the engine free what it retired and
  // refill its growth's pool, recomputes the view, turns a pending reset
  // request into a scroll position, advances the handshake. Always true.
  bool IsDirty() override;
  // [main thread] Draws nothing.
  bool Draw(IGraphics*) override { return true; }

  // [main thread] What each history control's IsDirty returns.
  bool RedrawNow() const { return mRedrawAcknowledge.load(std::memory_order_relaxed); }
  // [any thread] Ask the three history controls to redraw at the next tick.
  void RequestRedraw() { mRedrawRequest.store(true, std::memory_order_relaxed); }
  // [any thread] The histories were replaced (a restore): the next tick
  // takes their extent as it stands, keeps the scroll, and redraws, also
  // when no sample is processed.
  void RequestResync() { mResyncRequest.store(true, std::memory_order_relaxed); }
  // [any thread] The histories were emptied (a reset): the next tick
  // recomputes the view as the audio road's next processed sample would,
  // also when no sample is processed.
  void RequestRecompute() { mRecomputeRequest.store(true, std::memory_order_relaxed); }

  // [main thread] Window and visible range from the current parameter and
  // fields (what both operations end with).
  void UpdateVisibleRange();

  // [any thread] Replaces the scroll with move(scroll) in one atomic step:
  // the audio thread shifts it as slots arrive while a mouse handler drags
  // it, and neither change may undo the other.
  template <class Move>
  void UpdateScroll(Move move) {
    int scroll = mScroll.load(std::memory_order_relaxed);
    while (!mScroll.compare_exchange_weak(scroll, move(scroll), std::memory_order_relaxed)) {
      // scroll now holds the value another thread stored: move from there
    }
  }

  // ---- fields (see the header comment on threads) ------------------------
  std::atomic<int> mCounter{1};             // [audio thread]
  std::atomic<int> mWindow{0};              // slots; from the Window Size table
  std::atomic<int> mFirstVisible{0};
  std::atomic<int> mVisibleCount{0};
  std::atomic<int> mHistorySize{0};         // [audio thread; main thread at a resync]
  std::atomic<int> mScroll{0};              // slots back from "now" to the right edge
  std::atomic<int> mEntriesNow{0};          // [audio thread; main thread at a resync]
  std::atomic<int> mSamplesPerPixel{100};   // [main thread]
  std::atomic<bool> mResetRequest{false};   // [set on the audio thread, cleared on the main thread]
  std::atomic<bool> mTracking{false};       // [audio thread]
  std::atomic<bool> mRedrawRequest{false};  // [any thread]
  std::atomic<bool> mResyncRequest{false};  // [set on any thread, cleared on the main thread]
  std::atomic<bool> mRecomputeRequest{false};  // [set on any thread, cleared on the main thread]
  std::atomic<bool> mRedrawAcknowledge{false};  // [main thread]

  const LoudnessMeter* Engine() const { return mEngine; }
  const TimeInfo* Timeline() const { return mTimeline; }

 private:
  void Recompute();
  void ReadTracking();
  int EntriesNowFromSources() const;
  int HistorySizeFromEngine() const;
  bool TimeCode() const;

  const LoudnessMeter* mEngine;
  const TimeInfo* mTimeline;
};
