#pragma once
// Text drawn from a monospaced glyph strip: one frame per character from
// the space (32) up, each cw by ch pixels.  [main thread]

#include "WDL/IPlug/IGraphics.h"

// Draws text into r: the style's alignment places the first line (near,
// centre, far), vCenter centres one glyph height vertically, multiline wraps
// at the rectangle's width. Character c is frame c - 31 of the strip;
// characters the strip has no frame for leave their cell empty. x advances
// cw + offset per character. Nothing when fewer than one character fits.
void DrawBitmapedText(IGraphics* graphics, IBitmap* glyphs, IRECT* r, IText* style, const IChannelBlend* blend,
                      const char* text, bool vCenter, bool multiline, int cw, int ch, int offset);
