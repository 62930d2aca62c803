#pragma once
// WDL_PtrList<T>: an ordered list of pointers. The list never deletes an
// element on its own: whoever owns the elements passes `deleteElements` (or
// `deleteElement`) when removing them, so ownership stays with the caller.

#include <cstddef>
#include <vector>

template <class T>
class WDL_PtrList {
public:
  WDL_PtrList() = default;
  WDL_PtrList(const WDL_PtrList&) = delete;
  WDL_PtrList& operator=(const WDL_PtrList&) = delete;

  int GetSize() const { return static_cast<int>(mItems.size()); }
  // Null for an index outside the list.
  T* Get(int index) const {
    return (index >= 0 && index < GetSize()) ? mItems[static_cast<size_t>(index)] : nullptr;
  }
  T* const* GetList() const { return mItems.empty() ? nullptr : mItems.data(); }

  T* Add(T* item) {
    mItems.push_back(item);
    return item;
  }
  // Inserts before `index`, clamped to [0, size].
  T* Insert(int index, T* item) {
    if (index < 0) index = 0;
    if (index > GetSize()) index = GetSize();
    mItems.insert(mItems.begin() + index, item);
    return item;
  }
  // Replaces the pointer at index (no deletion); false outside the list.
  bool Set(int index, T* item) {
    if (index < 0 || index >= GetSize()) return false;
    mItems[static_cast<size_t>(index)] = item;
    return true;
  }
  // Index of the first element equal to item, -1 when absent.
  int Find(const T* item) const {
    for (size_t i = 0; i < mItems.size(); ++i)
      if (mItems[i] == item) return static_cast<int>(i);
    return -1;
  }
  // Removes the element at index, deleting it when asked; nothing outside the list.
  void Delete(int index, bool deleteElement = false) {
    if (index < 0 || index >= GetSize()) return;
    T* item = mItems[static_cast<size_t>(index)];
    mItems.erase(mItems.begin() + index);
    if (deleteElement) delete item;
  }
  void DeletePtr(const T* item, bool deleteElement = false) { Delete(Find(item), deleteElement); }
  // Removes every element, from the last to the first.
  void Empty(bool deleteElements = false) {
    while (!mItems.empty()) Delete(GetSize() - 1, deleteElements);
  }

private:
  std::vector<T*> mItems;
};
