/*
 * Walks a preset's meta comment one character at a time, reporting keys, categories and values to
 * a delegate, and finds the header lines that name a file's module and product. scanBuffer and
 * scanFile weigh those names and the extension against a product and target module, and answer
 * whether the file can be loaded there. determinteTypeFromFile asks a different question, what
 * kind of item a path holds, and picks a scanner by extension for it. The views passed to
 * delegates and returned by findLineValue point into the caller's text, so that text must outlive
 * them.
 */
#include "engine/presets/AM_Parser.h"

#include <algorithm>
#include <array>
#include <exception>
#include <initializer_list>
#include <limits>
#include <system_error>
#include <utility>

#include "engine/presets/AM_PresetServices.h"
#include "foundation/AM_FileView.h"
#include "foundation/AM_Log.h"

namespace {

constexpr size_t npos = std::string_view::npos;

// Bytes of 0x80 and above are letters of UTF-8 or Windows-1252 text ("Café", "Ambiënt"), so they
// belong to words like ASCII letters and digits.
bool isWordCharacter(unsigned char c) {
    // The parameter is unsigned because plain char may be signed: byte 0xE9 would then be -23 and
    // fail the last test. Callers cast before calling for the same reason.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Parser states: what the parser expects next.
enum State { kKey = 2, kCategoryList = 3, kWordList = 5, kFreeText = 6, kFavouritesNumber = 8 };

// A state machine for one text. run() does not reset the state, so each text needs a new object;
// the text and the delegate are only referred to and must outlive the run.
class MetaCommentParser {
public:
    MetaCommentParser(std::string_view text, AM_Parser::Delegate& delegate) : text_(text), delegate_(delegate) {}

    bool run() {
        size_t i = 0;
        // The two openings differ only in the case of the "m", and that alone tells the encoding.
        // Values are passed on unconverted, together with kind_.
        if (text_.substr(0, 7) == "/*@meta")
            kind_ = AM_Parser::kHeaderWindows1252;
        else if (text_.substr(0, 7) == "/*@Meta")
            kind_ = AM_Parser::kHeaderUTF8;
        if (kind_ != AM_Parser::kNoHeader)
            i = 7;
        else if (delegate_.needsMetaHeader())
            return false;

        const size_t n = text_.size();
        while (i < n) {
            const char c = text_[i];
            if (inComment_) {
                if (c == '\n')
                    inComment_ = false;
                ++i;
                continue;
            }
            if (c == '*' && i + 1 < n && text_[i + 1] == '/') {
                if (kind_ == AM_Parser::kNoHeader)
                    return false;
                delegate_.onEnd();
                return true;
            }
            // The number has no quotes around it, so it is consumed in one go here instead of
            // passing through step().
            if (state_ == kFavouritesNumber) {
                i = readFavourites(i);
                continue;
            }
            step(i);
            ++i;
        }
        delegate_.onEnd();
        return true;
    }

private:
    // Reads the bare number after "Favourites:" and answers the index of the first character not
    // used. With no digits the value is 0 and the index may not move, but the state is back at
    // kKey, so the main loop still gets on.
    size_t readFavourites(size_t i) {
        const size_t n = text_.size();
        while (i < n && (text_[i] == ' ' || text_[i] == '\t' || isLineEnd(text_[i])))
            ++i;
        int64_t value = 0;
        // Clamping after each digit keeps the product far inside 64 bits however many digits
        // follow: 99999999999 ends as 2147483647.
        for (; i < n && text_[i] >= '0' && text_[i] <= '9'; ++i)
            value = std::min<int64_t>(value * 10 + (text_[i] - '0'), std::numeric_limits<int32_t>::max());
        delegate_.onFavourites(static_cast<int32_t>(value));
        state_ = kKey;
        key_ = {};
        forgetToken();
        return i;
    }

    void step(size_t i) {
        const char c = text_[i];
        if (c == ':' && state_ == kKey) {
            if (hasToken())
                beginKey();
            return;
        }
        // In "Bass:Analog, Bass:Digital" the second "Bass:" is not reported again while main_ is
        // still "Bass". When the delegate wants one category per item, the comma has cleared
        // main_, so it is reported again.
        if (c == ':' && state_ == kCategoryList) {
            if (hasToken()) {
                const auto [category, extra] = splitToken();
                if (category != main_) {
                    main_ = category;
                    delegate_.onCategory(key_, main_, extra);
                }
                forgetToken();
            }
            return;
        }
        if (c == ',' && (state_ == kCategoryList || state_ == kWordList)) {
            if (hasToken())
                emitToken(true);
            return;
        }
        // A backslash that is itself escaped escapes nothing, so a quote after two backslashes
        // counts and a quote after one does not. The backslashes stay in the value as delivered.
        if (state_ == kFreeText && c == '\\') {
            if (escaped_ != i)
                escaped_ = i + 1;
            return;
        }
        if (c == '\'') {
            if (quoteCounts(i) && (state_ == kCategoryList || state_ == kWordList || state_ == kFreeText))
                quote(i);
            return;
        }
        // Free text is left out so that a "//" within a description stays part of it.
        if (c == '/' && state_ != kFreeText) {
            // Without the test for i > 0, a slash at index 0 would compare npos with i - 1, which
            // wraps to npos as well, and would start a comment.
            if (i > 0 && lastSlash_ == i - 1) {
                inComment_ = true;
                // The first slash of "//" may have been noted as the separator inside the token;
                // it belongs to the comment, so it is taken back.
                if (slash_ == i - 1)
                    slash_ = npos;
                lastSlash_ = npos;
            } else {
                lastSlash_ = i;
                if (slash_ == npos && hasToken())
                    slash_ = i;
            }
            return;
        }
        // Only word characters move the token's ends. Blanks and marks between them stay inside,
        // those around them drop off: " Warm Pad ," gives "Warm Pad".
        if (isWordCharacter(static_cast<unsigned char>(c))) {
            if (!hasToken())
                first_ = i;
            last_ = i;
        }
    }

    bool quoteCounts(size_t i) const {
        if (state_ == kFreeText && escaped_ == i)
            return false;
        // Only a quote directly after a line end, directly before one or at the end of the text
        // delimits a value. The apostrophe in "Don't" in mid-line is therefore plain text and
        // needs no backslash.
        return (i > 0 && isLineEnd(text_[i - 1])) || i + 1 == text_.size() || isLineEnd(text_[i + 1]);
    }

    void quote(size_t i) {
        if (!inValue_) {
            inValue_ = true;
            valueStart_ = i + 1;
            // Drops whatever stood between the key's colon and the opening quote, so that it can't
            // become the start of the first value.
            forgetToken();
            return;
        }
        // Free text is delivered whole, line breaks included and even when empty. In the list
        // states only the last item is still waiting here, because the commas have sent the
        // others.
        if (state_ == kFreeText)
            delegate_.onValue(key_, {}, text_.substr(valueStart_, i - valueStart_), {}, kind_);
        else if (hasToken())
            emitToken(false);
        inValue_ = false;
        state_ = kKey;
        forgetToken();
    }

    void beginKey() {
        key_ = splitToken().first;
        // The hidden form is reported first and then cut to its first 10 characters, "Categories",
        // so that it is parsed as an ordinary category list from here on.
        if (key_ == "CategoriesHidden") {
            delegate_.onHiddenCategories();
            key_ = key_.substr(0, 10);
        }
        delegate_.onKey(key_);
        main_ = {};
        // Key names are matched exactly, case included. An unknown key is read as a word list, so
        // its items still reach the delegate.
        if (key_ == "Author" || key_ == "Description" || key_ == "Usage" || key_ == "Bank")
            state_ = kFreeText;
        else if (key_ == "Categories")
            state_ = kCategoryList;
        else if (key_ == "Favourites")
            state_ = kFavouritesNumber;
        else
            state_ = kWordList;
        inValue_ = false;
        escaped_ = npos;
        forgetToken();
    }

    // Sends the current token as a value. With one category per item, "Bass:Analog, Dark" gives
    // Analog under Bass, then Dark as both category and value; otherwise both values go under
    // Bass.
    void emitToken(bool afterComma) {
        const auto [value, extra] = splitToken();
        if (state_ == kCategoryList && main_.empty() && delegate_.oneCategoryPerItem()) {
            main_ = value;
            delegate_.onCategory(key_, main_, extra);
        }
        delegate_.onValue(key_, main_, value, extra, kind_);
        // The closing quote needs no such reset, since beginKey() clears main_ for the next key.
        if (afterComma && delegate_.oneCategoryPerItem())
            main_ = {};
        forgetToken();
    }

    // The token's text and the text after its first "/", each bounded by word characters.
    std::pair<std::string_view, std::string_view> splitToken() const {
        // Needs a token: with first_ at npos, substr would throw. A slash after the last word
        // character is ignored, so "Bass/" gives "Bass" and no extra text.
        if (slash_ == npos || slash_ <= first_ || slash_ > last_)
            return {text_.substr(first_, last_ - first_ + 1), {}};
        size_t valueEnd = slash_;
        // For "Bass / Sub" the slash is at 5; the value's end moves back to 4 and the extra text
        // starts at 7, giving "Bass" and "Sub". A second slash stays in the extra text.
        while (valueEnd > first_ && !isWordCharacter(static_cast<unsigned char>(text_[valueEnd - 1])))
            --valueEnd;
        size_t extraStart = slash_ + 1;
        while (extraStart <= last_ && !isWordCharacter(static_cast<unsigned char>(text_[extraStart])))
            ++extraStart;
        std::string_view extra = extraStart <= last_ ? text_.substr(extraStart, last_ - extraStart + 1) : std::string_view();
        return {text_.substr(first_, valueEnd - first_), extra};
    }

    bool hasToken() const { return first_ != npos; }
    // The slash must go with the token: step() notes a new one only while slash_ is npos, so a
    // leftover would hide the next item's separator.
    void forgetToken() {
        first_ = last_ = npos;
        slash_ = npos;
    }

    std::string_view text_;
    AM_Parser::Delegate& delegate_;
    int32_t kind_ = AM_Parser::kNoHeader;
    State state_ = kKey;
    size_t first_ = npos, last_ = npos;  // the token: first and last word character
    size_t slash_ = npos;                // a single "/" inside the token
    size_t lastSlash_ = npos;            // for "//"
    size_t escaped_ = npos;              // the character a backslash escapes
    // Used for free text only; list items are bounded by first_ and last_.
    size_t valueStart_ = 0;
    bool inValue_ = false;
    bool inComment_ = false;
    // An empty main_ means that no category is in force. It stays empty throughout word lists.
    std::string_view key_, main_;
};

// Older forms of product names and the forms that replaced them.
struct ProductRename {
    std::string_view older, current;
};
constexpr std::array<ProductRename, 1> kProductRenames{{{"quorrel", "Quorrel"}}};

// {file's product; accepting product}.
struct ProductPair {
    std::string_view file, accepting;
};
// Each pair holds in one direction only and the lookup does not chain, so an indirect relation
// needs its own row.
constexpr std::array<ProductPair, 8> kProductCompatibility{{
    {"Vexa2", "VexaMX"},
    {"Vexalin", "Vexa2"},
    {"Vexalin", "VexaMX"},
    {"VexaKT", "Vexa2"},
    {"VexaKT", "VexaMX"},
    {"Fennic", "LumiskVA"},
    {"KorVane", "Tramel"},
    {"TramelKT", "Tramel"},
}};

// {file's product; accepting product; file's module; target module}; an empty text matches any.
struct ModulePresetPair {
    std::string_view file, accepting, fileModule, targetModule;
};
constexpr std::array<std::string_view, 4> kModulePresetFamily{"VexaMX", "Vexa2", "Vexalin", "Vexamorph"};

// Compares exactly, so ext must already be in lower case and include its dot.
bool anyOf(std::string_view ext, std::initializer_list<std::string_view> list) {
    for (std::string_view e : list)
        if (ext == e)
            return true;
    return false;
}

// The kind of target or file a module name stands for.
int32_t moduleKind(std::string_view module) {
    // A module name other than the two special ones counts as a module preset, so only a missing
    // name is unrecognised.
    if (module.empty())
        return AM_Clipboard::unrecognised;
    if (module == "main")
        return AM_Clipboard::patch;
    if (module == "Tuning")
        return AM_Clipboard::tuning;
    return AM_Clipboard::modulePreset;
}

std::string lowerExtensionOfName(std::string_view name) {
    // Answers the dot as well: "Lead.H2P" gives ".h2p". A name that is nothing but ".h2p" also
    // counts as an extension here, unlike with std::filesystem's extension().
    const size_t dot = name.rfind('.');
    if (dot == npos || name == "." || name == "..")
        return {};
    std::string ext(name.substr(dot));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// The "#cm=" value as it stands: callers of the type scan reduce it themselves when they need the
// module preset type, and the numbered module ("OSC1") is worth showing.
std::string rawModule(std::string_view text) {
    std::string_view value;
    return AM_Parser::findLineValue(text, "#cm=", value) ? std::string(value) : std::string();
}

using Scanner = AM_Parser::TypeScanResult (*)(const std::filesystem::path&, std::string_view, int32_t);

// Types the file whatever its product is; the product found goes into the result for the caller to
// judge.
AM_Parser::TypeScanResult scanH2pFile(const std::filesystem::path& path, std::string_view, int32_t) {
    AM_Parser::TypeScanResult result;
    const AM_FileView view(path);
    if (view.empty()) {
        AM_STD::log("Error(determinteTypeFromFile): Can't parse h2p file %s", path.string());
        return result;
    }
    std::string module;
    // The type comes from the reduced module name, while the result carries the name as written in
    // the file.
    AM_Parser::readPresetHeader(view.text(), module, result.product);
    result.type = moduleKind(module);
    result.module = rawModule(view.text());
    if (result.type == AM_Clipboard::unrecognised)
        AM_STD::log("Error(determinteTypeFromFile): Can't parse h2p file %s", path.string());
    return result;
}

AM_Parser::TypeScanResult scanHostPresetFile(const std::filesystem::path& path, std::string_view product, int32_t) {
    AM_Parser::TypeScanResult result;
    const AM_FileView view(path);
    if (view.empty()) {
        AM_STD::log("Error(determinteTypeFromFile): Can't parse fxp file %s", path.string());
        return result;
    }
    std::string module;
    AM_Parser::readPresetHeader(view.text(), module, result.product);
    result.module = rawModule(view.text());
    // Requires exactly the given product; the compatibility table used for loading is not
    // consulted.
    if (result.product == product && module == "main")
        result.type = AM_Clipboard::hostPreset;
    return result;
}

AM_Parser::TypeScanResult scanFavouritesFile(const std::filesystem::path& path, std::string_view product, int32_t) {
    AM_Parser::TypeScanResult result;
    const AM_LegacyFavourites favourites = AM_PresetServices::current().importLegacyFavourites(path);
    if (!favourites.failed && favourites.header[2] == product)
        result.type = AM_Clipboard::favourites;
    return result;
}

// For formats judged by their extension alone; the file is not opened.
AM_Parser::TypeScanResult fixedType(const std::filesystem::path&, std::string_view, int32_t type) {
    AM_Parser::TypeScanResult result;
    result.type = type;
    return result;
}

struct ScannerEntry {
    std::array<std::string_view, 3> extensions;  // unused places empty
    Scanner scanner;
    int32_t fixed;
};

// A new format needs only a row here, with its extensions in lower case. The last field matters
// only to fixedType; the other scanners ignore it.
const std::array<ScannerEntry, 8> kScannerRegistry{{
    {{".h2p"}, &scanH2pFile, 0},
    {{".fxp", ".vstpreset", ".tfx"}, &scanHostPresetFile, 0},
    {{".ovra-soundset"}, &fixedType, AM_Clipboard::soundSet},
    {{".zip"}, &fixedType, AM_Clipboard::zipArchive},
    {{".tun"}, &fixedType, AM_Clipboard::tuning},
    {{".wav"}, &fixedType, AM_Clipboard::sample},
    {{".ovra-fav"}, &scanFavouritesFile, 0},
    {{".mid", ".midi"}, &fixedType, AM_Clipboard::midiFile},
}};

}  // namespace

void AM_Parser::MetaDelegate::onValue(std::string_view key, std::string_view, std::string_view value,
                                      std::string_view, int32_t) {
    if (texts_ == nullptr)
        return;
    if (key == "Author")
        texts_->author = value;
    else if (key == "Usage")
        texts_->usage = value;
    else if (key == "Description")
        texts_->description = value;
    else if (key == "Bank")
        texts_->bank = value;
}

bool AM_Parser::parseMetaComment(std::string_view text, Delegate& delegate) {
    return MetaCommentParser(text, delegate).run();
}

// Takes the first occurrence of the marker, wherever it is in a line. The value runs up to the
// line end, so "#cm=OSC1" followed by a line feed gives "OSC1"; without a line end the answer is
// false and value stays as it was.
bool AM_Parser::findLineValue(std::string_view text, std::string_view marker, std::string_view& value) {
    const size_t at = text.find(marker);
    if (at == npos)
        return false;
    const size_t start = at + marker.size();
    const size_t end = text.find_first_of("\n\r", start);
    if (end == npos)
        return false;
    value = text.substr(start, end - start);
    return true;
}

// The answer is true even when neither line is found; callers recognise that by the empty strings,
// which is why both are cleared first.
bool AM_Parser::readPresetHeader(std::string_view text, std::string& module, std::string& product) {
    std::string_view value;
    module.clear();
    if (findLineValue(text, "#cm=", value))
        module = AM_PresetServices::current().modulePresetTypeShortName(value);
    product.clear();
    // The line feed in the second marker ties it to the start of a line, so an "M=" inside other
    // text does not match. It is tried only when the first marker gives no value.
    if (findLineValue(text, "#AM=", value) || findLineValue(text, "\nM=", value)) {
        product = value;
        for (const ProductRename& rename : kProductRenames)
            if (product == rename.older)
                product = rename.current;
    }
    return true;
}

bool AM_Parser::acceptsProduct(std::string_view ourProduct, std::string_view filesProduct) {
    if (ourProduct == filesProduct)
        return true;
    for (const ProductPair& pair : kProductCompatibility)
        if (pair.file == filesProduct && pair.accepting == ourProduct)
            return true;
    return false;
}

bool AM_Parser::acceptsModulePreset(std::string_view ourProduct, std::string_view filesProduct,
                                    std::string_view targetModule, std::string_view filesModule) {
    // Whole patches are refused even if the target is "main" too; acceptsProduct decides about
    // those.
    if (filesModule == "main")
        return false;
    if (ourProduct == filesProduct && targetModule == filesModule)
        return true;
    // The family shares module presets both ways, for every module (empty module fields).
    for (std::string_view file : kModulePresetFamily) {
        for (std::string_view accepting : kModulePresetFamily) {
            if (file == accepting)
                continue;
            // With both module fields empty, the checks below come down to this: two different
            // family members and equal module names. Equal products were settled above, so the
            // same product with another module ends in false.
            const ModulePresetPair entry{file, accepting, {}, {}};
            if (!entry.accepting.empty() && entry.accepting != ourProduct)
                continue;
            if (!entry.file.empty() && entry.file != filesProduct)
                continue;
            if ((entry.targetModule == targetModule && entry.fileModule == filesModule) ||
                (targetModule == filesModule && entry.targetModule.empty() && entry.fileModule.empty()))
                return true;
        }
    }
    return false;
}

std::string AM_Parser::lowerExtension(const std::filesystem::path& path) {
    return lowerExtensionOfName(path.filename().string());
}

AM_Parser::LoadCheck AM_Parser::scanBuffer(const std::filesystem::path& path, std::string_view text,
                                           std::string_view product, std::string_view targetModule, bool allowNks,
                                           bool allowHostFormats) {
    const std::string name = path.filename().string();
    std::string ext = lowerExtensionOfName(name);
    // A backup is judged by the extension beneath: "Lead.h2p.bak" loses its last 4 characters and
    // counts as ".h2p".
    if (ext == ".bak")
        ext = lowerExtensionOfName(std::string_view(name).substr(0, name.size() - 4));

    const int32_t targetKind = moduleKind(targetModule);
    // readPresetHeader reduces the file's module name, so the target must be reduced the same way
    // before the two are compared.
    const std::string reducedTarget =
        targetModule.empty() ? std::string() : AM_PresetServices::current().modulePresetTypeShortName(targetModule);

    if (ext == ".h2p") {
        std::string module, filesProduct;
        readPresetHeader(text, module, filesProduct);
        const int32_t fileKind = moduleKind(module);
        // The kind is compared before the product, so a patch offered to a module is reported as a
        // wrong target whichever product it came from. The text in the answer names what the file
        // belongs to.
        if (fileKind != targetKind)
            return {kOtherTarget, module};
        if (fileKind == AM_Clipboard::patch) {
            if (acceptsProduct(product, filesProduct))
                return {kLoadable, {}};
            return {kOtherProduct, filesProduct};
        }
        if (acceptsModulePreset(product, filesProduct, reducedTarget, module))
            return {kLoadable, {}};
        return {kOtherTarget, filesProduct + ":" + module};
    }
    // These formats are considered for a whole-patch target only, each group only if the caller
    // allows it; otherwise they fall through to the answers below.
    if (targetKind == AM_Clipboard::patch && ((allowHostFormats && anyOf(ext, {".fxp", ".vstpreset", ".tfx"})) ||
                                              (allowNks && anyOf(ext, {".nksf", ".nksfx"})))) {
        std::string module, filesProduct;
        readPresetHeader(text, module, filesProduct);
        if (acceptsProduct(product, filesProduct))
            return {kLoadable, {}};
        return {kOtherProduct, filesProduct};
    }
    if (ext == ".tun") {
        if (targetModule == "Tuning")
            return {kLoadable, {}};
        return {kOtherTarget, "Tuning"};
    }
    if (product == "Solm") {
        if (targetModule == "main" && anyOf(ext, {".wav", ".ovm"}))
            return {kSolmSample, {}};
        return {kNotLoadable, {}};
    }
    return {kNotLoadable, {}};
}

AM_Parser::LoadCheck AM_Parser::scanFile(const std::filesystem::path& path, std::string_view product,
                                         std::string_view targetModule) {
    const AM_FileView view(path);
    if (view.empty()) {
        AM_STD::log("Error(AM_Parser::scanFile): can't read file %s", path.string());
        return {kUnreadable, {}};
    }
    // For files on disk the NKS formats are off and the host formats on; a caller wanting another
    // choice uses scanBuffer directly.
    return scanBuffer(path, view.text(), product, targetModule, false, true);
}

AM_Parser::TypeScanResult determinteTypeFromFile(const std::filesystem::path& path, std::string_view product) {
    const std::string ext = AM_Parser::lowerExtension(path);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A missing path may be reported as an error as well. These two codes are let through so that
    // it gets the "can't find" message below instead of the access one.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        AM_STD::log("Error(determinteTypeFromFile): exception while accessing path:%s", path.string());
        return {};
    }
    if (!std::filesystem::exists(status)) {
        AM_STD::log("Error(determinteTypeFromFile): can't find file path:%s", path.string());
        return {};
    }
    // Comes before the extension lookup, so a folder named "Bank.zip" is a directory and not an
    // archive.
    if (std::filesystem::is_directory(status)) {
        AM_Parser::TypeScanResult result;
        result.type = AM_Clipboard::directory;
        return result;
    }
    try {
        for (const ScannerEntry& entry : kScannerRegistry) {
            bool listed = false;
            // Unused places are empty and so is the extension of a name without a dot; without the
            // empty() test such a file would match the first row.
            for (std::string_view e : entry.extensions)
                listed = listed || (!e.empty() && e == ext);
            if (!listed)
                continue;
            // Only a recognised result is returned. Otherwise the blank one at the end is, and a
            // product or module name the scanner found is dropped.
            AM_Parser::TypeScanResult result = entry.scanner(path, product, entry.fixed);
            if (result.type != AM_Clipboard::unrecognised)
                return result;
        }
    } catch (const std::exception&) {
        AM_STD::log("Error(determinteTypeFromFile): exception while accessing path:%s", path.string());
    }
    return {};
}
