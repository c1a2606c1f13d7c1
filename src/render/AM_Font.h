#pragma once
// Fonts of an editor. AM_FontRegistry lists the font files of the skin's font folder and then
// the system's DejaVu folder; a font is named by its file stem ("DejaVuSans", "DejaVuSans-Bold").
// AM_FontEngine rasterizes glyphs for the contexts of one view manager, always unhinted so that
// glyph shapes do not depend on the FreeType build or its environment. Registries and engines are
// GUI-thread objects.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AM_Font {
public:
    AM_Font(std::string name, std::filesystem::path path, int32_t faceIndex = 0)
        : name_(std::move(name)), path_(std::move(path)), faceIndex_(faceIndex) {}
    const std::string& getName() const { return name_; }
    const std::filesystem::path& getPath() const { return path_; }
    int32_t getFaceIndex() const { return faceIndex_; }

private:
    std::string name_;
    std::filesystem::path path_;
    int32_t faceIndex_;
};

class AM_FontRegistry {
public:
    static constexpr const char* kDefaultFontName = "DejaVuSans";
    static constexpr const char* kSystemFontFolder = "/usr/share/fonts/truetype/dejavu";

    // Lists the system folder only.
    AM_FontRegistry();
    // Lists the fonts (".ttf", ".otf") of folder, then those of the system folder whose names
    // are not taken yet; an empty path lists the system folder only.
    void setFontFolder(const std::filesystem::path& folder);
    // Adds one font file; false when the file does not exist or the name is taken.
    bool addFontFile(const std::filesystem::path& file);

    const AM_Font* findFont(std::string_view name) const;
    // "DejaVuSans", else the first listed font, else null.
    const AM_Font* getDefaultFont() const;
    void forEachFont(const std::function<void(const AM_Font&)>& function) const;
    int32_t countFonts() const { return int32_t(fonts_.size()); }

private:
    void addFolder(const std::filesystem::path& folder);

    std::vector<std::unique_ptr<AM_Font>> fonts_;
};

class AM_FontEngine {
public:
    explicit AM_FontEngine(const AM_FontRegistry& registry);
    ~AM_FontEngine();
    AM_FontEngine(const AM_FontEngine&) = delete;
    AM_FontEngine& operator=(const AM_FontEngine&) = delete;

    const AM_FontRegistry& getRegistry() const { return registry_; }
    // Grey-level glyphs (true) or one-bit glyphs (false).
    void setAntialiasing(bool on) { antialiasing_ = on; }
    bool getAntialiasing() const { return antialiasing_; }

    // Makes font (null: the registry's default) current at the pixel size; false when no font
    // can be loaded.
    bool select(const AM_Font* font, double pixelSize);
    const AM_Font* getSelectedFont() const { return selected_; }
    // Glyphs are rasterized at this many positions per device pixel, so that drawn text keeps
    // the measured advances to an eighth of a pixel.
    static constexpr int32_t kSubpixelPhases = 4;
    // Shifts the glyphs of the selected font right by phase / kSubpixelPhases of a pixel.
    void setSubpixelPhase(int32_t phase);

    struct VerticalMetrics {
        double ascent = 0, descent = 0, lineGap = 0;  // per em
    };
    // Of the selected font.
    VerticalMetrics getMetrics() const { return metrics_; }

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    VerticalMetrics readMetrics(const AM_Font& font);

    const AM_FontRegistry& registry_;
    std::unique_ptr<Impl> impl_;
    bool antialiasing_ = true;
    const AM_Font* selected_ = nullptr;
    bool selectedAntialiasing_ = true;
    double selectedSize_ = 0.0;
    int32_t phase_ = 0;
    VerticalMetrics metrics_;
    std::vector<std::pair<const AM_Font*, VerticalMetrics>> metricsCache_;
    std::vector<const AM_Font*> failedFonts_;
};
