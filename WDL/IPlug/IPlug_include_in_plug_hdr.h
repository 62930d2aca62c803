#pragma once
// The two factory functions every plug-in provides to the API layer: the
// plug-in object for a component being opened, and the graphics object its
// constructor asks for.

class IGraphics;
class IPlugAU;
class IPlugBase;

// [any host thread] Builds one plug-in instance; instances are built one at
// a time (construction touches process-wide interface state).
IPlugAU* MakePlug();

// [main thread] The graphics object for `plug`, width by height design
// units, fps redraws a second (0: the default). It installs the plug-in's
// drawing context and its link to the graphics layer. Null while no
// graphics object can be made; the plug-in then runs without an interface.
IGraphics* MakeGraphics(IPlugBase* plug, int width, int height, int fps = 0);
