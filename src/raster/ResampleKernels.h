#pragma once

#include <QtGlobal>

#include <vector>

// Resampling of an upright raster along its two axes: a destination pixel d of an axis looks at
// the source around u = (d + 0.5) × step + origin (source pixel i covers [i, i + 1); a negative
// step mirrors). The source covers [0, length) of the axis; a destination pixel partly outside
// it keeps only the covered part (its weights sum to the covered fraction), so the edges of the
// raster come out as soft as they lie, and pixels wholly outside stay 0.
//
// The filters:
// - nearest: the source pixel under u, for destination pixels whose centre lies on the source;
// - area: the mean over the destination pixel's footprint (|step| source pixels), for reduction;
// - linear: the tent of radius 1 around u, clamped to the edge pixels, for enlargement;
// - cubic: Catmull-Rom (B = 0, C = 0.5) of radius 2 around u, clamped to the edge pixels.
//
// Colour is premultiplied RGBA (4 channels) or grey (1 channel), 8 bits a channel. Sums are
// rounded to the nearest byte and kept in 0..255; with four channels colour never exceeds alpha.
// Pure functions over plain buffers; the rows function writes only its own destination rows, so
// disjoint row bands may run at once.
enum class ResampleFilter : int { nearest = 0, area = 1, linear = 2, cubic = 3 };

// The weights of one axis: destination pixel d reads the source pixels first[d] … first[d] +
// taps − 1 with the weights weights[d × taps …] (padded with zeros; first[d] + taps never passes
// the source length).
struct ResampleWeights
{
    int taps = 0;
    std::vector<int> first;
    std::vector<float> weights;
};

ResampleWeights resampleWeights(int sourceLength, int destinationLength, double step, double origin,
                                ResampleFilter filter);

// Destination rows top … top + count − 1 of a destination `across.first.size()` pixels wide, each
// the sum of the source rows `down` names, filtered across by `across`. `scratch` holds at least
// sourceWidth × channels floats.
void resample_rows(const uchar *source, int sourceWidth, qsizetype sourceStride, uchar *destination,
                   qsizetype destinationStride, int channels, int top, int count, const ResampleWeights &across,
                   const ResampleWeights &down, float *scratch);

// The whole destination (height `down.first.size()` rows), in row bands on the band helper.
void resampleImage(const uchar *source, int sourceWidth, qsizetype sourceStride, uchar *destination,
                   qsizetype destinationStride, int channels, const ResampleWeights &across,
                   const ResampleWeights &down);
