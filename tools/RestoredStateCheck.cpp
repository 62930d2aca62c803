#include "tools/RestoredStateCheck.h"

#include <cmath>

#include "tools/HostMessages.h"
#include "tools/Numbers.h"
#include "tools/StateFile.h"

namespace qlmhost {

UInt32 ParameterCount(AudioUnit unit)
{
  UInt32 size = 0;
  Boolean writable = 0;
  if (AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size,
                               &writable) != noErr)
    return 0;
  return size / sizeof(AudioUnitParameterID);
}

namespace {

constexpr double kSameRateTolerance = 1e-5;  // as the meter compares a restored rate

// Whether the unit now holds the measurement `stored` was read from.
bool UnitHolds(HostSession& session, const MeterReadings& stored)
{
  CFPropertyListRef state = nullptr;
  if (session.GetState(state) != noErr) return false;
  MeterReadings now;
  const bool decoded = DecodeMeterClassInfo(state, now);
  CFRelease(state);
  return decoded && SameMeasurement(stored, now);
}

void WarnDamaged(const std::string& path)
{
  Warn("the state in " + path +
       " holds values no measurement produces (it is damaged): the meter drops its measurement and keeps its "
       "settings");
}

// What the meter made of a restored state, asked of the unit: it went on
// from the measurement in it, or dropped one taken at another rate or one
// holding values no measurement produces (its settings stay), which is
// warned of, since the report then starts from nothing.
RestoredState ExamineRestoredState(HostSession& session, CFDictionaryRef state, const std::string& path,
                                   const SignalSource& source)
{
  RestoredState restored;
  restored.restored = true;
  MeterReadings readings;
  restored.isMeasurement = DecodeMeterClassInfo(state, readings);
  // The meter's state always holds a measurement: one whose parts do not lie
  // where the reader looks (an edited version, a spoiled count) is damaged,
  // and the meter kept only the settings.
  const bool meter = ParameterCount(session.Unit()) > UInt32(kLoudnessStandardParam);
  if (!restored.isMeasurement && meter) {
    restored.dropped = "damaged";
    WarnDamaged(path);
  }
  if (!restored.isMeasurement) return restored;
  restored.measuredSeconds = MeasuredSeconds(readings);
  const bool otherRate =
      readings.hasSampleRate && !(std::fabs(readings.sampleRate - source.SampleRate()) <= kSameRateTolerance);
  restored.continued = !otherRate && UnitHolds(session, readings);
  if (restored.continued) return restored;
  restored.dropped = otherRate ? "at another rate" : "damaged";
  if (otherRate)
    Warn("the state in " + path + " was measured at " + PlainText(readings.sampleRate) + " Hz and the input is " +
         PlainText(source.SampleRate()) + " Hz: the meter drops its measurement and keeps its settings");
  else
    WarnDamaged(path);
  return restored;
}

}  // namespace

int RestoreState(HostSession& session, const std::string& path, const SignalSource& source, RestoredState& restored)
{
  std::string error;
  CFDictionaryRef state = LoadStateFile(path, error);
  if (!state) return Failure(error, 2);
  const OSStatus status = session.SetState(state);
  if (status == noErr) restored = ExamineRestoredState(session, state, path, source);
  CFRelease(state);
  return status == noErr ? 0 : Failure(session.LastError());
}

}  // namespace qlmhost
