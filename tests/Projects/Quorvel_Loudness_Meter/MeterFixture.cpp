/*
 * Drives the plug-in without a host: ScriptedMeter is built from the meter's instance information,
 * Signal holds six zeroed channel buffers with sine and constant fills, and MeterTest sets
 * parameters, runs audio blocks and moves the scripted transport. Sample positions become quarter
 * notes by dividing by 32768, which kExactTempo makes exact at 48 kHz. Play cuts a duration into
 * blocks of kBlock frames and advances the host position only while the transport runs.
 */
#include "MeterFixture.h"

#include <cmath>

#include "MeterBundle.h"
#include "WDL/IPlug/IGraphics.h"

namespace {

constexpr int kChannels = 6;

}  // namespace

ScriptedMeter::ScriptedMeter() : Quorvel_Loudness_Meter(MeterInstanceInfo()) {}

// The pointers are taken once every buffer exists; resizing buffers afterwards would leave them
// dangling.
Signal::Signal(int frames) : buffers(kChannels, std::vector<double>(static_cast<size_t>(frames), 0.0)) {
  for (auto& b : buffers) pointers.push_back(b.data());
}

void Signal::Sine(int ch, double dbfs, double hz, double sampleRate, long startFrame) {
  const double amplitude = std::pow(10.0, dbfs / 20.0);
  auto& b = buffers[static_cast<size_t>(ch)];
  for (size_t i = 0; i < b.size(); ++i) {
    // Time counts from the absolute frame startFrame + i, so blocks filled one after another
    // continue the sine without a phase jump.
    const double t = static_cast<double>(startFrame + static_cast<long>(i)) / sampleRate;
    b[i] = amplitude * std::sin(2.0 * M_PI * hz * t);
  }
}

void Signal::Constant(int ch, double value) {
  for (double& v : buffers[static_cast<size_t>(ch)]) v = value;
}

MeterTest::MeterTest() : meter(std::make_unique<ScriptedMeter>()) {
  meter->transport.mTempo = kExactTempo;
  meter->transport.mPPQPos = 0.0;
  // The day clock always returns 45296 seconds (12:34:56), so readings tied to it are the same on
  // every run.
  meter->GetTimeline().SetDayClock([] { return 12 * 3600 + 34 * 60 + 56; });
}

void MeterTest::Open(double rate) {
  WDL_MutexLock lock(&meter->GetMutex());
  meter->SetSampleRate(rate);
  meter->Reset();
  meter->OnParamReset();
}

void MeterTest::SetValue(int paramIdx, double value) {
  IParam* param = meter->GetParam(paramIdx);
  // A control that makes the change holds the new value, as every control
  // bound to the same parameter then does.
  if (IGraphics* graphics = meter->GetGUI()) graphics->SetParameterFromPlug(paramIdx, param->GetNormalized(value), true);
  meter->SetParameterFromGUI(paramIdx, param->GetNormalized(value));
}

double MeterTest::Param(int paramIdx) const { return meter->GetParam(paramIdx)->Value(); }

void MeterTest::Block(Signal& in, int frames, long hostPosition, bool running) {
  // For example, 480 samples give 0.0146484375 quarter notes, which at kExactTempo convert back to
  // exactly 480 samples at 48 kHz.
  meter->transport.mPPQPos = static_cast<double>(hostPosition) / 32768.0;
  meter->transport.mTransportIsRunning = running;
  meter->ProcessDoubleReplacing(in.Channels(), out.Channels(), frames);
}

long MeterTest::Play(double seconds, long hostPosition, bool running, const Fill& fill) {
  Signal block(kBlock);
  const long frames = std::lround(seconds * meter->GetSampleRate());
  for (long done = 0; done < frames; done += kBlock) {
    fill(block, done);
    const int n = static_cast<int>(std::min<long>(kBlock, frames - done));
    Block(block, n, hostPosition, running);
    // A stopped transport reports the same position on every block.
    if (running) hostPosition += n;
  }
  return hostPosition;
}

void MeterTest::Start() {
  Signal none(1);
  Block(none, 0, 0, false);
}

void MeterTest::SetLoop(long startSamples, long endSamples) {
  meter->transport.mCycleStart = static_cast<double>(startSamples) / 32768.0;
  meter->transport.mCycleEnd = static_cast<double>(endSamples) / 32768.0;
}
