#pragma once
// IPopupMenu: a window-system-neutral description of a pop-up menu. A caller
// builds one (usually on the stack), hands it to IGraphics::CreateIPopupMenu,
// which shows it natively and writes the chosen index back into the menu
// holding the chosen item, and then reads that choice.
//
// [main thread] only: a menu lives on the stack of the handler that builds it.

#include <cstddef>  // size_t, which the list header uses

#include "standins/WDL/ptrlist.h"
#include "standins/WDL/wdlstring.h"

class IPopupMenu;

class IPopupMenuItem {
public:
  // Item state bits.
  enum Flags {
    kNoFlags = 0,
    kDisabled = 1 << 0,
    kTitle = 1 << 1,
    kChecked = 1 << 2,
    kSeparator = 1 << 3,
  };

  IPopupMenuItem(const char* text, int flags = kNoFlags, IPopupMenu* submenu = nullptr)
      : mText(text ? text : ""), mSubmenu(submenu), mFlags(flags) {}
  IPopupMenuItem(const IPopupMenuItem&) = delete;
  IPopupMenuItem& operator=(const IPopupMenuItem&) = delete;

  const char* GetText() const { return mText.Get(); }
  IPopupMenu* GetSubmenu() const { return mSubmenu; }
  int GetFlags() const { return mFlags; }

  bool GetEnabled() const { return !(mFlags & kDisabled); }
  bool GetChecked() const { return (mFlags & kChecked) != 0; }
  bool GetIsTitle() const { return (mFlags & kTitle) != 0; }
  bool GetIsSeparator() const { return (mFlags & kSeparator) != 0; }

  void SetChecked(bool state);
  // `selector` picks one state bit: 1 disabled, 2 title, 3 checked,
  // 4 separator; any other value changes nothing.
  void SetState(bool state, int selector);

private:
  WDL_String mText;
  IPopupMenu* mSubmenu;  // not owned
  int mFlags;
};

class IPopupMenu {
public:
  IPopupMenu() = default;
  ~IPopupMenu();  // deletes the items, never the submenus
  IPopupMenu(const IPopupMenu&) = delete;
  IPopupMenu& operator=(const IPopupMenu&) = delete;

  // Insertion rule for `index`: -1 appends; a negative value inserts first;
  // anything else inserts at min(index, item count). Each returns the item,
  // owned by the menu from then on.
  IPopupMenuItem* AddItem(IPopupMenuItem* item, int index = -1);
  IPopupMenuItem* AddItem(const char* text, int index = -1, int flags = IPopupMenuItem::kNoFlags);
  IPopupMenuItem* AddItem(const char* text, int index, IPopupMenu* submenu);
  IPopupMenuItem* AddItem(const char* text, IPopupMenu* submenu);
  IPopupMenuItem* AddSeparator(int index = -1);

  // Null outside [0, count).
  IPopupMenuItem* GetItem(int index) const { return mItems.Get(index); }
  // The caller keeps the index in range; "" otherwise.
  const char* GetItemText(int index) const;
  int GetNItems() const { return mItems.GetSize(); }

  bool CheckItem(int index, bool state);
  // Checks the item at index and unchecks every other one; an index out of
  // range leaves nothing checked.
  void CheckItemAlone(int index);
  bool IsItemChecked(int index) const;
  void SetItemState(int index, int selector, bool state);

  // 0 none, 1 "%1d: ", 2 "%02d: ", 3 "%03d: "; other values are ignored.
  void SetPrefix(int mode);
  int GetPrefix() const { return mPrefix; }
  // The text an item is shown with, its number prefixed according to the
  // prefix mode (counted from 1).
  WDL_String GetDisplayText(int index) const;

  int GetChosenItemIdx() const { return mChosenItemIdx; }
  void SetChosenItemIdx(int index) { mChosenItemIdx = index; }  // window layer

private:
  int mPrefix = 0;
  int mChosenItemIdx = -1;
  WDL_PtrList<IPopupMenuItem> mItems;  // owned
};
