#pragma once
// The stylised band shapes the image-handle EQ views draw: a bell for a peak, a ramp for a
// shelf, a plateau with a resonance bump for low and high pass and a hump for a band pass, each
// added onto the y values of a row of curve points (y grows downwards; x is left alone). Point j
// of the row stands for position j in index units. The amount is twice the band gain in dB (two
// pixels per dB before vertical scaling) and q the raw Q setting 0..100.
//
// The shapes use no allocation and no library trigonometry, since the views evaluate them for
// every band on every redraw.
#include <cstdint>

#include "render/AM_Geometry.h"

namespace AM_EQBandShapes {

// Band type codes, shared with the filter configurations of the generic view.
enum BandType : int32_t { kPeak = 0, kBandPass = 1, kLowShelf = 2, kLowPass = 3, kHighShelf = 4, kHighPass = 5 };

// How one view scales the shapes onto its row.
struct Scale {
    float reference = 100.0f;  // the reference width R in index units
    float sx = 1.0f, sy = 1.0f;
    // The high pass mirrors the position as int(N - p) (true) or as R - int(p) (false).
    bool mirrorFromCount = false;
    // Every write checks its index and logs "SETPOINT OUT OF BOUNDS" instead of writing outside.
    bool guardWrites = false;
};

// The sine by its odd Taylor polynomial up to the ninth power (for |x| <= pi/2).
float taylorSine(float x);
// 0 at g = 0, 1 at g = 1: the bell's and the shelf's easing curves.
float bellRamp(float g);
float shelfRamp(float g);

void addPeak(vec2* row, int32_t count, float position, float amount, float q, const Scale& scale);
void addLowShelf(vec2* row, int32_t count, float position, float amount, float q, const Scale& scale);
void addHighShelf(vec2* row, int32_t count, float position, float amount, float q, const Scale& scale);
void addLowPass(vec2* row, int32_t count, float position, float amount, float q, const Scale& scale);
void addHighPass(vec2* row, int32_t count, float position, float amount, float q, const Scale& scale);
void addBandPass(vec2* row, int32_t count, float position, float amount, float q, const Scale& scale);
// The shape of the type; any other type draws nothing. Non-finite inputs draw nothing.
void addBandShape(vec2* row, int32_t count, float position, float amount, float q, int32_t type, const Scale& scale);

}  // namespace AM_EQBandShapes
