#pragma once
// A line-based script that drives one unit, so acceptance cases need no new
// C++. One command per line; '#' starts a comment; words are separated by
// blanks. Scopes are global, input or output (or 0, 1, 2). Numbers are
// whole words, in range: a negative count, a count too large for its field,
// a word that is not a number or a word the command does not know stops the
// script with the line. Relative paths are taken from the folder the program
// started in.
//
//   open                              open the bundle's component
//   close
//   signal sine CHANNELS RATE SECONDS [HZ] [DBFS]
//   signal steps CHANNELS RATE HZ DBFS:SECONDS...
//                                     a sine whose level steps, stretch by stretch
//   signal file PATH                  what the render call-back feeds
//   feed live | feed timeline         the signal by rendered frame (default), or at
//                                     the transport's place while it plays
//   sample-rate RATE
//   stream-format SCOPE ELEMENT RATE CHANNELS [float|int16|int32|interleaved]
//   max-frames N
//   property ID SCOPE ELEMENT u32|f64 VALUE
//   render-callback                   install the call-back that feeds the signal
//   host-callbacks                    install the transport call-backs
//   negotiate BLOCK                   formats, rate, maximum frames, call-backs, initialise
//   initialize | uninitialize | reset
//   parameter ID VALUE
//   render FRAMES BLOCK [fast] [outputs N]
//   play | pause | stop               stop also goes back to sample 0
//   locate SAMPLE | locate-beat BEAT
//   loop START END | loop off         loop a range of samples while playing
//   tempo BPM
//   save FILE | restore FILE          class-info state to or from a file
//   view open [SCALE]                 the unit's window, on a screen of that backing scale
//   view tick [N]                     fire the timers and draw, N times (1)
//   view picture FILE                 the window's screen image as PNG
//   view close
//   expect status CODE                status of the previous command
//   expect parameter ID VALUE [TOLERANCE]
//   expect output CHANNELS            last render: outputs below CHANNELS equal
//                                     the input, the others are silent
//   expect reading NAME VALUE [TOLERANCE]
//                                     the meter's measurement in its state: integrated,
//                                     range, momentary-max, short-term-max, true-peak-max
//                                     (tolerance 0.05)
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

// Relative paths in the script are taken from `folder`.
ScenarioResult RunScenario(std::istream& script, const LoadedBundle& bundle, const std::string& folder);

}  // namespace qlmhost
