#pragma once
// A plug-in with no host behind it. What IPlugBase leaves to the API layer
// does nothing: the host hears of no change, the transport stands still at
// 120 bpm in 4/4, MIDI goes nowhere, and a resized graphics only renews the
// cairo surface over it (nothing without graphics and a link). Test plug-ins
// derive from it, keep their own identity through IPlugBase's constructor,
// and override only what they observe.

#include "WDL/IPlug/IPlugBase.h"

class HostlessPlug : public IPlugBase {
 public:
  using IPlugBase::IPlugBase;

  void BeginInformHostOfParamChange(int) override {}
  void InformHostOfParamChange(int, double) override {}
  void EndInformHostOfParamChange(int) override {}
  void InformHostOfProgramChange() override {}
  int GetSamplePos() override { return 0; }
  double GetTempo() override { return 120.0; }
  void GetTimeSig(int* numerator, int* denominator) override { *numerator = *denominator = 4; }
  void GetTime(ITimeInfo*) override {}
  void ResizeGraphics(int, int) override { ResizeCairoSurface(); }
  bool SendMidiMsg(IMidiMsg*) override { return false; }
};
