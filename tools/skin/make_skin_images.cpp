// Draws the product skin's images into data/Images (run from the repository root, or give the
// Images folder as the argument). Every image is drawn at twice the size it is used at, so it
// stays sharp at 200 %; the layout scripts state that with the graphics' "scale" property.
//
//   KnobBody.png          a knob's body (30 x 30)
//   KnobRing/N.png        the value arc and pointer, frame N of 49 over the knob's travel
//   KnobRingBipolar/N.png the same with the arc from the centre, for ranges around zero
//   SwitchBody.png        a rotary switch's body (30 x 30)
//   SwitchPointer/N.png   its pointer, frame N of 49
//   MeterBack.png         the output meter's track (120 x 10)
//   MeterBar/N.png        N of 32 segments lit
//   ButtonBack.png        a push button's face (30 x 22)
//   CableSocket.png       a modulation target's cable socket (24 x 24)
//   CablePlug.png         a modulation source's plug (20 x 20)
//   KeyboardBack.png      the on-screen keyboard at rest: five octaves and the top C (684 x 54)
//   Keys/key_*.png        each key of an octave held down, shaped around its neighbours; key_wp
//                         a whole white key (19 x 54, black keys 11 x 35)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "render/AM_Context.h"
#include "render/AM_FrameBuffer.h"
#include "render/AM_PNGCodec.h"

namespace {

constexpr float kScale = 2.0f;  // pixels per editor unit of every image
constexpr float kPi = 3.14159265358979f;
constexpr float kSweep = 300.0f;  // degrees a knob turns, centred on the top
constexpr int32_t kDialFrames = 49;
constexpr int32_t kMeterSegments = 32;

struct Rgba {
    float r, g, b, a;
};

constexpr Rgba kAccent{1.0f, 0.604f, 0.180f, 1.0f};  // "vx accent"
constexpr Rgba kSwitchAccent{0.45f, 0.72f, 1.0f, 1.0f};

void paint(AM_Context& context, const Rgba& c) { context.setPaintRGBA(c.r, c.g, c.b, c.a); }

// A vertical light falloff over a circle: lit from above, darker below.
class DomeShader : public PathShader {
public:
    DomeShader(float top, float bottom, Rgba light, Rgba dark) : top_(top), bottom_(bottom), light_(light), dark_(dark) {}
    void shade(int32_t, int32_t y, float, float rgba[4]) override {
        const float t = std::clamp((float(y) + 0.5f - top_) / (bottom_ - top_), 0.0f, 1.0f);
        rgba[0] = light_.r + (dark_.r - light_.r) * t;
        rgba[1] = light_.g + (dark_.g - light_.g) * t;
        rgba[2] = light_.b + (dark_.b - light_.b) * t;
        rgba[3] *= light_.a + (dark_.a - light_.a) * t;
    }

private:
    float top_, bottom_;
    Rgba light_, dark_;
};

std::vector<vec2> circle(vec2 centre, float radius) {
    std::vector<vec2> points;
    for (int32_t i = 0; i < 128; ++i) {
        const float a = float(i) / 128.0f * 2.0f * kPi;
        points.push_back(vec2{centre.x + std::sin(a) * radius, centre.y - std::cos(a) * radius});
    }
    return points;
}

bool save(AM_Context& context, const std::filesystem::path& path) {
    const int32_t w = context.getPixelBuffer().getWidth(), h = context.getPixelBuffer().getHeight();
    std::vector<uint32_t> argb(size_t(w) * size_t(h));
    context.readPixels(argb.data(), w, h);
    AM_Image image;
    image.width = w;
    image.height = h;
    image.rgba.resize(argb.size() * 4);
    for (size_t i = 0; i < argb.size(); ++i) {
        image.rgba[i * 4 + 0] = uint8_t(argb[i] >> 16);
        image.rgba[i * 4 + 1] = uint8_t(argb[i] >> 8);
        image.rgba[i * 4 + 2] = uint8_t(argb[i]);
        image.rgba[i * 4 + 3] = uint8_t(argb[i] >> 24);
    }
    std::filesystem::create_directories(path.parent_path());
    if (!AM_PNGCodec::write(path, image)) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

std::unique_ptr<AM_Context> canvas(float width, float height) {
    return AM_makeOffscreenContext(int32_t(width * kScale), int32_t(height * kScale), kScale);
}

// A dial's body in a square of side s: a soft shadow, a rim and a domed cap.
void drawBody(AM_Context& c, float s, Rgba rim) {
    const vec2 centre{s / 2, s / 2};
    const float r = s / 2 - 3.0f;
    c.setPaintRGBA(0, 0, 0, 0.35f);
    c.fillCircle(vec2{centre.x, centre.y + 0.8f}, r + 1.2f);
    paint(c, rim);
    c.fillCircle(centre, r);
    DomeShader dome((centre.y - r) * kScale, (centre.y + r) * kScale, Rgba{0.36f, 0.38f, 0.42f, 1}, Rgba{0.13f, 0.14f, 0.16f, 1});
    const std::vector<vec2> cap = circle(centre, r - 1.5f);
    c.setPaintRGBA(1, 1, 1, 1);
    c.fillPolygon(cap.data(), int32_t(cap.size()), &dome);
    c.setPaintRGBA(1, 1, 1, 0.10f);
    c.strokeCircle(centre, r - 1.5f, 0.5f);
}

// The pointer of a dial at fraction f of its travel.
void drawPointer(AM_Context& c, float s, float f, Rgba colour) {
    const vec2 centre{s / 2, s / 2};
    const float r = s / 2 - 3.0f;
    const float a = (f - 0.5f) * kSweep / 180.0f * kPi;
    const vec2 dir{std::sin(a), -std::cos(a)};
    paint(c, colour);
    c.drawLine(vec2{centre.x + dir.x * r * 0.25f, centre.y + dir.y * r * 0.25f}, vec2{centre.x + dir.x * (r - 2.5f), centre.y + dir.y * (r - 2.5f)},
               1.6f);
}

// The ring of a knob at fraction f: the track of the whole travel, the arc from the start (or
// from the centre) up to the value, and the pointer.
void drawRing(AM_Context& ring, float s, float f, bool fromCentre) {
    const vec2 centre{s / 2, s / 2};
    ring.setPaintRGBA(1, 1, 1, 0.12f);
    ring.fillRingSegment(centre, s / 2 - 1.6f, s / 2 - 0.2f, -kSweep / 2, kSweep / 2);
    const float from = fromCentre ? 0.0f : -kSweep / 2, to = -kSweep / 2 + kSweep * f;
    if (std::fabs(to - from) > 0.01f) {
        paint(ring, kAccent);
        ring.fillRingSegment(centre, s / 2 - 1.6f, s / 2 - 0.2f, std::min(from, to), std::max(from, to));
    }
    drawPointer(ring, s, f, Rgba{0.95f, 0.96f, 0.98f, 1});
}

bool knobImages(const std::filesystem::path& images) {
    const float s = 30.0f;
    auto body = canvas(s, s);
    drawBody(*body, s, Rgba{0.08f, 0.09f, 0.10f, 1});
    bool ok = save(*body, images / "KnobBody.png");
    for (const bool fromCentre : {false, true})
        for (int32_t i = 0; i < kDialFrames; ++i) {
            auto ring = canvas(s, s);
            drawRing(*ring, s, float(i) / float(kDialFrames - 1), fromCentre);
            ok = save(*ring, images / (fromCentre ? "KnobRingBipolar" : "KnobRing") / (std::to_string(i) + ".png")) && ok;
        }
    return ok;
}

bool switchImages(const std::filesystem::path& images) {
    const float s = 30.0f;
    auto body = canvas(s, s);
    drawBody(*body, s, Rgba{0.16f, 0.22f, 0.30f, 1});
    // Marks at the ends of the travel.
    const vec2 centre{s / 2, s / 2};
    body->setPaintRGBA(1, 1, 1, 0.35f);
    for (const float f : {0.0f, 0.5f, 1.0f}) {
        const float a = (f - 0.5f) * kSweep / 180.0f * kPi;
        body->fillCircle(vec2{centre.x + std::sin(a) * (s / 2 - 1.2f), centre.y - std::cos(a) * (s / 2 - 1.2f)}, 0.7f);
    }
    bool ok = save(*body, images / "SwitchBody.png");
    for (int32_t i = 0; i < kDialFrames; ++i) {
        const float f = float(i) / float(kDialFrames - 1);
        auto pointer = canvas(s, s);
        drawPointer(*pointer, s, f, kSwitchAccent);
        const float a = (f - 0.5f) * kSweep / 180.0f * kPi;
        paint(*pointer, kSwitchAccent);
        pointer->fillCircle(vec2{centre.x + std::sin(a) * (s / 2 - 1.2f), centre.y - std::cos(a) * (s / 2 - 1.2f)}, 1.1f);
        ok = save(*pointer, images / "SwitchPointer" / (std::to_string(i) + ".png")) && ok;
    }
    return ok;
}

// The colour of meter segment i: green, then yellow, the last ones orange.
Rgba segmentColour(int32_t i) {
    const float t = float(i) / float(kMeterSegments - 1);
    if (t < 0.7f)
        return Rgba{0.30f, 0.85f, 0.40f, 1};
    if (t < 0.9f)
        return Rgba{0.95f, 0.85f, 0.25f, 1};
    return kAccent;
}

bool meterImages(const std::filesystem::path& images) {
    const float w = 120.0f, h = 10.0f;
    const float pitch = (w - 2.0f) / float(kMeterSegments);
    auto back = canvas(w, h);
    back->setPaintRGBA(0.05f, 0.06f, 0.07f, 1);
    back->fillRoundedRect(AM_Rect{0, 0, w, h}, 2.0f);
    for (int32_t i = 0; i < kMeterSegments; ++i) {
        const Rgba c = segmentColour(i);
        back->setPaintRGBA(c.r, c.g, c.b, 0.12f);
        back->fillRect(AM_Rect{1.0f + float(i) * pitch + 0.25f, 1.5f, pitch - 0.75f, h - 3.0f});
    }
    bool ok = save(*back, images / "MeterBack.png");
    for (int32_t n = 0; n <= kMeterSegments; ++n) {
        auto bar = canvas(w, h);
        for (int32_t i = 0; i < n; ++i) {
            paint(*bar, segmentColour(i));
            bar->fillRect(AM_Rect{1.0f + float(i) * pitch + 0.25f, 1.5f, pitch - 0.75f, h - 3.0f});
        }
        ok = save(*bar, images / "MeterBar" / (std::to_string(n) + ".png")) && ok;
    }
    return ok;
}

bool buttonImages(const std::filesystem::path& images) {
    const float w = 30.0f, h = 22.0f;
    auto face = canvas(w, h);
    face->setPaintRGBA(0, 0, 0, 0.4f);
    face->fillRoundedRect(AM_Rect{0.5f, 1.0f, w - 1.0f, h - 1.0f}, 3.5f);
    face->setPaintRGBA(0.33f, 0.35f, 0.39f, 1);
    face->fillRoundedRect(AM_Rect{0.5f, 0.5f, w - 1.0f, h - 1.5f}, 3.5f);
    DomeShader dome(1.0f * kScale, (h - 1.5f) * kScale, Rgba{0.27f, 0.29f, 0.33f, 1}, Rgba{0.17f, 0.18f, 0.21f, 1});
    const float x0 = 1.0f, y0 = 1.0f, x1 = w - 1.0f, y1 = h - 1.5f, r = 3.0f;
    std::vector<vec2> outline;
    for (int32_t corner = 0; corner < 4; ++corner) {
        const vec2 centre = corner == 0 ? vec2{x1 - r, y0 + r} : corner == 1 ? vec2{x1 - r, y1 - r} : corner == 2 ? vec2{x0 + r, y1 - r} : vec2{x0 + r, y0 + r};
        for (int32_t i = 0; i <= 8; ++i) {
            const float a = (float(corner) * 90.0f + float(i) * 90.0f / 8.0f) / 180.0f * kPi;
            outline.push_back(vec2{centre.x + std::sin(a) * r, centre.y - std::cos(a) * r});
        }
    }
    face->setPaintRGBA(1, 1, 1, 1);
    face->fillPolygon(outline.data(), int32_t(outline.size()), &dome);
    return save(*face, images / "ButtonBack.png");
}

// A jack in a square of side s: a shadowed metal nut of the rim's colour around a dark hole.
void drawJack(AM_Context& c, float s, Rgba rim, float hole) {
    const vec2 centre{s / 2, s / 2};
    const float r = s / 2 - 1.5f;
    c.setPaintRGBA(0, 0, 0, 0.4f);
    c.fillCircle(vec2{centre.x, centre.y + 0.7f}, r + 0.8f);
    DomeShader dome((centre.y - r) * kScale, (centre.y + r) * kScale, rim, Rgba{rim.r * 0.45f, rim.g * 0.45f, rim.b * 0.45f, 1});
    const std::vector<vec2> nut = circle(centre, r);
    c.setPaintRGBA(1, 1, 1, 1);
    c.fillPolygon(nut.data(), int32_t(nut.size()), &dome);
    c.setPaintRGBA(0.06f, 0.07f, 0.08f, 1);
    c.fillCircle(centre, r * hole);
    c.setPaintRGBA(1, 1, 1, 0.18f);
    c.strokeCircle(centre, r * hole, 0.5f);
}

bool jackImages(const std::filesystem::path& images) {
    auto socket = canvas(24.0f, 24.0f);
    drawJack(*socket, 24.0f, Rgba{0.55f, 0.58f, 0.63f, 1}, 0.42f);
    auto plug = canvas(20.0f, 20.0f);
    drawJack(*plug, 20.0f, kAccent, 0.3f);
    return save(*socket, images / "CableSocket.png") && save(*plug, images / "CablePlug.png");
}

// The keyboard's geometry as the keyboard control computes it from the key images: white keys
// of the key image's width, black keys centred at these fractions of the octave, as deep as 65 %
// of the keys' height.
constexpr float kWhiteW = 19.0f, kKeyH = 54.0f, kBlackW = 11.0f, kBlackH = 35.0f;
constexpr int32_t kWhiteKeys = 36;
constexpr float kBlackCentre[5] = {0.13f, 0.3f, 0.55f, 0.71f, 0.87f};
constexpr int32_t kWhiteSemitone[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int32_t kBlackSemitone[5] = {1, 3, 6, 8, 10};
const char* const kKeyNames[12] = {"key_cp", "key_csp", "key_dp", "key_dsp", "key_ep", "key_fp",
                                   "key_fsp", "key_gp", "key_gsp", "key_ap", "key_asp", "key_hp"};

float blackLeft(int32_t j) { return kBlackCentre[j] * 7.0f * kWhiteW - kBlackW / 2.0f; }

// A white key from x (its left edge in the image) with its top cut away where black keys of the
// octave lie over it (octave-relative x of the key: left); a whole key (the top C) keeps its top.
void whiteKey(AM_Context& c, float x, float left, Rgba top, Rgba bottom, bool whole = false) {
    DomeShader shade(0.0f, kKeyH * kScale, top, bottom);
    c.setPaintRGBA(1, 1, 1, 1);
    const AM_Rect lower{x + 0.5f, kBlackH, kWhiteW - 1.0f, kKeyH - kBlackH - 0.5f};
    const std::vector<vec2> low{{lower.x, lower.y}, {lower.right(), lower.y}, {lower.right(), lower.bottom()}, {lower.x, lower.bottom()}};
    c.fillPolygon(low.data(), int32_t(low.size()), &shade);
    // The upper part: the key's width less the black keys that reach into it.
    float from = left + 0.5f, to = left + kWhiteW - 0.5f;
    for (int32_t j = 0; j < 5 && !whole; ++j) {
        const float b0 = blackLeft(j), b1 = b0 + kBlackW;
        if (b1 > from && b0 < to) {
            if (b0 <= from + 0.01f)
                from = std::max(from, b1);
            else
                to = std::min(to, b0);
        }
    }
    if (to > from) {
        const float x0 = x + (from - left), x1 = x + (to - left);
        const std::vector<vec2> up{{x0, 0.0f}, {x1, 0.0f}, {x1, kBlackH + 0.5f}, {x0, kBlackH + 0.5f}};
        c.fillPolygon(up.data(), int32_t(up.size()), &shade);
    }
}

void blackKey(AM_Context& c, float x, Rgba top, Rgba bottom) {
    c.setPaintRGBA(0, 0, 0, 0.45f);
    c.fillRoundedRect(AM_Rect{x, 0.0f, kBlackW, kBlackH + 1.0f}, 1.5f);
    DomeShader shade(0.0f, kBlackH * kScale, top, bottom);
    const std::vector<vec2> body{{x + 1.0f, 0.0f}, {x + kBlackW - 1.0f, 0.0f}, {x + kBlackW - 1.0f, kBlackH - 1.0f}, {x + 1.0f, kBlackH - 1.0f}};
    c.setPaintRGBA(1, 1, 1, 1);
    c.fillPolygon(body.data(), int32_t(body.size()), &shade);
}

constexpr Rgba kIvoryTop{0.93f, 0.93f, 0.91f, 1}, kIvoryBottom{0.80f, 0.80f, 0.78f, 1};
constexpr Rgba kEbonyTop{0.20f, 0.21f, 0.23f, 1}, kEbonyBottom{0.06f, 0.06f, 0.07f, 1};
constexpr Rgba kHeldTop{1.0f, 0.78f, 0.52f, 1}, kHeldBottom{1.0f, 0.604f, 0.180f, 1};
constexpr Rgba kHeldBlackTop{0.85f, 0.50f, 0.15f, 1}, kHeldBlackBottom{0.55f, 0.30f, 0.06f, 1};

bool keyboardImages(const std::filesystem::path& images) {
    const float width = kWhiteW * float(kWhiteKeys);
    auto back = canvas(width, kKeyH);
    back->setPaintRGBA(0.05f, 0.06f, 0.07f, 1);
    back->fillRect(AM_Rect{0, 0, width, kKeyH});
    for (int32_t i = 0; i < kWhiteKeys; ++i)
        whiteKey(*back, float(i) * kWhiteW, float(i % 7) * kWhiteW, kIvoryTop, kIvoryBottom, i == kWhiteKeys - 1);
    // The top C stands alone: no black key to its right.
    for (int32_t octave = 0; octave < kWhiteKeys / 7; ++octave)
        for (int32_t j = 0; j < 5; ++j)
            blackKey(*back, float(octave) * 7.0f * kWhiteW + blackLeft(j), kEbonyTop, kEbonyBottom);
    bool ok = save(*back, images / "KeyboardBack.png");
    for (int32_t w = 0; w < 7; ++w) {
        auto key = canvas(kWhiteW, kKeyH);
        whiteKey(*key, 0.0f, float(w) * kWhiteW, kHeldTop, kHeldBottom);
        ok = save(*key, images / "Keys" / (std::string(kKeyNames[kWhiteSemitone[w]]) + ".png")) && ok;
    }
    for (int32_t j = 0; j < 5; ++j) {
        auto key = canvas(kBlackW, kBlackH);
        blackKey(*key, 0.0f, kHeldBlackTop, kHeldBlackBottom);
        ok = save(*key, images / "Keys" / (std::string(kKeyNames[kBlackSemitone[j]]) + ".png")) && ok;
    }
    // The top C: a white key with nothing cut away.
    auto whole = canvas(kWhiteW, kKeyH);
    whiteKey(*whole, 0.0f, 0.0f, kHeldTop, kHeldBottom, true);
    return save(*whole, images / "Keys" / "key_wp.png") && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path images = argc > 1 ? argv[1] : "data/Images";
    std::error_code ec;
    for (const char* folder : {"KnobRing", "KnobRingBipolar", "SwitchPointer", "MeterBar", "Keys"})
        std::filesystem::remove_all(images / folder, ec);
    const bool ok = knobImages(images) && switchImages(images) && meterImages(images) && buttonImages(images) && jackImages(images) && keyboardImages(images);
    return ok ? 0 : 1;
}
