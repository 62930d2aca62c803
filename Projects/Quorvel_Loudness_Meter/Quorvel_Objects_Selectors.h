#pragma once
// Menu selectors: rounded boxes that show an enumerated parameter's current
// choice in short form and open a pop-up menu with the full names on a
// click. The chosen item goes into the parameter through the interface's
// value routing, so the plug-in reacts as to any change from the interface.
// "Channel Configuration", "Loudness Standard" and "Histogram Mode" (the
// time base, whose menu values start at 1).
//
// [main thread] only: the menu is modal and lives inside OnMouseDown.

#include "QCAIRO/qcairo_gui.h"
#include "QCAIRO/qcairo_text.h"
#include "WDL/IPlug/IControl.h"
#include "standins/WDL/wdlstring.h"

class IPopupMenu;

namespace qlm {

// What one selector offers: menu items in order, the parameter value each
// writes (item index + first value), and the short texts shown by value.
struct SelectorChoices {
  const char* const* menuItems;
  const char* const* shownTexts;  // shownTexts[k] belongs to value k + firstValue
  int count;
  int firstValue;
  // The short text for a parameter value; null for a value outside the list.
  const char* ShownTextFor(int value) const;
  // The parameter value for a chosen item; -1 when the index names no item.
  int ValueForItem(int item) const;
};

extern const SelectorChoices kChannelConfigurationChoices;
extern const SelectorChoices kStandardChoices;
extern const SelectorChoices kTimeBaseChoices;

}  // namespace qlm

class MenuSelector : public IControl, private qcairo_gui, private qcairo_text {
 public:
  ~MenuSelector() override = default;

  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  bool Draw(IGraphics* graphics) override;

  int ShownIndex() const { return mShownIndex; }
  const char* Label() const { return mLabel.Get(); }

 protected:
  MenuSelector(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background, double size,
               int paramIdx, const qlm::SelectorChoices& choices);
  // Item states before the menu is shown.
  virtual void PrepareMenu(IPopupMenu& /*menu*/) {}
  // After the choice (or dismissal) was handled.
  virtual void AfterMenu() {}

 private:
  void ApplyChoice(int item);
  // The font size at which the label keeps its padding inside the box: the
  // given size, or smaller for a label too wide for the box ("Continuous").
  double FittedSize(cairo_t* cr, const IRECT& box);

  const qlm::SelectorChoices& mChoices;
  int mShownIndex = 0;
  double mSize;
  IColor mTextColour;
  IColor mBackgroundColour;
  WDL_String mLabel;
};

class ChannelConfigurationSelector : public MenuSelector {
 public:
  ChannelConfigurationSelector(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background,
                               double size, int paramIdx);

 protected:
  // The plug-in's reaction to the configuration runs after every use of the
  // menu, also when it was dismissed.
  void AfterMenu() override { SetDirty(true); }
};

class StandardSelector : public MenuSelector {
 public:
  StandardSelector(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background, double size,
                   int paramIdx);
};

class HistoryMode : public MenuSelector {
 public:
  HistoryMode(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background, double size,
              int paramIdx);

 protected:
  // One host follows only the continuous time base: the others are disabled.
  void PrepareMenu(IPopupMenu& menu) override;
};
