#pragma once
// Learning about preset files without an engine: the parser of a preset's metadata block (and of
// the tag list, which has the same form), the header lines that name a preset's product and
// module, the check whether a file can be loaded into a module of a product, and the kind of
// item a path holds. Nothing here keeps state between calls: every operation may run on any
// thread (the preset library calls them from its scan threads).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/presets/AM_ClipboardType.h"

class AM_Parser {
public:
    // Header kind: the code page of the block's texts for AM_STD::toUTF8.
    enum HeaderKind : int32_t {
        kNoHeader = 0,
        kHeaderWindows1252 = 2,  // "/*@meta"
        kHeaderUTF8 = 3,         // "/*@Meta"
    };

    // Receives what the metadata parser finds. Every text is a view into the parsed text, valid
    // during the call. An empty main category or extra text means there is none.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // The number after a "Favourites" key.
        virtual void onFavourites(int32_t value) { (void)value; }
        // A key was read ("CategoriesHidden" arrives as "Categories").
        virtual void onKey(std::string_view key) { (void)key; }
        // A main category of a category list begins; extra is the text after its "/".
        virtual void onCategory(std::string_view key, std::string_view mainCategory, std::string_view extra) {
            (void)key, (void)mainCategory, (void)extra;
        }
        // One value: free texts whole and raw (escapes kept), list items one by one.
        virtual void onValue(std::string_view key, std::string_view mainCategory, std::string_view value,
                             std::string_view extra, int32_t headerKind) = 0;
        // The block ended.
        virtual bool onEnd() { return true; }
        // True: every list item of "Categories" opens its own main category; false: a main
        // category stays current until the next one.
        virtual bool oneCategoryPerItem() { return false; }
        // True: a text without a metadata header is not parsed at all.
        virtual bool needsMetaHeader() { return false; }
        // The key "CategoriesHidden" was read.
        virtual void onHiddenCategories() {}
        // A count the delegate may hold; none here.
        virtual std::optional<int32_t> getFavouritesCount() const { return std::nullopt; }
    };

    // The four free texts of a preset's metadata, raw as they stand between the quotes.
    struct MetaTexts {
        std::string author, usage, description, bank;
    };

    // Fills a caller's MetaTexts from the keys "Author", "Usage", "Description" and "Bank".
    class MetaDelegate : public Delegate {
    public:
        explicit MetaDelegate(MetaTexts* texts) : texts_(texts) {}
        void onValue(std::string_view key, std::string_view mainCategory, std::string_view value,
                     std::string_view extra, int32_t headerKind) override;
        bool onEnd() override { return true; }
        bool oneCategoryPerItem() override { return true; }
        bool needsMetaHeader() override { return true; }

    private:
        MetaTexts* texts_;
    };

    // What a path holds (determinteTypeFromFile).
    struct TypeScanResult {
        int32_t type = AM_Clipboard::unrecognised;
        std::string product;  // "#AM=" of a preset
        std::string module;   // "#cm=" of a preset, as it stands
        int32_t extra = 0;
    };

    // Whether a file can be loaded into a target (scanBuffer, scanFile).
    enum Verdict : int32_t {
        kLoadable = 0,
        kOtherProduct = 1,   // text: that product
        kOtherTarget = 2,    // text: the file's module, "Tuning", or "product:module"
        kSolmSample = 3,
        kNotLoadable = 4,
        kUnreadable = 5,     // scanFile only
    };
    struct LoadCheck {
        int32_t verdict = kNotLoadable;
        std::string text;
    };

    // Parses a metadata block (or, for delegates that need no header, a whole tag list). True when
    // the text was read to its end or to the end of the block; false when the delegate needs a
    // header that is missing, or when a text without header holds "*/". What the delegate throws
    // is not caught.
    static bool parseMetaComment(std::string_view text, Delegate& delegate);

    // Reads "#cm=" (reduced to its module preset type) and "#AM=" (or the older "\nM="); a missing
    // line leaves its text empty. Always true.
    static bool readPresetHeader(std::string_view text, std::string& module, std::string& product);
    // The text after the first marker up to the next "\n" or "\r"; false when the marker is
    // missing or no line end follows it.
    static bool findLineValue(std::string_view text, std::string_view marker, std::string_view& value);

    static bool acceptsProduct(std::string_view ourProduct, std::string_view filesProduct);
    static bool acceptsModulePreset(std::string_view ourProduct, std::string_view filesProduct,
                                    std::string_view targetModule, std::string_view filesModule);

    // The load check over bytes already in memory; the path gives the extension only.
    static LoadCheck scanBuffer(const std::filesystem::path& path, std::string_view text, std::string_view product,
                                std::string_view targetModule, bool allowNks, bool allowHostFormats);
    // Reads the file and checks it (NKS files refused, host formats accepted).
    static LoadCheck scanFile(const std::filesystem::path& path, std::string_view product,
                              std::string_view targetModule);

    // The lower-case extension of the path's file name, dot included ("" without one).
    static std::string lowerExtension(const std::filesystem::path& path);
};

// The kind of item the path holds for the product (AM_Clipboard::Type in `type`).
AM_Parser::TypeScanResult determinteTypeFromFile(const std::filesystem::path& path, std::string_view product);
