#pragma once
// What a person does with the pointer over a unit's window, turned into the
// events the window system delivers: presses and releases, drags, the
// wheel, movement. Points are in the window's units, counted from the view's
// top left corner; the view itself decides what part of it a point hits.
//
// A pop-up menu runs modally inside the event that opened it, as on the real
// system: the answer given at construction chooses in it (or closes it)
// before that event returns. The release of a press that opened a menu goes
// to the menu, not to the view.
//
// [main thread]

#include <functional>
#include <string>
#include <vector>

#include "standins/Cocoa/Cocoa.h"

namespace qlmhost {

class UnitWindow;

// Chooses an item of the menu or of one of its submenus; null closes the
// menu without a choice.
using MenuAnswer = std::function<NSMenuItem*(NSMenu& menu)>;

enum class Button { Left, Right };

class ViewInput {
 public:
  ViewInput(UnitWindow& window, MenuAnswer answer) : window(window), answer(std::move(answer)) {}

  void Click(NSPoint at, Button button, NSUInteger modifiers);
  // Two clicks in a row: the second press carries a click count of 2.
  void DoubleClick(NSPoint at);
  // Press at `from`, `steps` movements along the line to `to`, release there.
  void Drag(NSPoint from, NSPoint to, int steps, NSUInteger modifiers);
  void Wheel(NSPoint at, double delta);
  // Movement without a button.
  void Hover(NSPoint at);
  // Movement out of the view, past its top left corner. The window system
  // tells the view nothing of it: movement reaches only the view under the
  // pointer.
  void Leave();

 private:
  // True when a menu opened while the event was delivered.
  bool Deliver(NSEventType type, NSPoint at, NSUInteger modifiers, NSInteger clickCount, double deltaY = 0);

  UnitWindow& window;
  MenuAnswer answer;
};

// The texts of a menu's items in order; a separator reads "-".
std::vector<std::string> MenuTexts(const NSMenu& menu);
// The first item titled `text` in the menu or, depth first, its submenus; null when none is.
NSMenuItem* FindMenuItem(const NSMenu& menu, const std::string& text);

}  // namespace qlmhost
