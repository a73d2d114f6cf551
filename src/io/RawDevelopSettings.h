#pragma once

// The four user settings of a camera raw develop, with the shot's own white balance kept beside
// them so that Reset can go back to it. Temperature is in kelvin, tint in the units of
// RawImporter's white-balance model (a step of 1/3000 along the locus normal in CIE 1960 uv).
struct RawDevelopSettings
{
    float exposure = 0;           // EV (stops)
    float temperature = 5000;     // kelvin
    float tint = 0;
    float boost = 1;              // 0 = plain sRGB curve, 1 = plain BT.709 curve
    float shotTemperature = 5000; // computed once from the file
    float shotTint = 0;

    // Whether the settings are the shot's own, compared exactly.
    bool isAsShot() const
    {
        return exposure == 0 && boost == 1 && temperature == shotTemperature && tint == shotTint;
    }

    // Back to the shot's own white balance, 0 EV and boost 1.
    void reset()
    {
        exposure = 0;
        boost = 1;
        temperature = shotTemperature;
        tint = shotTint;
    }

    bool operator==(const RawDevelopSettings &) const = default;
};
