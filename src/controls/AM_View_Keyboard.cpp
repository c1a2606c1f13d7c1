/*
 * Draws two on-screen piano keyboards and turns clicks, drags and key presses into note
 * parameters. A click goes through keyAt and velocityAt to playAt, which ends the previous note
 * and lets sendNote write the key, then the velocity; velocity 0 is the note-off. What is lit
 * comes back separately: onTimer polls the meters and a 128-bit map of sounding keys and redraws
 * on a change. Hit tests and drawing read the widths and edges that computeGeometry leaves behind,
 * so it has to run first. KeyboardV2 sizes itself from its key graphics and adds a twelve-bit note
 * mask, edited on markers in its lowest octave.
 */
#include "controls/AM_View_Keyboard.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

using AM_ControlSupport::finiteOr;
using AM_ControlSupport::viewInterfaceOf;

const AM_PortDescriptor kPorts[] = {
    {0, "KeyMeter", 1, {AM_ParamType::kMeter}},
    {1, "VelMeter", 1, {AM_ParamType::kMeter}},
    {2, "InternalKey", 1, {AM_ParamType::kStepped}},
    {3, "InternalVel", 1, {AM_ParamType::kStepped}},
    {4, "KeyPressed", 1, {AM_ParamType::kComplexRaw}},
    {5, "QuantizeBits", 1, {AM_ParamType::kStepped}},
};
const char* const kColours[] = {"Background", "Border", "Value", "Quantize"};
// Pressed-key images are looked up as kKeyFirst + semitone, so the twelve entries from key_cp to
// key_hp have to stay in semitone order. key_wp stands apart: it draws the single C at the top
// end.
const char* const kGraphics[] = {"KeyboardBackground", "KeyboardValue", "KeyboardHandle", "key_wp", "key_cp", "key_csp",
                                 "key_dp",  "key_dsp", "key_ep", "key_fp", "key_fsp", "key_gp", "key_gsp", "key_ap", "key_asp", "key_hp"};

// The semitone of each white key of an octave, and the white keys and black keys among the
// first n semitones from C.
constexpr int32_t kWhiteSemitone[7] = {0, 2, 4, 5, 7, 9, 11};
// For a black key this is the white key to its left: semitone 6 gives 3, the same as semitone 5.
constexpr int32_t kWhiteIndex[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
// Indexed by a count, not by a semitone: the first 5 semitones (C to E) hold 3 white keys here and
// 2 black ones in kBlackUpTo.
constexpr int32_t kWhiteUpTo[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
constexpr int32_t kBlackUpTo[12] = {0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5};
constexpr int32_t kBlackSemitone[5] = {1, 3, 6, 8, 10};

// The menus of both keyboards.
constexpr int32_t kCommand = AM_View_KeyboardV2::kCommand;

// Truncates to an index in 0..count-1. The float is clamped before the cast because converting an
// out-of-range float to an integer is undefined; 7.3 with a count of 7 ends as 6, and a non-finite
// value as 0.
int32_t truncIndex(float value, int32_t count) {
    if (!std::isfinite(value))
        return 0;
    return std::clamp(int32_t(std::clamp(value, -1.0f, float(count))), 0, count - 1);
}

// Octaves of a point: subtracts octave widths from fx (strictly beyond one with `strict`),
// counting from octave index 3; bounded so that no width can loop for long.
int32_t octaveOf(float& fx, float octaveWidth, bool strict) {
    // Index 3 makes the left edge key 36, since the callers compute 12 * octave + semitone.
    int32_t o = 3;
    if (!(octaveWidth > 0.0f) || !std::isfinite(fx))
        return o;
    const float whole = std::floor(fx / octaveWidth);
    // The bulk step leaves at least one width over, so the loop below still decides the boundary
    // case. With a width of 70, fx = 140 becomes 70 in octave 4; the strict form stops there, at
    // the end of that octave, while the other goes on to fx = 0 in octave 5.
    if (whole > 1.0f) {
        const float n = std::min(whole - 1.0f, 20.0f);
        fx -= n * octaveWidth;
        o += int32_t(n);
    }
    for (int32_t guard = 0; guard < 24 && (strict ? fx > octaveWidth : fx >= octaveWidth); ++guard) {
        fx -= octaveWidth;
        ++o;
    }
    return o;
}

}  // namespace

// ---- shared

AM_KeyboardBase::AM_KeyboardBase(AM_ViewMan* viewMan, const AM_Rect& bounds, bool v2) : AM_ViewControl(viewMan, bounds), v2_(v2) {
    // Both keyboards share the tables. The plain one registers five ports and three colours, which
    // leaves out the last entry of each, QuantizeBits and Quantize, so new entries cannot simply
    // be put in front of them.
    initPorts(0, v2 ? 6 : 5, kPorts, 0, nullptr, v2 ? 4 : 3, kColours, 16, kGraphics, true);
    allKeys_.fill(0xFF);
    countKeys();
}

// The double modulo keeps negative numbers in 0..11: -2 becomes 10, a black key.
bool AM_KeyboardBase::isBlack(int32_t semitone) {
    const int32_t s = ((semitone % 12) + 12) % 12;
    return s == 1 || s == 3 || s == 6 || s == 8 || s == 10;
}

// Splits keyCount_ into whole octaves and a remainder: 61 keys give 5 octaves and 1 key over, so
// 35 + 1 white and 25 + 0 black keys. A negative count is taken as zero.
void AM_KeyboardBase::countKeys() {
    int32_t octaves = 0, rest = std::max(keyCount_, 0);
    whiteKeys_ = blackKeys_ = 0;
    while (rest >= 12 && octaves < 12) {
        rest -= 12;
        ++octaves;
        whiteKeys_ += 7;
        blackKeys_ += 5;
    }
    // After the cap of 12 octaves the remainder may still be large; the limit keeps it inside the
    // 12-entry tables.
    rest = std::min(rest, 11);
    whiteKeys_ += kWhiteUpTo[rest];
    blackKeys_ += kBlackUpTo[rest];
    octaves_ = octaves;
}

const float* AM_KeyboardBase::getParameterValuePointer(int32_t) { return &lastKey_; }

// Keeps a local copy of the four note values for drawing and playing. A null or non-finite value
// leaves the copy as it was but is still handed to the base class.
void AM_KeyboardBase::setPortValue(int32_t port, const float* value) {
    if (value != nullptr && std::isfinite(*value)) {
        switch (port) {
        case kKeyMeter: shownKey_ = *value; break;
        case kVelMeter: shownVelocity_ = *value; break;
        case kInternalKey: lastKey_ = *value; break;
        case kInternalVel: lastVelocity_ = *value; break;
        default: break;
        }
    }
    AM_ViewControl::setPortValue(port, value);
}

// One bit per key, lowest bit first: key 61 is bit 5 of byte 7. The range test comes first because
// it guards both the array index and the shift.
bool AM_KeyboardBase::isSounding(int32_t key) const {
    return key >= 0 && key <= kHighestKey && (sounding_[size_t(key / 8)] & (1u << (key % 8))) != 0;
}

void AM_KeyboardBase::setSounding(int32_t key, bool on) {
    if (key < 0 || key > kHighestKey)
        return;
    uint8_t& byte = sounding_[size_t(key / 8)];
    byte = uint8_t(on ? byte | (1u << (key % 8)) : byte & ~(1u << (key % 8)));
    invalidate();
}

// In edit mode KeyboardV2 shows its keys as pressed, so that the placement of the key graphics can
// be judged without playing.
const std::array<uint8_t, 16>& AM_KeyboardBase::shownKeys() const { return isEditable() && v2_ ? allKeys_ : sounding_; }

bool AM_KeyboardBase::hasNotePorts() const { return getParamInfo(kInternalKey) != nullptr && getParamInfo(kInternalVel) != nullptr; }

// Writes one note to the two internal ports. A velocity of 0 is the release; a key out of range is
// logged and nothing is sent. lastKey_ and lastVelocity_ are not assigned here but in
// setPortValue.
void AM_KeyboardBase::sendNote(int32_t key, int32_t velocity) {
    if (key < 0 || key > kHighestKey) {
        AM_STD::log("%s: no key %d to play", getName(), key);
        return;
    }
    float k = float(key), v = float(std::clamp(velocity, 0, 127));
    // The velocity parameter's own range is kept too.
    if (const ParamInfo* info = getParamInfo(kInternalVel); info != nullptr && info->maxValue >= info->minValue)
        v = std::clamp(v, info->minValue, info->maxValue);
    // The key goes before the velocity: KeyboardV2's setPortValue files an incoming velocity under
    // lastKey_, so the other order would credit it to the previous key.
    setNormalisedValue(kInternalKey, &k);
    setNormalisedValue(kInternalVel, &v);
    // Releases are left out, so the space key can repeat the last note at the velocity it was
    // struck with.
    if (v > 0.5f)
        playedVelocity_ = v;
}

// Ends the last note if it is still on; otherwise it does nothing, so callers need not check. The
// velocity is cleared before sending, so that a second call in between finds nothing to release.
void AM_KeyboardBase::releaseLast() {
    if (lastVelocity_ > 0.5f) {
        lastVelocity_ = 0.0f;
        sendNote(int32_t(lastKey_), 0);
    }
}

// Plays one note at a time and works as a toggle. With an octave shift of 1, a click on key 60
// plays 72; if 72 sounds already it is released instead, and otherwise the previous note ends
// before 72 starts.
void AM_KeyboardBase::playAt(vec2 point) {
    if (!hasNotePorts())
        return;
    const int32_t k = keyAt(point) + 12 * octaveShift_;
    // The unshifted key will do here: velocityAt looks at the key's colour, which is the same in
    // every octave.
    int32_t v = velocityAt(point, keyAt(point));
    if (k < 0 || k > kHighestKey)
        return;  // beyond the keys
    if (isSounding(k))
        v = 0;  // a sounding key is released
    else
        releaseLast();
    sendNote(k, v);
}

// Arrow keys move the octave in which clicks play; the drawn keys stay where they are. A return of
// true means the key was used.
bool AM_KeyboardBase::keyChar(int32_t key, uint32_t) {
    if (key == kKeyLeft || key == kKeyRight || key == kKeyDown || key == kKeyUp) {
        const int32_t step = key == kKeyLeft || key == kKeyDown ? -1 : 1;
        octaveShift_ = std::clamp(octaveShift_ + step, -kMaximumOctaveShift, kMaximumOctaveShift);
        AM_STD::log("%s octave shift %d", getName(), octaveShift_);
        invalidate();
        return true;
    }
    // Space toggles the last note: it is released while on, and otherwise struck again at
    // playedVelocity_. Without note ports the key is still consumed.
    if (key == kKeySpace) {
        if (!hasNotePorts())
            return true;
        if (lastVelocity_ > 0.5f)
            releaseLast();
        else
            sendNote(int32_t(lastKey_), int32_t(playedVelocity_));
        return true;
    }
    return false;
}

// Pulls the displayed state from the interface's values and redraws on a real change, so an idle
// keyboard costs no drawing.
void AM_KeyboardBase::onTimer() {
    if (!isVisible(true))
        return;
    AM_View_Interface* vi = viewInterfaceOf(*this);
    if (vi == nullptr)
        return;
    bool changed = false;
    for (const int32_t port : {int32_t(kKeyMeter), int32_t(kVelMeter)}) {
        const ParamInfo* info = getParamInfo(port);
        const float* current = info != nullptr ? vi->getValuePointer(info->ParamID) : nullptr;
        float& stored = port == kKeyMeter ? shownKey_ : shownVelocity_;
        if (current != nullptr && std::isfinite(*current) && *current != stored) {
            stored = *current;
            changed = true;
        }
    }
    // The record replaces the whole map, including bits set through setSounding. Without a record
    // the map stays as it is.
    if (const ParamInfo* info = getParamInfo(kKeyPressed)) {
        size_t size = 0;
        const void* record = vi->getValueRecord(info->ParamID, size);
        if (record != nullptr) {
            // A short record sounds nothing past its end.
            std::array<uint8_t, 16> keys{};
            std::memcpy(keys.data(), record, std::min(size, keys.size()));
            if (keys != sounding_) {
                sounding_ = keys;
                changed = true;
            }
        }
    }
    if (changed)
        invalidate();
}

bool AM_KeyboardBase::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    // "vertical" is offered but no vertical layout exists.
    if (chosen && tag == kContextMenuTag && AM_MenuCommand::kind(item.command) == kCommand &&
        AM_MenuCommand::argument(item.command) == AM_View_KeyboardV2::kVertical)
        return true;
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

// ---- Keyboard

AM_View_Keyboard::AM_View_Keyboard(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_KeyboardBase(viewMan, bounds, false) {
    setTypeName("Keyboard");
    computeGeometry();
}

// Spreads the white keys over the width of the bounds. For 350 units and 35 white keys a white key
// is 10 wide, an octave 70 and a black key 5.5 + 2 = 7.5.
void AM_View_Keyboard::computeGeometry() {
    countKeys();
    const float w = bounds_.width, h = bounds_.height;
    whiteWidth_ = whiteKeys_ > 0 ? w / float(whiteKeys_) : 0.0f;
    octaveWidth_ = 7.0f * whiteWidth_;
    blackWidth_ = octaveWidth_ * 7.85714f * 0.01f + 2.0f;
    const float ww = whiteWidth_, bw = blackWidth_;
    // Left edges of the twelve semitones in the upper part of the keys, where a key ends at the
    // next one's edge. With the widths above, C# runs from 6.5 to 14. keyAt searches this as an
    // ascending list.
    edges_ = {0.0f, 0.65f * ww, 0.65f * ww + bw, 1.75f * ww, 1.75f * ww + bw, 3.0f * ww,
              3.6f * ww, 3.6f * ww + bw, 4.7f * ww, 4.7f * ww + bw, 5.75f * ww, 5.75f * ww + bw};
    blackDepth_ = std::trunc(0.65f * h);
}

// With white keys 10 wide, x = 150 lies 10 units into octave 5. Below the black keys 10 / 10 picks
// the second white key, note 62; in the upper part 10 falls between the edges 6.5 and 14, which is
// C#, note 61.
int32_t AM_View_Keyboard::keyAt(vec2 point) const {
    float fx = point.x - bounds_.x;
    const float dy = point.y - bounds_.y;
    // The strict form keeps a point exactly on an octave's right border in that octave, so the
    // last pixel column belongs to its B and not to a C beyond it.
    const int32_t o = octaveOf(fx, octaveWidth_, true);
    // B has no edge after it in the list, so it is the answer when the search below finds none.
    int32_t semitone = 11;
    if (dy > blackDepth_) {
        semitone = kWhiteSemitone[truncIndex(whiteWidth_ > 0.0f ? fx / whiteWidth_ : 0.0f, 7)];
    } else {
        for (int32_t j = 1; j < 12; ++j)
            if (edges_[size_t(j)] > fx) {
                semitone = j - 1;
                break;
            }
    }
    return 12 * o + semitone;
}

// Loud at the top, soft at the bottom: for a height of 100, y = 0 gives 127, y = 50 gives 65 and y
// = 100 gives 1. The result stays at 1 or more because 0 would be taken as a release.
int32_t AM_View_Keyboard::velocityAt(vec2 point, int32_t key) const {
    const float dy = point.y - bounds_.y;
    // A black key is shorter, so its own depth is the full scale; otherwise its soft end could not
    // be reached.
    const float h = dy <= blackDepth_ && isBlack(key) ? blackDepth_ : bounds_.height;
    if (!(h > 0.0f) || !std::isfinite(dy))
        return 127;
    // The top row would give 128: the note's range ends at 127.
    return std::clamp(128 - int32_t(std::clamp(dy * 127.0f / h, -1.0f, 200.0f)), 1, 127);
}

// The note is not tied to the button: it stays on until the same key is clicked while it sounds,
// another key is played, or space releases it.
bool AM_View_Keyboard::mouseDown(vec2 point, uint32_t) {
    playAt(point);
    return false;
}

bool AM_View_Keyboard::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        if (!menu.isActive())
            return;
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kCommand, AM_View_KeyboardV2::kVertical), "vertical", AM_MenuFlags::kCheckable, nullptr);
    });
}

// Paints from back to front: background image and fill, key outlines, images of the sounding keys,
// then the overlay graphic over everything.
void AM_View_Keyboard::draw(AM_Context& context) {
    const AM_Rect& b = bounds_;
    if (const AM_Graphic* background = getGraphic(kKeyboardBackground))
        background->drawFrameValue(context, b, 1.0f, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), b);
    // Without a usable meter value this is -1, which matches no key.
    const int32_t shown = int32_t(finiteOr(shownKey_, -1.0f));
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        const float ww = whiteWidth_, bottom = b.y + b.height - 1.5f;
        for (int32_t i = 0; i < whiteKeys_; ++i) {
            const float x = b.x + float(i) * ww + 0.5f;
            const int32_t w = i % 7;
            // C and F have no black key on their left, so their border line runs the full height;
            // the others start below the black keys.
            const float f = w == 0 || w == 3 ? 0.0f : 0.65f;
            context.drawLine(vec2{x, b.y + std::trunc(f * b.height) + 0.5f}, vec2{x, bottom}, 1.0f);
            const int32_t key = kLowestKey + 12 * (i / 7) + kWhiteSemitone[w];
            // The key reported by the key meter gets a thick lower edge; this is separate from the
            // sounding map used further down.
            context.drawLine(vec2{x + ww - 2.0f, bottom}, vec2{x, bottom}, key == shown ? 4.0f : 1.0f);
        }
        // The same left edges as in computeGeometry, as percentages of an octave: 9.285714 is 0.65
        // of a white key divided by 7. If one list changes, the other has to follow, or the
        // outlines part from the hit areas.
        static constexpr float kBlackAt[5] = {9.285714f, 25.0f, 51.42857f, 67.14286f, 82.14286f};
        const float lower = b.y + std::trunc(0.65f * b.height) - 0.5f;
        for (int32_t j = 0; j < blackKeys_; ++j) {
            const float x = b.x + float(j / 5) * octaveWidth_ + kBlackAt[j % 5] * octaveWidth_ / 100.0f - 0.5f;
            context.drawLine(vec2{x, b.y + 0.5f}, vec2{x, lower}, 1.0f);
            const int32_t key = kLowestKey + 12 * (j / 5) + kBlackSemitone[j % 5];
            context.drawLine(vec2{x + 0.0785714f * octaveWidth_ - 2.0f, lower}, vec2{x, lower}, key == shown ? 4.0f : 1.0f);
        }
    }
    // The C above the last whole octave. The loop stops before it, and it is drawn afterwards with
    // key_wp, the graphic for a key without a black neighbour.
    const int32_t topKey = kLowestKey + 12 * octaves_;
    for (int32_t key = kLowestKey; key < topKey && key <= kHighestKey; ++key) {
        if (!isSounding(key))
            continue;
        const int32_t s = key % 12;
        const AM_Graphic* g = getGraphic(kKeyFirst + s);
        if (g == nullptr)
            continue;
        // Octave 3 starts at the left edge, as in keyAt. White keys are placed by their index and
        // black ones by their edge, one unit further left.
        const float x = b.x + float(key / 12 - 3) * octaveWidth_ +
                        (isBlack(s) ? edges_[size_t(s)] - 1.0f : float(kWhiteIndex[s]) * whiteWidth_);
        g->drawFrame(context, 0, vec2{x, b.y}, 1.0f, 1.0f);
    }
    if (isSounding(topKey))
        if (const AM_Graphic* g = getGraphic(kKeyWp))
            g->drawFrame(context, 0, vec2{b.x + float(octaves_) * octaveWidth_, b.y}, 1.0f, 1.0f);
    if (const AM_Graphic* value = getGraphic(kKeyboardValue))
        value->drawFrameValue(context, b, 1.0f, 1.0f);
}

// ---- KeyboardV2

const AM_View_KeyboardV2::Scale AM_View_KeyboardV2::kScales[kScaleCount] = {
    {"Chromatic", "H-H-H-H-H-H-H-H-H-H-H-H"},
    {"Minor", "W-H-W-W-H-W-W"},
    {"Melodic Minor", "W-H-W-W-W-W-H "},
    {"Harmonic Minor", "W-H-W-W-H-3H-H"},
    {"Minor Pentatonic", "3H-W-W-3H-W"},
    {"Blues", "3H-W-H-H-3H-W"},
    {"Major", "W-W-H-W-W-W-H"},
    {"Major Pentatonic", "W-W-3H-W-3H"},
    {"Phrygian Dominant", "H-3H-H-W-H-W-W"},
    {"Diminished", "H-W-H-W-H-W-H-W"},
    {"Dorian", "W-H-W-W-W-H-W"},
    {"Locrian", "H-W-W-H-W-W-W"},
    {"Lydian", "W-W-W-H-W-W-H"},
    {"Lydian Augmented", "W-W-W-W-H-W-H"},
    {"Mixolydian", "W-W-H-W-W-H-W"},
};

AM_View_KeyboardV2::AM_View_KeyboardV2(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_KeyboardBase(viewMan, bounds, true) {
    setTypeName("KeyboardV2");
    computeGeometry();
}

// Takes the layout from the key graphics where there are some and from the bounds otherwise. It is
// cheap enough to be repeated before drawing and mouse handling, so graphics or properties set
// later take effect.
void AM_View_KeyboardV2::computeGeometry() {
    const AM_Graphic* wp = getGraphic(kKeyWp);
    const AM_Graphic* background = getGraphic(kKeyboardBackground);
    const float h = bounds_.height;
    // The scale and the key count are worked out once per white-key graphic; scaledFrom_ remembers
    // which one they came from.
    if (wp != nullptr && background != nullptr && wp != scaledFrom_ && wp->getWidth() > 0 && wp->getHeight() > 0) {
        scaledFrom_ = wp;
        // Editor units per drawn unit: graphics drawn at twice their use size keep their key widths.
        imageScale_ = h / wp->getDrawHeight();
        int32_t whites = background->getWidth() / wp->getWidth();
        // Keys above 127 do not exist: the graphics may make room for more, never the keyboard.
        whites = std::clamp(whites, 1, 7 * ((kHighestKey - kLowestKey) / 12));
        // Whole octaves plus the closing C: a background 36 white keys wide gives 5 octaves, so 61
        // keys. Fewer than 7 white keys leave a single key.
        keyCount_ = (whites / 7) * 12 + 1;
    }
    countKeys();
    if (wp != nullptr && wp->getWidth() > 0) {
        whiteWidth_ = imageScale_ * wp->getDrawWidth();
    } else {
        // Without key graphics the bounds hold the white keys.
        whiteWidth_ = whiteKeys_ > 0 ? bounds_.width / float(whiteKeys_) : 0.0f;
    }
    octaveWidth_ = 7.0f * whiteWidth_;
    if (const AM_Graphic* cs = getGraphic(kKeyFirst + 1); cs != nullptr && cs->getWidth() > 0)
        blackWidth_ = imageScale_ * cs->getDrawWidth();
    else if (!(blackWidth_ > 0.0f) || wp == nullptr)
        blackWidth_ = 0.55f * whiteWidth_ + 2.0f;
    // Unlike in the plain keyboard these ranges overlap: white keys are given at full width and
    // black keys are centred over them. With white keys 10 wide and black ones 7.5, a C# position
    // of 0.13 puts its centre at 9.1 and its left edge at 5.35, inside C.
    for (int32_t w = 0; w < 7; ++w)
        edges_[size_t(kWhiteSemitone[w])] = float(w) * whiteWidth_;
    for (int32_t j = 0; j < 5; ++j)
        edges_[size_t(kBlackSemitone[j])] = blackPositions_[size_t(j)] * octaveWidth_ - blackWidth_ * 0.5f;
    const float rel = relHeightSeparation_;
    // A separation outside the open range 0..1 counts as not set and gives 0.65.
    blackDepth_ = std::trunc(h * (rel > 0.0f && rel < 1.0f ? rel : 0.65f));
    // The markers are squares at the lower end of the first octave's keys, as wide as the key.
    // This comes last because keyRect reads the edges and widths set above. A key without a
    // graphic gets an empty rectangle, which markerAt passes over.
    for (int32_t s = 0; s < 12; ++s) {
        const AM_Graphic* g = getGraphic(kKeyFirst + s);
        if (g == nullptr) {
            markers_[size_t(s)] = AM_Rect{};
            continue;
        }
        const AM_Rect key = keyRect(kLowestKey + s, g);
        markers_[size_t(s)] = AM_Rect{key.x, key.y + key.height - key.width, key.width, key.width};
    }
}

AM_Rect AM_View_KeyboardV2::keyRect(int32_t key, const AM_Graphic* graphic) const {
    const int32_t s = key % 12;
    const float x = bounds_.x + float(key / 12 - 3) * octaveWidth_ + edges_[size_t(s)];
    const float height = graphic != nullptr ? imageScale_ * graphic->getDrawHeight() : bounds_.height;
    return AM_Rect{x, bounds_.y, isBlack(s) ? blackWidth_ : whiteWidth_, height};
}

// A connected quantize parameter switches the markers on: mouseDown, draw and drawLock look at
// this flag.
bool AM_View_KeyboardV2::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (port == kQuantizeBits && param != nullptr)
        quantizeConnected_ = true;
    return AM_KeyboardBase::connectParameterPort(port, param);
}

// Remembers a velocity per key, scaled to 0..1, for keyAlpha. A velocity port carries no key of
// its own, so the value goes to the key that arrived last; the key has to be set first.
void AM_View_KeyboardV2::setPortValue(int32_t port, const float* value) {
    if (value != nullptr && std::isfinite(*value)) {
        const float v = std::clamp(*value / 127.0f, 0.0f, 1.0f);
        if (port == kVelMeter) {
            const float k = std::trunc(shownKey_);
            if (k >= 0.0f && k <= 127.0f)
                keyVelocity_[size_t(k)] = v;
        } else if (port == kInternalVel) {
            const float k = std::trunc(lastKey_);
            if (k >= 0.0f && k <= 127.0f)
                keyVelocity_[size_t(k)] = v;
        } else if (port == kQuantizeBits) {
            // The mask travels as a float. Rounding brings 144.9999 back to 145, and 4095 is the
            // largest value of twelve bits.
            quantizeMask_ = int32_t(std::floor(std::clamp(*value, 0.0f, 4095.0f) + 0.5f));
            invalidate();
        }
    }
    AM_KeyboardBase::setPortValue(port, value);
}

// Works like the plain keyboard's version, but the key ranges overlap in the upper part, so a
// black key has to win over the white keys beneath it.
int32_t AM_View_KeyboardV2::keyAt(vec2 point) const {
    float fx = point.x - bounds_.x;
    const float dy = point.y - bounds_.y;
    const int32_t o = octaveOf(fx, octaveWidth_, false);
    // The closing C has no black key over it, so its full width counts at any height. With 36
    // white keys this is octave 8, note 96.
    if (fx < whiteWidth_ && o - 3 == whiteKeys_ / 7)
        return 12 * o;  // the single top C
    if (dy > blackDepth_)
        return 12 * o + kWhiteSemitone[truncIndex(whiteWidth_ > 0.0f ? fx / whiteWidth_ : 0.0f, 7)];
    for (int32_t j = 0; j < 12; ++j) {
        const float edge = edges_[size_t(j)];
        const bool black = isBlack(j);
        if (fx < edge || fx > edge + (black ? blackWidth_ : whiteWidth_))
            continue;
        // A white key gives way where the next key begins. With C# starting at 5.35, a point at 8
        // lies within C's width, is skipped here and is found as C# in the next round. The part of
        // D under C# needs no test, since C# comes first.
        if (!black && fx >= (j == 11 ? octaveWidth_ : edges_[size_t(j + 1)]))
            continue;
        return 12 * o + j;
    }
    return 12 * o + 12;
}

// Runs the other way round from the plain keyboard: soft at the top and 127 at the lower end of
// the key. Below a black key's depth the value stays at 127.
int32_t AM_View_KeyboardV2::velocityAt(vec2 point, int32_t key) const {
    const float dy = point.y - bounds_.y;
    const float h = isBlack(key) ? blackDepth_ : bounds_.height;
    if (!(h > 0.0f) || !std::isfinite(dy))
        return 0;
    return std::clamp(int32_t(std::clamp(dy * 127.0f / h, -1.0f, 200.0f)), 0, 127);
}

// Returns the semitone of the marker under the point, or -1. Borders count as inside, so where two
// markers touch the lower semitone wins.
int32_t AM_View_KeyboardV2::markerAt(vec2 point) const {
    for (int32_t s = 0; s < 12; ++s) {
        const AM_Rect& m = markers_[size_t(s)];
        if (m.width > 0.0f && point.x >= m.x && point.x <= m.x + m.width && point.y >= m.y && point.y <= m.y + m.height)
            return s;
    }
    return -1;
}

// Stores the mask and sends it to the quantize port. Bit n stands for semitone n from C, so C, E
// and G make 1 + 16 + 128 = 145.
void AM_View_KeyboardV2::setMask(int32_t mask) {
    quantizeMask_ = mask & 0xFFF;
    const float value = float(quantizeMask_);
    setNormalisedValue(kQuantizeBits, &value);
    invalidate();
}

// Turns a step pattern into a note mask. H is one semitone, W two, and a digit multiplies the next
// step; other characters are skipped. "3H-W-W-3H-W" reaches 3, 5, 7, 10 and 12; from root 9 the
// notes are 9, 0, 2, 4 and 7, which makes the mask 661. A null pattern leaves just the root.
int32_t AM_View_KeyboardV2::scaleMask(const char* pattern, int32_t root) {
    bool set[13] = {};
    set[0] = true;
    int32_t p = 0, m = 1;
    for (const char* c = pattern; c != nullptr && *c != '\0'; ++c) {
        int32_t step = 0;
        if (*c == 'H')
            step = m;
        else if (*c == 'W')
            step = 2 * m;
        else if (*c >= '2' && *c <= '9')
            m = *c - '0';
        if (step == 0)
            continue;
        // Stopping here keeps the index within the 13 entries of the array.
        if (p + step > 12) {
            AM_STD::log("current > 12");
            break;
        }
        p += step;
        set[p] = true;
        m = 1;
    }
    // A pattern that does not end on the octave is reported, but its mask is still returned. Entry
    // 12 is the root again, so the loop below leaves it out.
    if (!set[12])
        AM_STD::log("ALERT! NotesSet[ 12 ] != 1");
    int32_t mask = 0;
    const int32_t r = ((root % 12) + 12) % 12;
    for (int32_t s = 0; s < 12; ++s)
        if (set[s])
            mask |= 1 << ((s + r) % 12);
    return mask;
}

bool AM_View_KeyboardV2::mouseDown(vec2 point, uint32_t modifiers) {
    computeGeometry();
    // Kept beyond the click: a scale chosen from the menu later takes this marker as its root.
    lastMarker_ = quantizeConnected_ ? markerAt(point) : -1;
    if (lastMarker_ >= 0) {
        AM_ViewMan* viewMan = getViewMan();
        if ((modifiers & kRightButton) != 0) {
            if (viewMan == nullptr)
                return false;
            viewMan->beginMenu(this, point, 0);
            for (int32_t i = 0; i < kScaleCount; ++i)
                viewMan->addMenuItem(0, AM_MenuCommand::make(kCommand, i), kScales[i].name, AM_MenuFlags::kCheckable, nullptr);
            viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
            viewMan->addMenuItem(0, AM_MenuCommand::make(kCommand, kClear), "Clear", 0, nullptr);
            viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
            buildParameterMenu(0);
            return viewMan->runMenu();
        }
        // Flips one note: with C, E and G set (145), a click on the D marker gives 149.
        setMask(quantizeMask_ ^ (1 << lastMarker_));
        return false;
    }
    playAt(point);
    return true;
}

// Glissando: on reaching another key the old note ends and the new one starts. Leaving the
// keyboard sideways is ignored, while the height is not tested.
void AM_View_KeyboardV2::mouseDrag(vec2 point, uint32_t) {
    if (!(point.x > bounds_.x && point.x < bounds_.x + bounds_.width) || !hasNotePorts())
        return;
    const int32_t key = keyAt(point);
    const int32_t k = key + 12 * octaveShift_;
    // lastKey_ holds the key as sent, octave shift included, so the shifted key is compared.
    // Moving within one key does not strike it again.
    if (float(k) == lastKey_ || k < 0 || k > kHighestKey)
        return;
    releaseLast();
    sendNote(k, velocityAt(point, key));
}

void AM_View_KeyboardV2::mouseUp(vec2 point, uint32_t modifiers) {
    // The release point first (a last glissando step), then the note-off, so that no note is
    // left sounding after the button is up.
    mouseDrag(point, modifiers);
    // In the other mode the note is held after the button is up, until a click or space releases
    // it.
    if (controlMode_ == 1)
        releaseLast();
}

// The scale menu and the context menu share one command kind; the tag tells them apart, 0 being
// the menu opened on a marker. What is not handled here, "vertical" included, goes to the base
// class.
bool AM_View_KeyboardV2::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && AM_MenuCommand::kind(item.command) == kCommand) {
        const int32_t which = AM_MenuCommand::argument(item.command);
        if (tag == 0 && which == kClear) {
            setMask(0);
            return true;
        }
        if (tag == 0 && which >= 0 && which < kScaleCount) {
            // Without a marker the root falls back to C.
            const int32_t root = std::max(lastMarker_, 0);
            AM_STD::log("Setting key %d to %s - %s", root, kScales[which].name, kScales[which].pattern);
            setMask(scaleMask(kScales[which].pattern, root));
            return true;
        }
        if (tag == kContextMenuTag && which == kNoteOffOnMouseUp) {
            controlMode_ = controlMode_ == 1 ? 0 : 1;
            AM_STD::log("controlMode = %d", controlMode_);
            return true;
        }
    }
    return AM_KeyboardBase::handleMenuCommand(x, tag, chosen, item);
}

bool AM_View_KeyboardV2::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        if (!menu.isActive())
            return;
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kCommand, kVertical), "vertical", AM_MenuFlags::kCheckable, nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kCommand, kNoteOffOnMouseUp), "NoteOffOnMouseUp",
                         AM_MenuFlags::kCheckable | (controlMode_ == 1 ? AM_MenuFlags::kChecked : 0), nullptr);
    });
}

// Blends between opaque and the key's velocity. With an effect of 0 keys are fully opaque; with
// 0.5 and a velocity of 0.6 the result is 0.3 + 0.5 = 0.8.
float AM_View_KeyboardV2::keyAlpha(int32_t key) const {
    const float e = std::clamp(finiteOr(velocityEffectOnAlpha_, 0.0f), 0.0f, 1.0f);
    return std::clamp(e * getKeyVelocity(key) + (1.0f - e), 0.0f, 1.0f);
}

void AM_View_KeyboardV2::draw(AM_Context& context) {
    // Graphics may have been given since the last layout (and in edit mode the bounds move).
    computeGeometry();
    const std::array<uint8_t, 16>& keys = shownKeys();
    // Tests the chosen map rather than calling isSounding, so that edit mode shows its keys as
    // pressed.
    auto sounds = [&](int32_t key) { return key >= 0 && key <= kHighestKey && (keys[size_t(key / 8)] & (1u << (key % 8))) != 0; };
    const AM_Rect& b = bounds_;
    if (const AM_Graphic* background = getGraphic(kKeyboardBackground))
        background->drawFrameValue(context, b, 1.0f, 1.0f);
    const AM_Colour red("red", 0xFF0000FFu);
    const AM_Colour* marker = getColour(kQuantize) != nullptr ? getColour(kQuantize) : &red;
    // The last key is the closing C. The loop leaves it out because it is drawn with key_wp below.
    const int32_t top = std::min(keyCount_ + kLowestKey - 1, kHighestKey);
    for (int32_t i = kLowestKey; i < top; ++i) {
        const int32_t s = i % 12;
        const AM_Graphic* g = getGraphic(kKeyFirst + s);
        if (g == nullptr)
            continue;
        const AM_Rect r = keyRect(i, g);
        if (sounds(i))
            g->drawInRect(context, r, keyAlpha(i));
        // Markers are drawn in the lowest octave, whether or not the key sounds; one marker stands
        // for its note in every octave. A set note is a filled dot, a cleared one a ring at half
        // the opacity.
        if (quantizeConnected_ && i < kLowestKey + 12) {
            const AM_Rect& m = markers_[size_t(s)];
            const vec2 centre{m.x + m.width * 0.5f, m.y + m.height * 0.5f};
            if ((quantizeMask_ & (1 << s)) != 0) {
                context.setPaintColour(marker);
                context.fillCircle(centre, 5.0f);
            } else {
                const AM_Colour half = marker->withAlpha(marker->alpha * 0.5f);
                context.setPaintColour(&half);
                context.strokeCircle(centre, 4.0f, 2.0f);
            }
        }
    }
    if (sounds(top))
        if (const AM_Graphic* wp = getGraphic(kKeyWp)) {
            const AM_Rect r{b.x + float(top / 12 - 3) * octaveWidth_, b.y, imageScale_ * wp->getDrawWidth(), imageScale_ * wp->getDrawHeight()};
            wp->drawInRect(context, r, keyAlpha(top));
        }
}

// Uses the free band between the two rows of markers in place of the given rectangle, so the lock
// covers neither. With black markers ending at 65 and white ones starting at 90, the band is 25
// high.
void AM_View_KeyboardV2::drawLock(AM_Context& context, const AM_Rect&) {
    if (!quantizeConnected_)
        return;
    const AM_Rect& c = markers_[0];
    const AM_Rect& cs = markers_[1];
    const AM_Rect& h = markers_[11];
    // Runs from the left of C's marker to the right of B's, and from the lower edge of C#'s marker
    // to the upper edge of B's.
    const AM_Rect band{c.x, cs.y + cs.height, h.x + h.width - c.x, h.y - (cs.y + cs.height)};
    AM_ViewControl::drawLock(context, band);
}

// Returns how many entries were added, the base class's included; entries already in the table are
// not counted. The names follow the order of blackPositions_, as in readProperty and writeControl.
int32_t AM_View_KeyboardV2::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_KeyboardBase::getPropertyTable(table);
    static const char* const kNames[5] = {"cs_pos_norm", "ds_pos_norm", "fs_pos_norm", "gs_pos_norm", "as_pos_norm"};
    static constexpr float kDefaults[5] = {0.13f, 0.3f, 0.55f, 0.71f, 0.87f};
    for (size_t j = 0; j < 5; ++j)
        table.push_back(describe(kFloat, kNames[j], &blackPositions_[j], 0, 1, kDefaults[j], 0.001f));
    table.push_back(describe(kFloat, "velocityEffectOnAlpha", &velocityEffectOnAlpha_, 0, 1, 0, 0.01f));
    return int32_t(table.size() - first);
}

bool AM_View_KeyboardV2::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    static const char* const kNames[5] = {"cs_pos_norm", "ds_pos_norm", "fs_pos_norm", "gs_pos_norm", "as_pos_norm"};
    float* target = nullptr;
    for (size_t j = 0; j < 5; ++j)
        if (std::strcmp(name, kNames[j]) == 0)
            target = &blackPositions_[j];
    if (std::strcmp(name, "velocityEffectOnAlpha") == 0)
        target = &velocityEffectOnAlpha_;
    if (std::strcmp(name, "RelHeightSeparation") == 0)
        target = &relHeightSeparation_;
    const bool mode = std::strcmp(name, "controlMode") == 0;
    // An unreadable number is logged and the old value kept, but the property still counts as
    // taken. Positions and the alpha effect are clamped to 0..1; the height separation is not,
    // because a value outside that range selects the default depth. controlMode becomes 1 for
    // exactly 1 and 0 otherwise.
    if (target != nullptr || mode) {
        char* end = nullptr;
        const float v = std::strtof(value, &end);
        if (end == value || !std::isfinite(v))
            AM_STD::log("%s: bad value for %s", getName(), name);
        else if (mode)
            controlMode_ = v == 1.0f ? 1 : 0;
        else
            *target = target == &relHeightSeparation_ ? v : std::clamp(v, 0.0f, 1.0f);
        computeGeometry();
        invalidate();
        return true;
    }
    const bool taken = AM_KeyboardBase::readProperty(name, id, value);
    // Properties read by the base class may affect the layout too, so the geometry is refreshed
    // whether or not the name was known.
    computeGeometry();
    invalidate();
    return taken;
}

void AM_View_KeyboardV2::writeControl(AM_LayoutWriter& writer) {
    AM_KeyboardBase::writeControl(writer);
    static const char* const kNames[5] = {"cs_pos_norm", "ds_pos_norm", "fs_pos_norm", "gs_pos_norm", "as_pos_norm"};
    for (size_t j = 0; j < 5; ++j)
        writer.add("\nPROPERTY control='%s' name='%s' id='0' value='%f'", getName(), kNames[j], double(blackPositions_[j]));
    writer.add("\nPROPERTY control='%s' name='controlMode' id='0' value='%d'", getName(), controlMode_);
    // Written when it is in effect; leaving it out keeps the default depth on the next load.
    if (relHeightSeparation_ > 0.0f && relHeightSeparation_ < 1.0f)
        writer.add("\nPROPERTY control='%s' name='RelHeightSeparation' id='0' value='%f'", getName(), double(relHeightSeparation_));
}
