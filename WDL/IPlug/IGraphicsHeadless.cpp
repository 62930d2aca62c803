/*
 * Stands in for a window system: every call is counted or recorded for a test to read, and menus,
 * text entries and message boxes are answered from values the test set beforehand. Queued answers
 * are used in order, each once. A text entry is recorded first and then ended at once through
 * EndTextEntry if an answer is queued. EndTextEntry hands the text to SetFromStringAfterPrompt
 * when the entry has a parameter, otherwise to the control. Bitmaps come only from the resource
 * folder the test named.
 */
#include "WDL/IPlug/IGraphicsHeadless.h"

#include "WDL/IPlug/IControl.h"
#include "WDL/IPlug/IPopupMenu.h"

IGraphicsHeadless::IGraphicsHeadless(IPlugBase* plug, int width, int height, int fps)
    : IGraphics(plug, width, height, fps) {}

// Each call is counted. The rectangle is kept only when one is passed, and the result is whatever
// the test set (true unless changed).
bool IGraphicsHeadless::DrawScreen(IRECT* r) {
  ++mDrawScreenCount;
  if (r) mLastDrawScreenRect = *r;
  return mDrawScreenResult;
}

void IGraphicsHeadless::Resize(int w, int h) {
  // An unchanged size returns before counting, so ResizeCount counts only real size changes.
  if (w == Width() && h == Height()) return;
  ++mResizeCount;
  IGraphics::Resize(w, h);
}

int IGraphicsHeadless::ShowMessageBox(const char*, const char*, int) {
  ++mMessageBoxCount;
  return mMessageBoxAnswer;
}

IPopupMenu* IGraphicsHeadless::CreateIPopupMenu(IPopupMenu* menu, IRECT* r) {
  // As the real window does, the control that opened the menu loses the
  // mouse, because the menu's own event loop eats the button-up.
  ReleaseMouseCapture();
  if (!menu) return nullptr;
  // The menu is recorded before any answer is looked at, so ShownMenus lists every menu opened,
  // chosen or not.
  ShownMenu shown;
  if (r) shown.mRect = *r;
  for (int i = 0; i < menu->GetNItems(); ++i) {
    shown.mItems.push_back(menu->GetDisplayText(i).Get());
    shown.mFlags.push_back(menu->GetItem(i)->GetFlags());
  }
  mShownMenus.push_back(shown);

  if (mMenuAnswers.empty()) return nullptr;
  const MenuAnswer answer = mMenuAnswers.front();
  mMenuAnswers.pop_front();
  const IPopupMenuItem* item = menu->GetItem(answer.mItem);
  // With no item at the answer's index nothing is chosen, and the queued answer is still used up.
  if (!item) return nullptr;
  IPopupMenu* submenu = item->GetSubmenu();
  // Example: QueueMenuAnswer(2, 1) returns the submenu with index 1 chosen when item 2 opens a
  // submenu; otherwise the 1 is ignored and the menu itself returns with index 2 chosen.
  if (!submenu) {
    menu->SetChosenItemIdx(answer.mItem);
    return menu;
  }
  if (!submenu->GetItem(answer.mSubmenuItem)) return nullptr;
  submenu->SetChosenItemIdx(answer.mSubmenuItem);
  return submenu;
}

void IGraphicsHeadless::CreateTextEntry(IControl* control, IText*, IRECT* r, const char* str, IParam* param) {
  ShownTextEntry shown;
  shown.mControl = control;
  shown.mParam = param;
  if (r) shown.mRect = *r;
  shown.mText = str ? str : "";
  mShownTextEntries.push_back(shown);
  // With no queued answer the entry stays recorded and open until the test calls EndTextEntry.
  if (mTextEntryAnswers.empty()) return;
  const std::string answer = mTextEntryAnswers.front();
  mTextEntryAnswers.pop_front();
  EndTextEntry(answer.c_str());
}

void IGraphicsHeadless::EndTextEntry(const char* text) {
  if (mShownTextEntries.empty()) return;
  // Entries are never removed, so this always acts on the most recent one.
  const ShownTextEntry& entry = mShownTextEntries.back();
  // A parameter wins over the control: the control's own TextFromTextEntry runs only for entries
  // without one.
  if (entry.mParam)
    SetFromStringAfterPrompt(entry.mControl, entry.mParam, text);
  else if (entry.mControl)
    entry.mControl->TextFromTextEntry(text);
}

void IGraphicsHeadless::PromptForFile(WDL_String* fileName, EFileAction, WDL_String*, const char*) {
  // No file is ever chosen: the name is emptied and the folder left as it was.
  if (fileName) fileName->Set("");
}

bool IGraphicsHeadless::OpenURL(const char*, const char*, const char*, const char*) { return false; }

void* IGraphicsHeadless::OpenWindow(void*) {
  // GetWindow returns this object only while open, so this object is the window handle returned.
  mWindowOpen = true;
  UpdateTooltips();
  return GetWindow();
}

bool IGraphicsHeadless::GetTextFromClipboard(WDL_String* text) {
  text->Set(mClipboard.c_str());
  // The text is set even when the clipboard is empty; the result tells whether there was any.
  return !mClipboard.empty();
}

LICE_IBitmap* IGraphicsHeadless::OSLoadBitmap(int, const char* fileName) {
  // Example: "img/knob.png" with resource path "/res" loads "/res/knob.png"; with no resource path
  // nothing is loaded.
  if (!fileName || mResourcePath.empty()) return nullptr;
  std::string name(fileName);
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const std::string path = mResourcePath + "/" + name;
  return LICE_LoadPNG(path.c_str());
}

bool IGraphicsHeadless::WriteBackBufferPNG(const char* path) const {
  const LICE_SysBitmap* backBuffer = GetDrawBitmap();
  return backBuffer && path && LICE_WritePNG(path, backBuffer, false);
}
