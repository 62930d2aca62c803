#pragma once
// Finding and opening the interface font.

#include "QCAIRO/qcairo_handles.h"

// Opens the font file `name` from the resources folder of the bundle with
// this identifier, and makes that folder the process's current directory
// (process-wide: other instances and threads see it too). The file taken is
// the resources folder followed by the part of name from its last "/" on,
// so "resources/Lato.ttf" gives "<resources>/Lato.ttf"; a name without "/"
// is taken whole. Null when the bundle is unknown, its path does not fit
// 1024 bytes, or the file cannot be opened as a font.
qcairo_ft_font_ref qcairo_open_bundle_font(const char* bundleId, const char* name);
