#pragma once
// Private to src/render: the AGG types behind AM_Context and AM_FontEngine.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <agg_basics.h>
#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>
#include <agg_gamma_functions.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include "render/AM_BlendMode.h"
#include "render/AM_Context.h"
#include "render/AM_Font.h"
#include "render/AM_FrameBuffer.h"

namespace AM_Render {

// Code of the own "colour" operator beside AGG's compositing operators.
inline constexpr unsigned kCompColour = agg::end_of_comp_op_e;

// Compositing of premultiplied BGRA pixels for every blend mode but "normal".
struct Blender {
    using color_type = agg::rgba8;
    using order_type = agg::order_bgra;
    using value_type = agg::int8u;
    using calc_type = color_type::calc_type;
    using long_type = color_type::long_type;

    static void blendColour(value_type* p, value_type r, value_type g, value_type b, value_type a, agg::cover_type cover);

    static AGG_INLINE void blend_pix(unsigned op, value_type* p, value_type r, value_type g, value_type b,
                                     value_type a, agg::cover_type cover) {
        if (op == kCompColour)
            blendColour(p, r, g, b, a, cover);
        else
            agg::comp_op_table_rgba<color_type, order_type>::g_comp_op_func[op](p, r, g, b, a, cover);
    }
};

using PixNormal = agg::pixfmt_bgra32_pre;
using PixCustom = agg::pixfmt_custom_blend_rgba<Blender, agg::rendering_buffer>;
using BaseNormal = agg::renderer_base<PixNormal>;
using BaseCustom = agg::renderer_base<PixCustom>;
// Clipping in double precision before the rasterizer's fixed-point conversion, so that far-away
// coordinates cannot overflow it.
using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;

// The AGG operator of a blend mode index 1..12.
unsigned compOpOf(int32_t mode);

// Device-pixel clip, inclusive bounds; empty when x2 < x1 or y2 < y1.
struct ClipBox {
    int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    bool isEmpty() const { return x2 < x1 || y2 < y1; }
};

// Largest coordinate, in editor units, that a shape may use; beyond it (or non-finite) the shape
// is dropped.
inline constexpr float kCoordinateLimit = 1.0e7f;
inline bool usable(float v) { return std::isfinite(v) && std::fabs(v) <= kCoordinateLimit; }
inline bool usable(vec2 p) { return usable(p.x) && usable(p.y); }

inline uint8_t toByte(float v) {
    return v >= 1.0f ? 255 : v > 0.0f ? uint8_t(std::lround(v * 255.0f)) : 0;
}

}  // namespace AM_Render

struct AM_FontEngine::Impl {
    using Engine = agg::font_engine_freetype_int32;
    using Cache = agg::font_cache_manager<Engine>;

    Impl() : cache(engine) {}
    Engine engine;
    Cache cache;
};

struct AM_Context::Impl {
    struct State {
        agg::rgba8 paint{0, 0, 0, 255};  // straight
        const AM_Font* font = nullptr;
        float fontSize = 9.0f;
        int32_t blendMode = AM_BlendMode::kNormal;
        vec2 origin;
        float scale = 1.0f;
        AM_Render::ClipBox clip;
    };

    Impl(AM_FrameBuffer& target, float scale);
    void attach();  // after the buffer's size changed
    void applyClip();
    AM_Render::ClipBox fullClip() const;

    double deviceX(float x) const { return (double(x) + state.origin.x) * state.scale; }
    double deviceY(float y) const { return (double(y) + state.origin.y) * state.scale; }
    agg::rgba8 premultipliedPaint() const {
        agg::rgba8 c = state.paint;
        c.premultiply();
        return c;
    }

    // Calls f with the renderer base of the current blend mode.
    template <class F>
    void withBase(F&& f) {
        if (state.blendMode == AM_BlendMode::kNormal) {
            f(baseNormal);
        } else {
            pixCustom.comp_op(AM_Render::compOpOf(state.blendMode));
            f(baseCustom);
        }
    }
    // Fills what the rasterizer holds with the paint colour.
    void renderSolid();
    // Adds a device path to the rasterizer (reset first) and fills it.
    template <class VertexSource>
    void fill(VertexSource& path) {
        rasterizer.reset();
        rasterizer.add_path(path);
        renderSolid();
    }

    AM_FrameBuffer* buffer;
    agg::rendering_buffer rbuf;
    AM_Render::PixNormal pixNormal;
    AM_Render::PixCustom pixCustom;
    AM_Render::BaseNormal baseNormal;
    AM_Render::BaseCustom baseCustom;
    AM_Render::Rasterizer rasterizer;
    agg::scanline_u8 scanline;
    State state;
    std::vector<AM_Render::ClipBox> clipStack;
    std::vector<State> stateStack;
    // Glyphs of the text being laid out: code point, pen position in device pixels, and whether
    // it comes from the default font because the context's font lacks it.
    struct PlacedGlyph {
        char32_t codePoint;
        double x;
        bool fromDefaultFont;
    };
    std::vector<PlacedGlyph> glyphs;
    AM_FontEngine* fontEngine = nullptr;
    bool warnedWithoutFontEngine = false;
    std::unique_ptr<AM_FrameBuffer> ownedBuffer;
};
