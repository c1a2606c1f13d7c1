#pragma once
// How patch cables hang and how they are painted: the sagging curve between two ends, the part
// of a cable near a dirty rectangle, the five weights and four transparencies of the cable
// styles, the plain and the shaded fill painting and the per-pixel light model of the shaded
// one. Curves and plain painting run on the GUI thread; paintWireUsingFillPath and WireShader
// also run on the cable-image worker, with everything they need passed in.
#include <cstdint>
#include <vector>

#include "render/AM_Geometry.h"

class AM_Colour;
class AM_Context;
class AM_Graphic;

namespace AM_Wire {

enum Weight : int32_t { kThick = 0, kSlim = 1, kLine = 2, kHair = 3, kNatural = 4, kWeightCount = 5 };
enum Transparency : int32_t { kSolid = 0, kSeeThru = 1, kXRay = 2, kGhosted = 3, kTransparencyCount = 4 };

// The preference texts of the weights and transparencies, in index order.
extern const char* const kWeightNames[kWeightCount];
extern const char* const kTransparencyNames[kTransparencyCount];

// The light model of the shaded painting.
struct ShaderSettings {
    float ambientLightOffset = 0.05f;
    float roundness = 0.35f;
    float lightNShadow = 0.35f;
    float highLight = 0.18f;
};

// The process-wide cable style every plug and socket shares (GUI thread).
struct Style {
    int32_t weight = kSlim;
    int32_t transparency = kSeeThru;
    ShaderSettings shader;
};
Style& style();

// Cable width in pixels: thick 9, slim 7, line 3, hair 1, natural 3.
float widthOf(int32_t weight);
// Alpha of the fill painting: solid 1, see thru 0.5, x-ray 0.35, ghosted 0.2.
float alphaOf(int32_t transparency);

// Straight red, green, blue, alpha.
struct RGBA {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};
RGBA rgbaOf(const AM_Colour* colour);

inline constexpr int32_t kMinimumCurvePoints = 16;
inline constexpr int32_t kMaximumCurvePoints = 64;

// The sagging curve from start to end, upper end first, written to points (room for 64) and
// simplified; answers the number of points that remain (computed: how many were evaluated).
int32_t computeCableCurve(vec2* points, vec2 start, vec2 end, int32_t* computed = nullptr);

// The points' bounding box grown by 8 on every side (floor of the origin, ceiling of the size);
// empty without points.
AM_Rect cableBounds(const vec2* points, int32_t count);

// Where the cable is on the screen as boxes, one for each row of a grid kDirtyRowHeight units
// high that the cable crosses, each as wide as the cable within 8 units of its row (the margin
// of cableBounds) and no wider: a slanting cable dirties a band along itself rather than its
// whole bounding box. The boxes of two cables in one row overlap and merge; boxes of different
// rows only touch. Appended to out; nothing without points.
inline constexpr float kDirtyRowHeight = 48.0f;
void cableDirtyRows(const vec2* points, int32_t count, std::vector<AM_Rect>& out);

// The points of the cable near the dirty rectangle (grown by 20), with one more point on either
// side; false when no segment is near.
bool cableSegmentRange(const AM_Rect& dirty, const vec2* points, int32_t count, int32_t& first, int32_t& last);

// Paints the cable in the current style, only its part near the dirty rectangle (short parts:
// the whole cable). A null colour keeps the body colour of the last call.
void drawCable(const AM_Rect& dirty, AM_Context& context, const vec2* points, int32_t count, const AM_Colour* colour);

// The fill painting at width W: shaded with WireShader, or in three plain passes. Fewer than two
// points are logged and paint nothing. Any thread.
void paintWireUsingFillPath(AM_Context& context, const vec2* points, int32_t count, const RGBA& colour, bool shaded, float width,
                            float alpha, const ShaderSettings& settings);

// A plug or socket face: its image, then a filled ring and a one-pixel inner outline in the
// colours the skin gives (either may be null). GUI thread.
void drawPlugFace(AM_Context& context, const AM_Rect& bounds, const AM_Graphic* plug, const AM_Colour* ring, const AM_Colour* inner);

}  // namespace AM_Wire

// The light model of a shaded cable: lit from a point up and to the left of the editor, rounded
// across its width with a highlight. Pixels arrive in device coordinates of a context with the
// given origin and scale.
class WireShader : public PathShader {
public:
    WireShader(const vec2* points, int32_t count, float halfWidth, const AM_Wire::ShaderSettings& settings, vec2 origin, float scale);
    void shade(int32_t x, int32_t y, float coverage, float rgba[4]) override;
    // The colour of one pixel at P (editor coordinates).
    void shadePoint(vec2 p, float rgba[4]) const;

private:
    const vec2* points_;
    int32_t count_;
    float halfWidth_;
    AM_Wire::ShaderSettings settings_;
    vec2 origin_;
    float scale_;
};
