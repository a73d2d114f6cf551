#pragma once

// Makes a left-button press on the groove of any enabled horizontal slider of the application
// jump the handle under the pointer and go on as a drag of the handle, instead of stepping by
// pages. One application-wide event filter; presses on the handle, other buttons, vertical,
// disabled and empty-range sliders are left alone.
class SliderSnap
{
public:
    // Installs the filter once per process; later calls do nothing. Needs the application object.
    static void install();
};
