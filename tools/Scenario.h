#pragma once
// A line-based script that drives one unit, so acceptance cases need no new
// C++. One command per line; '#' starts a comment; words are separated by
// blanks. Scopes are global, input or output (or 0, 1, 2).
//
//   open                              open the bundle's component
//   close
//   signal sine CHANNELS RATE SECONDS [HZ] [DBFS]
//   signal file PATH                  what the render call-back feeds
//   sample-rate RATE
//   stream-format SCOPE ELEMENT RATE CHANNELS [float|int16|int32|interleaved]
//   max-frames N
//   property ID SCOPE ELEMENT u32|f64 VALUE
//   render-callback                   install the call-back that feeds the signal
//   host-callbacks                    install the playing-transport call-backs
//   negotiate BLOCK                   formats, rate, maximum frames, call-backs, initialise
//   initialize | uninitialize | reset
//   parameter ID VALUE
//   render FRAMES BLOCK [fast] [outputs N]
//   save FILE | restore FILE          class-info state to or from a file
//   expect status CODE                status of the previous command
//   expect parameter ID VALUE [TOLERANCE]
//   expect output CHANNELS            last render: outputs below CHANNELS equal
//                                     the input, the others are silent
//
// A command the unit refuses must be followed by `expect status`; otherwise
// the script stops there with the refusal's message.

#include <iosfwd>
#include <string>

#include "tools/BundleLoader.h"

namespace qlmhost {

struct ScenarioResult {
  bool passed = false;
  int line = 0;           // line of the failure
  std::string message;
};

ScenarioResult RunScenario(std::istream& script, const LoadedBundle& bundle);

}  // namespace qlmhost
