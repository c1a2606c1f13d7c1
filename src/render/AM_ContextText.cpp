// Text of the drawing context: measuring, placing and drawing glyphs of the font engine.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/AM_Log.h"
#include "render/AM_Context.h"
#include "render/AM_RenderInternal.h"

using namespace AM_Render;

namespace {

// Above this size prepareFont fails, so text is neither drawn nor measured: getTextWidth answers
// 0.
constexpr float kMaximumFontSize = 2000.0f;  // device pixels per em

// Decodes one code point at i and moves i behind it; malformed bytes give U+FFFD.
char32_t nextCodePoint(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    // Needs i < text.size(). The lead byte is consumed before any check, so even malformed text
    // moves i forward and the loops of the callers end.
    const unsigned char lead = byte(i++);
    if (lead < 0x80)
        return lead;
    int length;
    char32_t cp;
    // Here length counts the bytes after the lead. E2 82 AC starts with cp = 0x02, becomes 0x82
    // and then 0x20AC. A stray continuation byte matches none of the patterns and gives U+FFFD by
    // itself.
    if ((lead & 0xE0) == 0xC0)
        length = 1, cp = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        length = 2, cp = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        length = 3, cp = lead & 0x07;
    else
        return 0xFFFD;
    for (int k = 0; k < length; ++k) {
        // The offending byte is not consumed, so it is decoded afresh by the next call: C3 41
        // gives U+FFFD and then the letter A.
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (byte(i++) & 0x3F);
    }
    // Smallest value that needs 1, 2 or 3 continuation bytes. Overlong forms such as C0 AF are
    // refused this way, along with surrogates and values above U+10FFFF.
    const char32_t minimum[] = {0x80, 0x800, 0x10000};
    if (cp < minimum[length - 1] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    return cp;
}

// Byte length of the first code point of text.
size_t firstCodePointLength(std::string_view text) {
    // The text must not be empty, since the decoder reads its first byte unchecked.
    size_t i = 0;
    nextCodePoint(text, i);
    return i;
}

// Byte offset of the start of the last code point.
size_t lastCodePointStart(std::string_view text) {
    size_t i = text.size();
    // Steps back over continuation bytes to the nearest other byte. Empty text, or text of
    // continuation bytes alone, gives 0.
    while (i > 0) {
        --i;
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            break;
    }
    return i;
}

using Cache = AM_FontEngine::Impl::Cache;
using PlacedGlyph = AM_Context::Impl::PlacedGlyph;

// Lays out text from pen position 0 in device pixels at the selected font and size: advances
// with kerning, and the default font for glyphs the font lacks. Fills glyphs and answers the
// width. Leaves the font selected.
double layoutText(AM_FontEngine& engine, const AM_Font* font, double size, std::string_view text,
                  std::vector<PlacedGlyph>& glyphs) {
    glyphs.clear();
    // Measuring and drawing both lay out at phase 0, so the phase used for the last drawn glyph
    // has no influence on the positions.
    engine.setSubpixelPhase(0);
    Cache& cache = engine.impl().cache;
    const AM_Font* fallback = engine.getRegistry().getDefaultFont();
    // Compared with the default font below, so that no second lookup is made when the selected
    // font already is the default one. The font argument may be null and cannot serve for this.
    const AM_Font* selected = engine.getSelectedFont();
    double x = 0.0, y = 0.0;
    unsigned previousIndex = 0;
    bool previousFromDefault = false;
    for (size_t i = 0; i < text.size();) {
        const char32_t cp = nextCodePoint(text, i);
        const agg::glyph_cache* glyph = cache.glyph(unsigned(cp));
        bool fromDefault = false;
        // Glyph index 0 is the font's missing-glyph entry. Only then is the default font tried,
        // and its glyph is used only if it is a real one.
        if (glyph != nullptr && glyph->glyph_index == 0 && fallback != nullptr && fallback != selected &&
            engine.select(fallback, size)) {
            const agg::glyph_cache* other = cache.glyph(unsigned(cp));
            if (other != nullptr && other->glyph_index != 0) {
                glyphs.push_back(PlacedGlyph{cp, x, true});
                x += other->advance_x;
                // Glyph indices have meaning within one font only, so no kerning pair may span the
                // change of font.
                previousIndex = 0;
                fromDefault = true;
            }
            // Must follow every successful switch to the default font, found glyph or not, as the
            // next characters are looked up in the context's own font.
            engine.select(font, size);
            if (fromDefault) {
                previousFromDefault = true;
                continue;
            }
            // Looked up again after the two font switches instead of using the earlier pointer.
            // When both fonts lack the character, the missing-glyph box of the context's font is
            // what gets placed.
            glyph = cache.glyph(unsigned(cp));
        }
        if (glyph == nullptr)
            continue;
        // Kerning moves x before the glyph is placed, so it is part of both the position and the
        // width. The vertical part in y is not used.
        if (previousIndex != 0 && !previousFromDefault)
            engine.impl().engine.add_kerning(previousIndex, glyph->glyph_index, &x, &y);
        glyphs.push_back(PlacedGlyph{cp, x, false});
        x += glyph->advance_x;
        previousIndex = glyph->glyph_index;
        previousFromDefault = false;
    }
    return x;
}

// Renders laid-out glyphs with the pen at (originX, baselineY), one pass per font and subpixel
// phase so that the engine switches its glyph cache only a few times per text.
template <class Base>
void renderGlyphs(AM_FontEngine& engine, const AM_Font* font, double size, const std::vector<PlacedGlyph>& glyphs,
                  double originX, double baselineY, Base& base, const agg::rgba8& colour) {
    // Two renderers, because the cache may hold a glyph as anti-aliased coverage or as a one-bit
    // shape.
    agg::renderer_scanline_aa_solid<Base> grey(base);
    agg::renderer_scanline_bin_solid<Base> mono(base);
    grey.color(colour);
    mono.color(colour);
    Cache& cache = engine.impl().cache;
    // The baseline is put on a whole device row; only the horizontal position has subpixel phases.
    const double y = std::floor(baselineY + 0.5);
    constexpr int32_t kPhases = AM_FontEngine::kSubpixelPhases;
    auto placeOf = [&](const PlacedGlyph& g, int32_t& phase) {
        const double x = originX + g.x;
        double whole = std::floor(x);
        // With 4 phases, x = 10.3 would give column 10 and phase 1, while x = 10.9 rounds to phase
        // 4, which is phase 0 of column 11.
        phase = int32_t(std::lround((x - whole) * kPhases));
        if (phase == kPhases)
            phase = 0, whole += 1.0;
        return whole;
    };
    bool anyFromDefault = false;
    for (const PlacedGlyph& g : glyphs)
        anyFromDefault = anyFromDefault || g.fromDefaultFont;
    for (int pass = 0; pass < (anyFromDefault ? 2 : 1); ++pass) {
        const bool fromDefault = pass == 1;
        // If the default font cannot be selected, its glyphs are left out; the context's font is
        // still selected again below.
        if (fromDefault && !engine.select(engine.getRegistry().getDefaultFont(), size))
            break;
        for (int32_t phase = 0; phase < kPhases; ++phase) {
            bool phaseSelected = false;
            for (const PlacedGlyph& g : glyphs) {
                int32_t glyphPhase = 0;
                const double x = placeOf(g, glyphPhase);
                if (g.fromDefaultFont != fromDefault || glyphPhase != phase)
                    continue;
                // The phase is switched on the first glyph that needs it, so phases without glyphs
                // cost no switch.
                if (!phaseSelected) {
                    engine.setSubpixelPhase(phase);
                    phaseSelected = true;
                }
                // Placed glyphs carry the code point, not a cache pointer, because the cached
                // shape depends on the font and phase selected now.
                const agg::glyph_cache* glyph = cache.glyph(unsigned(g.codePoint));
                // A glyph without ink (a blank) has inverted bounds; AGG's adaptor would
                // overflow adding the position to them.
                if (glyph == nullptr || glyph->bounds.x1 > glyph->bounds.x2 || glyph->bounds.y1 > glyph->bounds.y2)
                    continue;
                // Positions the cache's shared adaptors on this glyph, so it has to be rendered
                // before the next one is set up.
                cache.init_embedded_adaptors(glyph, x, y);
                if (glyph->data_type == agg::glyph_data_gray8)
                    agg::render_scanlines(cache.gray8_adaptor(), cache.gray8_scanline(), grey);
                else if (glyph->data_type == agg::glyph_data_mono)
                    agg::render_scanlines(cache.mono_adaptor(), cache.mono_scanline(), mono);
            }
        }
    }
    // Puts back the phase and font that layoutText and the callers of prepareFont count on.
    engine.setSubpixelPhase(0);
    if (anyFromDefault)
        engine.select(font, size);
}

}  // namespace

// Only the pointer is kept, so the font has to live as long as the context may draw with it.
void AM_Context::setFont(const AM_Font* font) { impl_->state.font = font; }
const AM_Font* AM_Context::getFont() const { return impl_->state.font; }

void AM_Context::setFontSize(float size) {
    // An unusable size keeps the previous one. Zero is accepted and makes prepareFont refuse, so
    // no text appears.
    if (std::isfinite(size) && size >= 0.0f)
        impl_->state.fontSize = size;
}

float AM_Context::getFontSize() const { return impl_->state.fontSize; }

void AM_Context::setFontEngine(AM_FontEngine* engine) { impl_->fontEngine = engine; }
AM_FontEngine* AM_Context::getFontEngine() const { return impl_->fontEngine; }

bool AM_Context::canDrawText() const {
    return impl_->fontEngine != nullptr && impl_->fontEngine->getRegistry().getDefaultFont() != nullptr;
}

namespace {

// Selects the context's font at its device size; false when no text can be drawn.
bool prepareFont(AM_Context::Impl& impl, double& deviceSize) {
    if (impl.fontEngine == nullptr)
        return false;
    // The engine works in device pixels: size 12 at scale 2 selects 24. The check below is written
    // so that a size that is not a number fails too.
    deviceSize = double(impl.state.fontSize) * impl.state.scale;
    if (!(deviceSize > 0.0) || deviceSize > kMaximumFontSize)
        return false;
    return impl.fontEngine->select(impl.state.font, deviceSize);
}

}  // namespace

float AM_Context::getTextWidth(std::string_view text) {
    double size = 0.0;
    if (text.empty() || !prepareFont(*impl_, size))
        return 0.0f;
    // Overwrites the context's glyph list, which drawText also fills. A layout must therefore be
    // rendered before anything else is measured.
    const double width = layoutText(*impl_->fontEngine, impl_->state.font, size, text, impl_->glyphs);
    return float(width / impl_->state.scale);
}

AM_FontMetrics AM_Context::getFontMetrics() {
    double size = 0.0;
    if (!prepareFont(*impl_, size))
        return AM_FontMetrics{};
    // The metrics are per em, so multiplying by the editor size gives editor units and the scale
    // drops out. The font must be selected first, which prepareFont did.
    const AM_FontEngine::VerticalMetrics m = impl_->fontEngine->getMetrics();
    const float em = impl_->state.fontSize;
    return AM_FontMetrics{float(m.ascent * em), float(m.descent * em), float(m.lineGap * em)};
}

void AM_Context::drawText(std::string_view text, const AM_Rect& rect, int32_t hAlign, int32_t vAlign) {
    Impl& impl = *impl_;
    if (impl.fontEngine == nullptr) {
        // The flag belongs to the context, so a control that repaints constantly logs a single
        // line.
        if (!impl.warnedWithoutFontEngine) {
            impl.warnedWithoutFontEngine = true;
            AM_STD::log("WARNING: AM_Context::drawText without a font engine");
        }
        return;
    }
    if (text.empty() || !usable(rect.x) || !usable(rect.y) || !usable(rect.width) || !usable(rect.height) ||
        impl.state.clip.isEmpty())
        return;
    double size = 0.0;
    if (!prepareFont(impl, size))
        return;
    const AM_FontEngine::VerticalMetrics perEm = impl.fontEngine->getMetrics();
    const float ascent = float(perEm.ascent * impl.state.fontSize), descent = float(perEm.descent * impl.state.fontSize);
    // Fills impl.glyphs for renderGlyphs below and gives the width for the alignment. Glyph
    // positions stay in device pixels; only the width is turned into editor units.
    const float width = float(layoutText(*impl.fontEngine, impl.state.font, size, text, impl.glyphs) / impl.state.scale);
    float x = rect.x;
    // The text is not cut to the rectangle: centred text that is too wide sticks out equally on
    // both sides.
    if (hAlign == 1)
        x = rect.x + (rect.width - width) * 0.5f;
    else if (hAlign == 2)
        x = rect.right() - width;
    float baseline = rect.y + ascent;
    // Centres the span from ascent to descent. With height 20, ascent 10 and descent 2 the
    // baseline lies at 14, leaving 4 units above and below.
    if (vAlign == 1)
        baseline = rect.y + rect.height * 0.5f + (ascent - descent) * 0.5f;
    else if (vAlign == 2)
        baseline = rect.bottom() - descent;
    const agg::rgba8 colour = impl.premultipliedPaint();
    impl.withBase([&](auto& base) {
        renderGlyphs(*impl.fontEngine, impl.state.font, size, impl.glyphs, impl.deviceX(x), impl.deviceY(baseline), base, colour);
    });
}

std::string AM_Context::truncateText(std::string_view text, float width, int32_t mode) {
    // Text that cannot be measured has width 0 and so comes back whole for any width of 0 or more.
    if (getTextWidth(text) <= width)
        return std::string(text);
    std::string rest(text);
    if (mode == 1) {
        while (!rest.empty()) {
            rest.erase(0, firstCodePointLength(rest));
            const std::string candidate = "..." + rest;
            // The 8 units are held back in this mode only, and only once text has been removed: at
            // width 100 the shortened text may take 92.
            if (getTextWidth(candidate) <= width - 8.0f)
                return candidate;
        }
        return "...";
    }
    while (!rest.empty()) {
        // Removes one whole character each time, so no UTF-8 sequence is cut. The full candidate
        // is measured again because kerning with the dots counts. If even the dots are too wide,
        // they are still returned.
        rest.erase(lastCodePointStart(rest));
        const std::string candidate = rest + "...";
        if (getTextWidth(candidate) <= width)
            return candidate;
    }
    return "...";
}

float AM_Context::drawTextWrapped(std::string_view text, const AM_Rect& rect, float lineHeight) {
    if (!canDrawText()) {
        drawText(text, rect, 0, 0);  // logs once
        return 0.0f;
    }
    std::vector<std::string> lines;
    std::string line;
    auto fits = [&](const std::string& s) { return getTextWidth(s) <= rect.width; };
    auto addWord = [&](const std::string& word) {
        // Runs of blanks produce empty words, which are dropped; words are rejoined with one
        // space, so indentation and double spaces disappear.
        if (word.empty())
            return;
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (fits(candidate)) {
            line = candidate;
            return;
        }
        if (!line.empty())
            lines.push_back(line);
        line.clear();
        // A word wider than the rectangle is broken between characters.
        std::string piece;
        for (size_t i = 0; i < word.size();) {
            const size_t start = i;
            nextCodePoint(word, i);
            const std::string next = piece + word.substr(start, i - start);
            // The check for an empty piece puts at least one character on each line, even when the
            // rectangle is narrower than that character.
            if (!piece.empty() && !fits(next)) {
                lines.push_back(piece);
                piece = word.substr(start, i - start);
            } else {
                piece = next;
            }
        }
        // The last piece stays open so that the next word can follow it on the same line.
        line = piece;
    };
    std::string word;
    for (size_t i = 0; i <= text.size(); ++i) {
        // A line break is imagined behind the text to flush the last word. The test of i below
        // keeps it from adding a line: "a\n\nb" gives three lines, the middle one empty, and "a\n"
        // gives one.
        const char c = i < text.size() ? text[i] : '\n';
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            addWord(word);
            word.clear();
            if (c == '\n' && i < text.size()) {
                lines.push_back(line);
                line.clear();
            }
        } else {
            word.push_back(c);
        }
    }
    if (!line.empty())
        lines.push_back(line);
    // Empty lines draw nothing but keep their height. Lines below the bottom of the rectangle are
    // drawn as well and count in the result.
    for (size_t i = 0; i < lines.size(); ++i)
        drawText(lines[i], AM_Rect{rect.x, rect.y + float(i) * lineHeight, rect.width, lineHeight}, 0, 0);
    return float(lines.size()) * lineHeight;
}
