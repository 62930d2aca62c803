/*
 * Three enumerated parameters get rounded selector boxes from one base control, each driven by a
 * shared choice table. A click builds a pop-up from the table's menu items and lets a subclass
 * adjust item states. It then writes the picked item's value back through the parameter and the
 * interface. Drawing reads the parameter again and shows the table's short text, shrunk to fit the
 * box when needed.
 */
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Selectors.h"

#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPopupMenu.h"

namespace qlm {

namespace {

const char* const kChannelItems[] = {"Mono", "Stereo", "5.1 DTS", "5.1 ITU", "5.1 Film"};
const char* const kStandardItems[] = {"ITU-R BS.1770-4", "EBU R128", "EBU R128 S1", "ATSC A/85",
                                      "OP-59",           "ARIB TR-B32", "AGCOM 219/09/CSP"};
const char* const kStandardTexts[] = {"BS.1770", "EBU R128", "EBU S1", "ATSC", "OP-59", "ARIB", "AGCOM"};
const char* const kTimeBaseItems[] = {"Elapsed", "Time Code", "System Time", "Continuous"};
const char* const kTimeBaseTexts[] = {"Elapsed", "Time Code", "System", "Continuous"};

}  // namespace

// The last field is the value of the first item. The channel and standard menus write the item
// index itself, while the time-base menu writes index + 1, so Elapsed is 1 and Continuous is 4.
const SelectorChoices kChannelConfigurationChoices{kChannelItems, kChannelItems, 5, 0};
const SelectorChoices kStandardChoices{kStandardItems, kStandardTexts, 7, 0};
const SelectorChoices kTimeBaseChoices{kTimeBaseItems, kTimeBaseTexts, 4, 1};

// Shifts the value into a table index. With firstValue 1, value 4 gives index 3, "Continuous",
// while 0 or 5 give null.
const char* SelectorChoices::ShownTextFor(int value) const {
  const int k = value - firstValue;
  return (k >= 0 && k < count) ? shownTexts[k] : nullptr;
}

// -1 can never be a real value from these tables, because every firstValue is 0 or 1.
int SelectorChoices::ValueForItem(int item) const { return (item >= 0 && item < count) ? item + firstValue : -1; }

}  // namespace qlm

namespace {

// Room kept clear between a label's ink and each side of its box.
constexpr double kLabelPadding = 8.0;

}  // namespace

MenuSelector::MenuSelector(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background,
                           double size, int paramIdx, const qlm::SelectorChoices& choices)
    : IControl(plug, rect, paramIdx),
      qcairo_gui(base, this),
      qcairo_text(base),
      mChoices(choices),
      mSize(size),
      mTextColour(text),
      mBackgroundColour(background) {}

// The menu is rebuilt on every click, so PrepareMenu starts from freshly added items each time,
// and the hook runs before the menu is shown.
void MenuSelector::OnMouseDown(int x, int y, IMouseMod*) {
  IPopupMenu menu;
  for (int k = 0; k < mChoices.count; ++k) menu.AddItem(mChoices.menuItems[k]);
  PrepareMenu(menu);
  IGraphics* graphics = mPlug ? mPlug->GetGUI() : nullptr;
  if (graphics) {
    IRECT area(x, y, x, y);
    graphics->CreateIPopupMenu(&menu, &area);
    const int chosen = menu.GetChosenItemIdx();
    const IPopupMenuItem* item = menu.GetItem(chosen);
    // An item the menu reports as chosen is still not applied when it is disabled.
    if (item && item->GetEnabled()) ApplyChoice(chosen);
  }
  // Runs whether or not anything was chosen, and also when no graphics could show the menu.
  AfterMenu();
}

void MenuSelector::ApplyChoice(int item) {
  const int value = mChoices.ValueForItem(item);
  IParam* param = GetParam();
  if (value < 0 || !param) return;
  // Sets the plain value first, then hands its normalised form to the interface, so the plug-in
  // hears it as any other interface change.
  param->Set(value);
  mPlug->GetGUI()->SetParameterFromGUI(mParamIdx, param->GetNormalized());
}

bool MenuSelector::Draw(IGraphics*) {
  qcairo_prepare_draw();
  cairo_t* cr = qcairo_get_cr();
  if (cr) {
    const IRECT& r = *qcairo_get_draw_rect();
    qcairo_set_source_rgba(cr, mBackgroundColour);
    qcairo_rounded_rectangle(cr, r.L, r.T, r.W(), r.H(), 5.0);
    cairo_fill(cr);
    if (const IParam* param = GetParam()) {
      mShownIndex = param->Int();
      // A value outside the table leaves the previous label in place instead of blanking it.
      if (const char* text = mChoices.ShownTextFor(mShownIndex)) mLabel.Set(text);
    }
    qcairo_show_text(cr, mLabel.Get(), FittedSize(cr, r), mTextColour, r, _qcairo_text_w_center,
                     _qcairo_text_h_center);
  }
  qcairo_draw();
  return true;
}

double MenuSelector::FittedSize(cairo_t* cr, const IRECT& box) {
  qcairo_initialize_font_face(cr);
  cairo_set_font_size(cr, mSize);
  cairo_text_extents_t ink{};
  cairo_text_extents(cr, mLabel.Get(), &ink);
  qcairo_destroy_font_face();
  // Eight units of padding on each side: a 100-wide box leaves 84, and a label 105 wide at size 14
  // is drawn at 14 × 84 / 105 = 11.2.
  const double room = box.W() - 2.0 * kLabelPadding;
  // Keeps the given size when the label fits, and also when the box leaves no room, so the ratio
  // below never divides by a zero width or gives a negative size.
  if (!(ink.width > room) || !(room > 0.0)) return mSize;
  return mSize * room / ink.width;
}

ChannelConfigurationSelector::ChannelConfigurationSelector(IPlugBase* plug, qcairo_base* base, IRECT rect,
                                                           IColor text, IColor background, double size,
                                                           int paramIdx)
    : MenuSelector(plug, base, rect, text, background, size, paramIdx, qlm::kChannelConfigurationChoices) {}

StandardSelector::StandardSelector(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background,
                                   double size, int paramIdx)
    : MenuSelector(plug, base, rect, text, background, size, paramIdx, qlm::kStandardChoices) {}

HistoryMode::HistoryMode(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background,
                         double size, int paramIdx)
    : MenuSelector(plug, base, rect, text, background, size, paramIdx, qlm::kTimeBaseChoices) {}

void HistoryMode::PrepareMenu(IPopupMenu& menu) {
  if (!mPlug || mPlug->GetHost() != kHostWaveLab) return;
  // For that host, items 0 to 2 are disabled, leaving only item 3, Continuous, which writes value
  // 4.
  for (int k = 0; k < 3; ++k) menu.SetItemState(k, 1 /* the disabled state */, true);
}
