// Cursors as recorded state: there is no window system to show them, so
// the current shape is kept where tests can read it.
#include <atomic>

#include "standins/SWELL/swell.h"

struct SWELL_Cursor {
  int id;
};

namespace {

SWELL_Cursor g_arrow{IDC_ARROW};
SWELL_Cursor g_sizeNWSE{IDC_SIZENWSE};
SWELL_Cursor g_sizeWE{IDC_SIZEWE};
SWELL_Cursor g_sizeNS{IDC_SIZENS};

std::atomic<int> g_currentId{0};

}  // namespace

HCURSOR SWELL_LoadCursor(int cursorId) {
  switch (cursorId) {
    case IDC_ARROW: return &g_arrow;
    case IDC_SIZENWSE: return &g_sizeNWSE;
    case IDC_SIZEWE: return &g_sizeWE;
    case IDC_SIZENS: return &g_sizeNS;
    default: return nullptr;
  }
}

void SWELL_SetCursor(HCURSOR cursor) {
  if (cursor) g_currentId.store(cursor->id);
}

int SWELL_GetCursorId(HCURSOR cursor) { return cursor ? cursor->id : 0; }

int SWELL_GetCursorIdForTesting() { return g_currentId.load(); }

void SWELL_ResetCursorForTesting() { g_currentId.store(0); }
