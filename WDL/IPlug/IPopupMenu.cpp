/*
 * Keeps a popup menu's list of items and each item's state bits. The menu owns its items through a
 * pointer list and deletes them when it is destroyed, but never deletes the submenus they point
 * to. Every AddItem form ends in the one taking an item pointer, so the index rule lives in one
 * place. Lookups by index go through GetItem, which yields null out of range, so checks and state
 * changes on a bad index do nothing or report false. The shown text is built on each call from the
 * prefix mode and the item text.
 */
#include "WDL/IPlug/IPopupMenu.h"

namespace {

// An unknown selector gives kNoFlags, so both setting (OR with 0) and clearing (AND with ~0) leave
// the flags unchanged.
int FlagForSelector(int selector) {
  switch (selector) {
    case 1: return IPopupMenuItem::kDisabled;
    case 2: return IPopupMenuItem::kTitle;
    case 3: return IPopupMenuItem::kChecked;
    case 4: return IPopupMenuItem::kSeparator;
    default: return IPopupMenuItem::kNoFlags;
  }
}

}  // namespace

void IPopupMenuItem::SetChecked(bool state) {
  if (state)
    mFlags |= kChecked;
  else
    mFlags &= ~kChecked;
}

void IPopupMenuItem::SetState(bool state, int selector) {
  const int flag = FlagForSelector(selector);
  if (state)
    mFlags |= flag;
  else
    mFlags &= ~flag;
}

IPopupMenu::~IPopupMenu() { mItems.Empty(true); }

// Only -1 appends; any other negative index is turned into 0 and so inserts first.
IPopupMenuItem* IPopupMenu::AddItem(IPopupMenuItem* item, int index) {
  if (index == -1)
    mItems.Add(item);
  else
    mItems.Insert(index < 0 ? 0 : index, item);  // the list clamps to its size
  return item;
}

IPopupMenuItem* IPopupMenu::AddItem(const char* text, int index, int flags) {
  return AddItem(new IPopupMenuItem(text, flags), index);
}

IPopupMenuItem* IPopupMenu::AddItem(const char* text, int index, IPopupMenu* submenu) {
  return AddItem(new IPopupMenuItem(text, IPopupMenuItem::kNoFlags, submenu), index);
}

IPopupMenuItem* IPopupMenu::AddItem(const char* text, IPopupMenu* submenu) {
  return AddItem(text, -1, submenu);
}

// A separator is an empty-text item whose only flag is kSeparator.
IPopupMenuItem* IPopupMenu::AddSeparator(int index) {
  return AddItem("", index, IPopupMenuItem::kSeparator);
}

const char* IPopupMenu::GetItemText(int index) const {
  const IPopupMenuItem* item = GetItem(index);
  return item ? item->GetText() : "";
}

bool IPopupMenu::CheckItem(int index, bool state) {
  IPopupMenuItem* item = GetItem(index);
  if (!item) return false;
  item->SetChecked(state);
  return true;
}

// Every in-range item is visited, so an out-of-range index unchecks all of them.
void IPopupMenu::CheckItemAlone(int index) {
  for (int i = 0; i < GetNItems(); ++i)
    if (IPopupMenuItem* item = GetItem(i)) item->SetChecked(i == index);  // a caller may have added a null entry
}

bool IPopupMenu::IsItemChecked(int index) const {
  const IPopupMenuItem* item = GetItem(index);
  return item && item->GetChecked();
}

void IPopupMenu::SetItemState(int index, int selector, bool state) {
  if (IPopupMenuItem* item = GetItem(index)) item->SetState(state, selector);
}

// A mode outside 0..3 keeps the previous mode.
void IPopupMenu::SetPrefix(int mode) {
  if (mode >= 0 && mode <= 3) mPrefix = mode;
}

// Example: index 4 with text "Low" in mode 2 gives "05: Low"; mode 1 does not pad, so index 11
// gives "12: Low".
WDL_String IPopupMenu::GetDisplayText(int index) const {
  WDL_String shown;
  const int number = index + 1;
  switch (mPrefix) {
    case 1: shown.SetFormatted(32, "%1d: ", number); break;
    case 2: shown.SetFormatted(32, "%02d: ", number); break;
    case 3: shown.SetFormatted(32, "%03d: ", number); break;
    default: break;
  }
  shown.Append(GetItemText(index));
  return shown;
}
