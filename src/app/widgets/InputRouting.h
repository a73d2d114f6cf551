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
//  - in a window with a canvas, the keyboard goes back to the canvas as soon as an interaction
//    with anything but a text field ends: the mouse let go over a control, a bar or a panel, a
//    drop-down's list or a menu opened with the mouse closed, the window given the keyboard back
//    after a dialog or sheet (however it closed), a part of the window hidden or disabled while
//    it held the keyboard. A text field keeps it while typed into: Return, Enter, Escape and Tab
//    end the typing (the field handles Return, Enter and Escape first), and so does a click on
//    something that takes no keyboard (a tool of the rail, a bar's empty part). The canvas, and
//    so the text being typed on it, then has the keys. Only text fields, the canvas, lists that
//    take keys of their own and the controls of dialogs and docked sheets keep it; so do
//    controls reached with Tab, and the menu bar after an Alt tap, until one of those moments.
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
    // canvas once the widget's interaction has ended: every widget of the window (controls, bars,
    // panels, their empty parts) but text fields, the canvas and what it holds, lists that take
    // keys of their own, and widgets of a dialog or sheet (which keep Return and Escape); a
    // widget hidden or disabled always. Never the window itself; the menu bar is judged apart: it
    // gives the keyboard back only after menus opened with the mouse.
    static bool returnsKeyboard(const QWidget &widget);
    // Whether the widget is a dialog or lies inside one (a docked sheet too); false for null.
    static bool insideDialog(const QWidget *widget);
};
