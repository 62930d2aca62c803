#include "tools/FileEnd.h"

#include <algorithm>

#include "tools/MeterState.h"

namespace qlmhost {

namespace {

size_t SamplesPer10ms(double sampleRate) { return size_t(sampleRate / 10.0) / 10; }
size_t SamplesPer100ms(double sampleRate) { return size_t(sampleRate / 10.0); }

// The first sample at or after `frame` on which a 100 ms step falls.
size_t StepAtOrAfter(size_t frame, size_t per100) { return (frame + per100 - 1) / per100 * per100; }

// One frame of silence with the meter paused, the pause then put back as the user set it.
OSStatus RenderPausedFrame(HostSession& session, UInt32 blockSize, bool fastDispatch, int channels)
{
  float userPause = 0.0f;
  OSStatus status = session.GetParameter(kPauseParam, userPause);
  if (status == noErr) status = session.SetParameter(kPauseParam, 1.0f);
  if (status != noErr) return status;
  status = session.RenderSilence(1, blockSize, fastDispatch, channels);
  const OSStatus restored = session.SetParameter(kPauseParam, userPause);
  return status != noErr ? status : restored;
}

}  // namespace

size_t FramesClosingLastPeriod(size_t frames, double sampleRate)
{
  const size_t period = SamplesPer10ms(sampleRate);
  if (frames == 0 || period == 0) return 1;
  const size_t intoPeriod = (frames - 1) % period;  // of the last frame, after the sample that started its period
  return intoPeriod == 0 ? 0 : period - intoPeriod;
}

OSStatus RenderFileEnd(HostSession& session, size_t frames, double sampleRate, UInt32 blockSize, bool fastDispatch,
                       int channels, bool pausable)
{
  const size_t end = frames + FramesClosingLastPeriod(frames, sampleRate);
  const size_t per100 = SamplesPer100ms(sampleRate);
  size_t at = frames;
  while (at < end) {
    const bool mayClose = at == frames;  // the frame right after the file's last
    const size_t step = pausable && per100 > 0 ? StepAtOrAfter(mayClose ? at + 1 : at, per100) : end;
    const size_t plain = std::min(step, end) - at;
    if (plain > 0) {
      if (const OSStatus status = session.RenderSilence(plain, blockSize, fastDispatch, channels)) return status;
      at += plain;
    }
    if (at < end) {
      if (const OSStatus status = RenderPausedFrame(session, blockSize, fastDispatch, channels)) return status;
      ++at;
    }
  }
  return noErr;
}

}  // namespace qlmhost
