/*
 * Collects font files into a list searched by name, and makes one font and size at a time current
 * in the glyph engine behind impl_. The registry owns the AM_Font objects and hands out plain
 * pointers, which the engine compares by address for its selection, metrics cache and list of
 * failed fonts. select compares a request with the remembered state and reloads or resizes only on
 * a difference; getMetrics then answers from what that load stored.
 */
#include "render/AM_Font.h"

#include <algorithm>
#include <system_error>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "foundation/AM_Log.h"
#include "render/AM_RenderInternal.h"

// ---- registry

AM_FontRegistry::AM_FontRegistry() { addFolder(kSystemFontFolder); }

// Clearing destroys the AM_Font objects, so pointers obtained earlier from findFont or
// getDefaultFont end here. The given folder goes first because the first font to claim a name
// keeps it.
void AM_FontRegistry::setFontFolder(const std::filesystem::path& folder) {
    fonts_.clear();
    if (!folder.empty())
        addFolder(folder);
    addFolder(kSystemFontFolder);
}

void AM_FontRegistry::addFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // The error_code overloads turn a missing or unreadable folder into an early end of the loop
    // instead of an exception.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string extension = it->path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
        if ((extension == ".ttf" || extension == ".otf") && it->is_regular_file(ec))
            files.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the list repeatable, and also which file wins
    // a shared stem: A.otf precedes A.ttf and takes the name A.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files)
        addFontFile(file);
}

bool AM_FontRegistry::addFontFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return false;
    const std::string name = file.stem().string();
    if (findFont(name) != nullptr)
        return false;
    fonts_.push_back(std::make_unique<AM_Font>(name, file, 0));
    return true;
}

const AM_Font* AM_FontRegistry::findFont(std::string_view name) const {
    for (const auto& font : fonts_)
        if (font->getName() == name)
            return font.get();
    return nullptr;
}

const AM_Font* AM_FontRegistry::getDefaultFont() const {
    if (const AM_Font* font = findFont(kDefaultFontName))
        return font;
    return fonts_.empty() ? nullptr : fonts_.front().get();
}

void AM_FontRegistry::forEachFont(const std::function<void(const AM_Font&)>& function) const {
    for (const auto& font : fonts_)
        function(*font);
}

// ---- engine

AM_FontEngine::AM_FontEngine(const AM_FontRegistry& registry) : registry_(registry), impl_(std::make_unique<Impl>()) {
    Impl::Engine& engine = impl_->engine;
    // Unhinted outlines rasterized by AGG itself: the same shapes whatever the FreeType build.
    engine.hinting(false);
    engine.flip_y(true);
    engine.resolution(72);  // so that a size in points is a size in pixels, fractions included
    engine.gamma(agg::gamma_none());
}

AM_FontEngine::~AM_FontEngine() = default;

bool AM_FontEngine::select(const AM_Font* font, double pixelSize) {
    if (font == nullptr)
        font = registry_.getDefaultFont();
    if (font == nullptr)
        return false;
    // A font that failed once is refused without another attempt, so its failure is logged only
    // once.
    if (std::find(failedFonts_.begin(), failedFonts_.end(), font) != failedFonts_.end())
        return false;
    Impl::Engine& engine = impl_->engine;
    // The rendering mode is handed over at load time, so a changed antialiasing setting needs a
    // reload even for the same font.
    if (font != selected_ || antialiasing_ != selectedAntialiasing_) {
        const agg::glyph_rendering rendering = antialiasing_ ? agg::glyph_ren_agg_gray8 : agg::glyph_ren_agg_mono;
        if (!engine.load_font(font->getPath().c_str(), unsigned(font->getFaceIndex()), rendering)) {
            AM_STD::logString("AM_FontEngine: cannot load font '" + font->getPath().string() + "'");
            failedFonts_.push_back(font);
            selected_ = nullptr;
            return false;
        }
        selected_ = font;
        selectedAntialiasing_ = antialiasing_;
        // Forces the height to be set again after a load, even when the requested size is the same
        // as before.
        selectedSize_ = 0.0;
        metrics_ = readMetrics(*font);
    }
    if (pixelSize != selectedSize_) {
        engine.height(pixelSize);
        selectedSize_ = pixelSize;
    }
    return true;
}

void AM_FontEngine::setSubpixelPhase(int32_t phase) {
    if (phase == phase_)
        return;
    phase_ = phase;
    impl_->engine.transform(agg::trans_affine_translation(double(phase) / kSubpixelPhases, 0.0));
}

AM_FontEngine::VerticalMetrics AM_FontEngine::readMetrics(const AM_Font& font) {
    for (const auto& [cached, metrics] : metricsCache_)
        if (cached == &font)
            return metrics;
    // These proportions stand when the file cannot be opened or gives no em size.
    VerticalMetrics metrics{0.8, 0.2, 0.0};
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, font.getPath().c_str(), font.getFaceIndex(), &face) == 0) {
            if (face->units_per_EM > 0) {
                const double em = face->units_per_EM;
                metrics.ascent = face->ascender / em;
                // FreeType's descender is negative below the baseline, hence the sign. With 2000
                // units per em, ascender 1800, descender -400 and height 2400, the results are
                // 0.9, 0.2 and a line gap of 0.1.
                metrics.descent = -face->descender / em;
                metrics.lineGap = std::max(0.0, face->height / em - metrics.ascent - metrics.descent);
            }
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
    }
    metricsCache_.emplace_back(&font, metrics);
    return metrics;
}
