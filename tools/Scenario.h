#pragma once
// A line-based script that drives one unit, so acceptance cases need no new
// C++. One command per line; '#' starts a comment; words are separated by
// blanks. Scopes are global, input or output (or 0, 1, 2). Numbers are
// whole words, in range: a negative count, a count too large for its field,
// a word that is not a number or a word the command does not know stops the
// script with the line. Relative paths are taken from the folder the program
// started in.
//
//   open                              open the bundle's component (a window
//                                     still open on the unit before is closed)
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
//                                     BLOCK frames per call, 1 to 65536
//   play | pause | stop               stop also goes back to sample 0
//   locate SAMPLE | locate-beat BEAT
//   loop START END | loop off         loop a range of samples while playing
//   tempo BPM
//   save FILE | restore FILE          class-info state to or from a file
//   view open [SCALE]                 the unit's window, on a screen of that backing scale
//   view tick [N]                     fire the timers and draw, N times (1)
//   view picture FILE                 the window's screen image as PNG
//   view close
//
// A person's hand on the open window: each gesture goes through the window
// to the view as the window system delivers it. X and Y are the window's
// design units from its top left corner, at the interface scale the window
// has now (the view's width over the design width in the unit's state; the
// meter's 1050 before its window was first resized). By its own rule the
// view reports a point to its controls 2 of the window's units left of and 3
// above where it is.
//   view click X Y [right] [shift|ctrl|alt|cmd]...
//                                     press and release, keys held
//   view double-click X Y             two clicks, the second with a click count of 2
//   view drag X1 Y1 X2 Y2 [STEPS] [shift|ctrl|alt|cmd]...
//                                     press at 1, STEPS movements (10) to 2, release
//   view wheel X Y DELTA              a wheel step (the view truncates it)
//   view hover X Y                    movement without a button
//   view leave                        movement out of the view past its top left
//                                     corner: the view hears nothing of it
//   view menu [ITEM]                  answers the pop-up menu a gesture opened: the
//                                     item of that text, or none (the menu closes)
// A pop-up menu runs modally inside the press that opened it, and the press's
// release goes to the menu: the lines after the gesture answer it while it is
// open, and only `expect` lines and `view menu` may come before the answer.
//
//   expect status CODE                status of the previous command
//   expect parameter ID VALUE [TOLERANCE]
//   expect output CHANNELS            last render: outputs below CHANNELS equal
//                                     the input, the others are silent
//   expect reading NAME VALUE [TOLERANCE]
//                                     the meter's measurement in its state: integrated,
//                                     range, momentary-max, short-term-max, true-peak-max
//                                     (tolerance 0.05)
//   expect view-size W H              the view's size in the window's units (the
//                                     design size times the interface scale)
//   expect menu-open TEXT [| TEXT]... the open menu's items in order, their texts
//                                     separated by '|' (a separator reads '-')
//   expect view-like FILE [X1 Y1 X2 Y2]
//                                     the window's picture (or that area, in the units
//                                     of the gestures) is pixel for pixel as in FILE,
//                                     a picture the script wrote before
//   expect view-unlike FILE X1 Y1 X2 Y2
//                                     some pixel of the area differs from FILE
//   expect view-colour X1 Y1 X2 Y2 R G B
//                                     every pixel of the area is that opaque colour
// A picture check looks at what the window has drawn so far: `view tick`
// first draws what changed.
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
