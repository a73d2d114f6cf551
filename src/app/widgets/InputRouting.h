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
//  - in a window with a canvas, the keyboard goes back to the canvas as soon as a control's
//    interaction ends: the mouse let go over a button, slider or drop-down, a drop-down's list or
//    a menu opened with the mouse closed, the window given the keyboard back after a dialog or
//    sheet (however it closed) and the keyboard left with no widget or with a control. Only text
//    fields, the canvas and lists that take keys of their own keep it; so do controls reached
//    with Tab, and the menu bar after an Alt tap, until one of those moments.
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
    // Whether the keyboard, held by this widget of a window with a canvas, goes back to the
    // canvas once the widget's interaction has ended: buttons (swatches too), sliders other than
    // scroll bars, drop-downs that take no typing and tab bars; never a text field, the canvas or
    // what it holds, or a widget of a dialog or sheet (which keep Return and Escape). The menu bar
    // is judged apart: it gives the keyboard back only after menus opened with the mouse.
    static bool returnsKeyboard(const QWidget &widget);
    // Whether the widget is a dialog or lies inside one (a docked sheet too); false for null.
    static bool insideDialog(const QWidget *widget);
};
