/*
 * Turns pointer actions into mouse events sent through a UnitWindow, with a menu answer installed
 * around each one. Every event goes through Deliver. Deliver installs a menu responder for that
 * event only, so a menu the view opens during the event is answered by the MenuAnswer and reported
 * back. Callers use that report to skip the release or drag steps that the menu took.
 */
#include "tools/ViewInput.h"

#include "tools/UnitWindow.h"

namespace qlmhost {

namespace {

// Installs an answer for the menus shown while it lives; none afterwards.
class MenuResponderScope {
 public:
  MenuResponderScope(const MenuAnswer& answer, bool& opened)
  {
    // The lambda holds references to the constructor's arguments, which is why the destructor
    // removes it before those references can outlive them.
    QlmSetMenuResponder([&answer, &opened](NSMenu* menu, const NSEvent&, NSView*) -> NSMenuItem* {
      opened = true;
      return menu && answer ? answer(*menu) : nullptr;
    });
  }
  ~MenuResponderScope() { QlmSetMenuResponder(nullptr); }
  MenuResponderScope(const MenuResponderScope&) = delete;
  MenuResponderScope& operator=(const MenuResponderScope&) = delete;
};

NSPoint Between(NSPoint from, NSPoint to, int step, int steps)
{
  const double f = double(step) / steps;
  return NSMakePoint(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f);
}

}  // namespace

bool ViewInput::Deliver(NSEventType type, NSPoint at, NSUInteger modifiers, NSInteger clickCount, double deltaY)
{
  bool opened = false;
  MenuResponderScope scope(answer, opened);
  // The location is left at zero here because Send works it out from the point and the view.
  NSEvent event = NSEvent::mouseEvent(type, NSPoint{}, modifiers, clickCount);
  event.deltaY = deltaY;
  window.Send(event, at);
  return opened;
}

void ViewInput::Click(NSPoint at, Button button, NSUInteger modifiers)
{
  const bool right = button == Button::Right;
  // When the press opened a menu, the menu took the release, so none is sent to the view.
  if (!Deliver(right ? NSRightMouseDown : NSLeftMouseDown, at, modifiers, 1))
    Deliver(right ? NSRightMouseUp : NSLeftMouseUp, at, modifiers, 1);
}

void ViewInput::DoubleClick(NSPoint at)
{
  // Each press and release pair carries the same click count, 1 and then 2.
  for (NSInteger count = 1; count <= 2; ++count)
    if (!Deliver(NSLeftMouseDown, at, 0, count)) Deliver(NSLeftMouseUp, at, 0, count);
}

void ViewInput::Drag(NSPoint from, NSPoint to, int steps, NSUInteger modifiers)
{
  // A press that opens a menu ends the drag: no movement or release follows.
  if (Deliver(NSLeftMouseDown, from, modifiers, 1)) return;
  // With steps 4 the moves go a quarter, half, three quarters and all the way along; steps of 0 or
  // less send none, so Between never divides by 0.
  for (int step = 1; step <= steps; ++step) Deliver(NSLeftMouseDragged, Between(from, to, step, steps), modifiers, 1);
  Deliver(NSLeftMouseUp, to, modifiers, 1);
}

void ViewInput::Wheel(NSPoint at, double delta) { Deliver(NSScrollWheel, at, 0, 0, delta); }

void ViewInput::Hover(NSPoint at) { Deliver(NSMouseMoved, at, 0, 0); }

// The point (-1, -1) lies left of and above the view.
void ViewInput::Leave() { Hover(NSMakePoint(-1, -1)); }

std::vector<std::string> MenuTexts(const NSMenu& menu)
{
  std::vector<std::string> texts;
  for (NSInteger i = 0; i < menu.numberOfItems(); ++i) {
    const NSMenuItem* item = menu.itemAtIndex(i);
    texts.push_back(item->isSeparatorItem() ? "-" : item->title());
  }
  return texts;
}

NSMenuItem* FindMenuItem(const NSMenu& menu, const std::string& text)
{
  for (NSInteger i = 0; i < menu.numberOfItems(); ++i) {
    NSMenuItem* item = menu.itemAtIndex(i);
    if (!item->isSeparatorItem() && item->title() == text) return item;
    // An item's own title is checked before its submenu, so it wins over a match deeper inside it.
    if (item->submenu())
      if (NSMenuItem* found = FindMenuItem(*item->submenu(), text)) return found;
  }
  return nullptr;
}

}  // namespace qlmhost
