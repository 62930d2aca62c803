#pragma once
// A unit's parameters as a host lists them for its user: each by the name
// the unit gives it, with the texts the unit shows for the values of a
// switch or a choice, or else the range of its number. A value typed in
// those terms is read back to the number the unit takes, or refused with
// what the parameter does take.

#include <string>
#include <vector>

#include "standins/AudioUnit/AudioUnit.h"

namespace qlmhost {

struct UnitParameter {
  AudioUnitParameterID id = 0;
  std::string name;
  AudioUnitParameterUnit unit = kAudioUnitParameterUnit_Generic;
  double minimum = 0, maximum = 0;
  std::vector<std::string> valueTexts;  // the text of the value minimum + i, when the unit names its values
};

// The parameters the unit lists, in its order; one without a name is left
// out, as nobody can name it.
std::vector<UnitParameter> ListParameters(AudioUnit unit);

// The parameter of that name, case ignored; null when there is none.
const UnitParameter* FindParameter(const std::vector<UnitParameter>& parameters, const std::string& name);

// The value a text stands for: one of the parameter's value texts (case
// ignored), or a number within its range, a whole one for an indexed
// parameter. False with a message saying what the parameter takes.
bool ParameterValue(const UnitParameter& parameter, const std::string& text, float& value, std::string& error);

// "Offset, Split Up, Zoom, ...": the names, for a message.
std::string ParameterNames(const std::vector<UnitParameter>& parameters);

}  // namespace qlmhost
