#pragma once
// IGraphicsHeadless: a concrete interface surface without a window system,
// for tests and the host program. It records what it is asked to show,
// answers menus, text entries and message boxes from a script, and reports
// folders that the caller chose (no folder at all unless told: then nothing
// is written to the user's home).
//
// [main thread] only, like every window layer.

#include <deque>
#include <string>
#include <vector>

#include "WDL/IPlug/IGraphics.h"

class IGraphicsHeadless : public IGraphics {
public:
  // One scripted menu answer: the item chosen in the menu shown, and, when
  // that item opens a submenu, the item chosen in it. -1 chooses nothing.
  struct MenuAnswer {
    int mItem = -1;
    int mSubmenuItem = -1;
  };
  // What a shown menu looked like.
  struct ShownMenu {
    IRECT mRect;
    std::vector<std::string> mItems;  // as displayed, number prefix included
    std::vector<int> mFlags;
  };
  // What a text entry was opened with.
  struct ShownTextEntry {
    IControl* mControl = nullptr;
    IParam* mParam = nullptr;
    IRECT mRect;
    std::string mText;
  };

  IGraphicsHeadless(IPlugBase* plug, int width, int height, int fps = 0);

  // ---- the window layer -------------------------------------------------------
  bool DrawScreen(IRECT* r) override;
  void ForceEndUserEdit() override { ++mForceEndUserEditCount; }
  // Nothing for an unchanged size.
  void Resize(int w, int h) override;
  const char* GetGUIAPI() override { return "Headless"; }
  int ShowMessageBox(const char* text, const char* caption, int type) override;
  IPopupMenu* CreateIPopupMenu(IPopupMenu* menu, IRECT* r) override;
  void CreateTextEntry(IControl* control, IText* text, IRECT* r, const char* str, IParam* param) override;
  void HostPath(WDL_String* path) override { path->Set(""); }
  void PluginPath(WDL_String* path) override { path->Set(""); }
  void DesktopPath(WDL_String* path) override { path->Set(""); }
  void DocumentsPath(WDL_String* path) override { path->Set(mDocumentsPath.c_str()); }
  void AppSupportPath(WDL_String* path, bool /*isSystem*/ = false) override { path->Set(""); }
  void SandboxSafeAppSupportPath(WDL_String* path) override { path->Set(""); }
  void PromptForFile(WDL_String* fileName, EFileAction action, WDL_String* dir, const char* extensions) override;
  bool PromptForColor(IColor* /*color*/, const char* /*prompt*/) override { return false; }
  bool OpenURL(const char* url, const char* msgWindowTitle = nullptr, const char* confirmMsg = nullptr,
               const char* errMsg = nullptr) override;
  using IGraphics::OpenWindow;
  void* OpenWindow(void* parentView) override;
  void CloseWindow() override { mWindowOpen = false; }
  void* GetWindow() override { return mWindowOpen ? this : nullptr; }
  bool GetTextFromClipboard(WDL_String* text) override;
  void UpdateTooltips() override { ++mUpdateTooltipsCount; }
  // A PNG of that name (its last path component) in the resource folder.
  LICE_IBitmap* OSLoadBitmap(int resourceID, const char* fileName) override;

  // ---- what the test sets -------------------------------------------------------
  // An empty path means "no Documents folder".
  void SetDocumentsPath(const char* path) { mDocumentsPath = path ? path : ""; }
  void SetResourcePath(const char* path) { mResourcePath = path ? path : ""; }
  void SetClipboardText(const char* text) { mClipboard = text ? text : ""; }
  void SetDrawScreenResult(bool result) { mDrawScreenResult = result; }
  void SetMessageBoxAnswer(int answer) { mMessageBoxAnswer = answer; }
  // Answers are used in order; with none left a menu chooses nothing.
  void QueueMenuAnswer(int item, int submenuItem = -1) { mMenuAnswers.push_back({item, submenuItem}); }
  // A text entry ends at once with the next queued text; with none left it
  // stays open (nothing happens until the test ends it with EndTextEntry).
  void QueueTextEntryAnswer(const char* text) { mTextEntryAnswers.push_back(text ? text : ""); }
  // Ends the last text entry opened, as the window would.
  void EndTextEntry(const char* text);

  // ---- what the test reads -----------------------------------------------------------
  int DrawScreenCount() const { return mDrawScreenCount; }
  const IRECT& LastDrawScreenRect() const { return mLastDrawScreenRect; }
  int ResizeCount() const { return mResizeCount; }
  const std::vector<ShownMenu>& ShownMenus() const { return mShownMenus; }
  const std::vector<ShownTextEntry>& ShownTextEntries() const { return mShownTextEntries; }
  int MessageBoxCount() const { return mMessageBoxCount; }
  int UpdateTooltipsCount() const { return mUpdateTooltipsCount; }
  int ForceEndUserEditCount() const { return mForceEndUserEditCount; }

  // Writes the back buffer as a PNG (the picture a failing drawing test
  // leaves behind); false when there is none or it cannot be written.
  bool WriteBackBufferPNG(const char* path) const;

private:
  std::string mDocumentsPath;
  std::string mResourcePath;
  std::string mClipboard;
  bool mWindowOpen = false;
  bool mDrawScreenResult = true;
  int mMessageBoxAnswer = 0;
  std::deque<MenuAnswer> mMenuAnswers;
  std::deque<std::string> mTextEntryAnswers;

  int mDrawScreenCount = 0;
  IRECT mLastDrawScreenRect;
  int mResizeCount = 0;
  std::vector<ShownMenu> mShownMenus;
  std::vector<ShownTextEntry> mShownTextEntries;
  int mMessageBoxCount = 0;
  int mUpdateTooltipsCount = 0;
  int mForceEndUserEditCount = 0;
};
