// The small part of a Windows-style API that the framework calls on macOS:
// INI settings files, cursors and font handles. On this platform the
// settings file is a plain text file, cursors are recorded (there is no
// window system to show them) and fonts are FreeType faces found through
// fontconfig.
#pragma once

#include <cstddef>

// ---- geometry shared with the bitmap kit ----------------------------------

struct RECT {
  int left;
  int top;
  int right;
  int bottom;
};

// ---- INI settings files ---------------------------------------------------
//
// A file is a list of lines: "[section]" headers, "key=value" entries and
// anything else (comments, blank lines), which is kept as it stands when the
// file is rewritten. Sections and keys compare without regard to case;
// surrounding blanks of sections, keys and values are ignored. A missing
// file or key reads as the default. Every call opens and closes the file, so
// several instances of the plug-in in one process (or several processes)
// see each other's writes; a write replaces the file in one rename.
// [main thread] (callers serialise access to one file themselves)

// Copies the value (or the default, "" when null) into out, truncated to
// outSize - 1 characters and always NUL-terminated when outSize > 0.
// Returns the number of characters copied, without the terminator.
int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* out, int outSize, const char* fileName);

// Sets key=value in section, creating the section and the file (not its
// folder) as needed. Returns false when an argument is null, a name holds a
// line break or "]" / "=" where it cannot be stored, or the file cannot be
// written.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName);

// The value read as a decimal integer (leading sign allowed, digits up to
// the first other character, 0 when there are none), saturated to the int
// range; the default when the key is missing.
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                         const char* fileName);

// ---- cursors --------------------------------------------------------------

enum SWELL_CursorId {
  IDC_ARROW = 32512,
  IDC_SIZENWSE = 32642,  // diagonal resize
  IDC_SIZEWE = 32644,    // left-right resize
  IDC_SIZENS = 32645,    // up-down resize
};

struct SWELL_Cursor;
typedef SWELL_Cursor* HCURSOR;

// The shared handle for a cursor shape; null for an id that names none.
HCURSOR SWELL_LoadCursor(int cursorId);
// Makes the cursor current. Null is ignored. [main thread]
void SWELL_SetCursor(HCURSOR cursor);
// The id of the cursor set last, 0 before any was set. For tests.
int SWELL_GetCursorIdForTesting();
// Forgets the last cursor. For tests.
void SWELL_ResetCursorForTesting();
// The id a handle stands for.
int SWELL_GetCursorId(HCURSOR cursor);

// ---- fonts ----------------------------------------------------------------

struct SWELL_Font;  // defined in swell_font.h for the bitmap kit's text
typedef SWELL_Font* HFONT;

enum {
  FW_NORMAL = 400,
  FW_BOLD = 700,
};

// Creates a font of the given cell height in pixels (a negative height asks
// for that em height instead). A face name holding "/" is a font file path;
// any other name is matched through fontconfig with the weight and italic
// flag. Escapement and orientation are in tenths of a degree and are stored
// but not applied. Returns null when no font file can be loaded.
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                 char italic, char underline, char strikeOut, char charSet,
                 char outPrecision, char clipPrecision, char quality,
                 char pitchAndFamily, const char* faceName);

// Frees a font made by CreateFont; null is ignored.
void DeleteFont(HFONT font);
