#pragma once

struct CameraRawSettings;

// The state of the camera-raw panel held by an open Camera Raw filter edit. Holds so far what the
// develop preview reads of it: the selected point colour of the colour mixer.
struct CameraRawPanel
{
    int selectedPointColor = -1; // index into the settings' point colours, -1 for none

    // The point colour whose range the preview shows: the selected index when it names one of the
    // settings' point colours and that colour's visualise flag is set; otherwise -1.
    int pointColorVisualizeIndex(const CameraRawSettings &settings) const;

    friend bool operator==(const CameraRawPanel &, const CameraRawPanel &) = default;
};
