#pragma once

class QWidget;

// Keeps the mouse wheel and the keyboard where the user works, for every window of the
// application, through one application-wide event filter:
//  - a wheel turned over a slider, spin box or combo box that does not hold the keyboard focus
//    leaves its value alone and goes on to the widgets around it, so a scrolling panel scrolls;
//    with the focus (clicked or tabbed into) the control takes the wheel as usual. The wheel
//    alone never gives such a control the focus.
//  - a dialog that closes while it holds the keyboard hands it back to the window it came from,
//    also when the window system leaves the keyboard with no window of the application.
class InputRouting
{
public:
    // Installs the filter once per process; later calls do nothing. Needs the application object.
    static void install();

    // A control whose value a wheel turn changes: sliders other than scroll bars, spin boxes
    // and combo boxes.
    static bool isValueControl(const QWidget &widget);
    // Whether a wheel turned over the control may change its value now: it holds the focus.
    static bool takesWheel(const QWidget &control);
};
