#pragma once

#include <QImage>
#include <QPointF>
#include <QtGlobal>

#include <optional>

// Film grain. Valid ranges: amount 0..100, size 0.5..20, roughness 0..100.
struct GrainSettings
{
    double amount = 25;
    double size = 1.5;
    double roughness = 50;
    quint32 seed = 0;

    // Amount, size and roughness within their ranges.
    bool isValid() const;
    // Each clamped into its range (not finite: 25, 1.5, 50); the seed kept.
    GrainSettings normalized() const;

    // A premultiplied RGBA copy of the image with grain added: pixel (column j, row i) samples the
    // pattern at origin + ((j + 0.5) × scale, (i + 0.5) × scale), with the given seed or else the
    // stored one. An amount of 0 returns the image itself. Invalid settings, or a scale that is not
    // finite and above 0, throw ProjectError(invalidProject).
    QImage apply(const QImage &image, QPointF origin, double scale, std::optional<quint32> seed) const;

    friend bool operator==(const GrainSettings &, const GrainSettings &) = default;
};
