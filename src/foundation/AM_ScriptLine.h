#pragma once
// One line of a layout, skin or preference script split into tokens: a keyword followed by
// attributes written as name='value'. Attributes are looked up by a fixed table of names, and
// numeric values (several numbers inside one quoted value, separated by blanks) are converted
// into small arrays. A line object is used by one thread at a time; the table is constant.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// Value kinds of the attribute table.
enum AM_AttributeType : int32_t {
    AM_ATTR_INT = 0,       // "%d"
    AM_ATTR_UNSIGNED = 1,  // "%u"
    AM_ATTR_FLOAT = 2,     // "%f"
    AM_ATTR_TEXT = 3,      // no conversion
    AM_ATTR_HEX = 4,       // "%x"
};

struct AM_AttributeRecord {
    char name[36];
    int32_t type;
};

// Indices into the attribute table, named after the line keyword whose reader uses them.
enum AM_Attribute : int32_t {
    ATTR_CONTROL_TYPE = 0,
    ATTR_CONTROL_NAME = 1,
    ATTR_CONTROL_BOUNDS = 2,
    ATTR_CONTROL_INSET = 3,
    ATTR_CONTROL_PARENT = 4,
    ATTR_CONTROL_LAYERMASK = 5,
    ATTR_CONTROL_PROTOTYPE = 6,
    ATTR_GRAPHIC_NAME = 7,
    ATTR_GRAPHIC_PATH = 8,
    ATTR_GRAPHIC_TYPE = 9,
    ATTR_GRAPHIC_FILENAME = 10,
    ATTR_PROPERTY_CONTROL = 11,
    ATTR_PROPERTY_NAME = 12,
    ATTR_PROPERTY_ID = 13,
    ATTR_PROPERTY_VALUE = 14,
    ATTR_GR_PROPERTY_GRAPHIC = 15,
    ATTR_GR_PROPERTY_NAME = 16,
    ATTR_GR_PROPERTY_ID = 17,
    ATTR_GR_PROPERTY_VALUE = 18,
    ATTR_UNUSED_NAME = 19,
    ATTR_UNUSED_ID = 20,
    ATTR_UNUSED_VALUE = 21,
    ATTR_COLOUR_NAME = 22,
    ATTR_COLOUR_RGBA = 23,
    ATTR_COLOUR_LOCATION = 24,
    ATTR_COL_ELEMENT_NAME = 25,
    ATTR_COL_ELEMENT_PARENT = 26,
    ATTR_COL_ELEMENT_RGBA = 27,
    ATTR_COL_ELEMENT_LOCATION = 28,
    ATTR_LISTENER_CONTROL = 29,
    ATTR_LISTENER_PORT = 30,
    ATTR_LISTENER_LISTENTO = 31,
    ATTR_LISTENER_EXTPORT = 32,
    ATTR_PARAMETER_CONTROL = 33,
    ATTR_PARAMETER_PORT = 34,
    ATTR_PARAMETER_MODULE = 35,
    ATTR_PARAMETER_PARAMETER = 36,
    ATTR_PARAMETER_VALUESTRING = 37,
    ATTR_INCLUDE_FILENAME = 38,
    ATTR_ALTERNATIVE_FILENAME = 39,
    ATTR_ALTERNATIVE_NAME = 40,
    ATTR_THEME_NAME = 41,
    ATTR_DEFAULT_TYPE = 42,
    ATTR_DEFAULT_PROPERTY = 43,
    ATTR_DEFAULT_ID = 44,
    ATTR_DEFAULT_VALUE = 45,
    ATTR_COUNT = 46,
};

// The 46 attribute records, addressed by AM_Attribute.
extern const std::array<AM_AttributeRecord, ATTR_COUNT> AM_AttributeTable;

class AM_ScriptLine {
public:
    static constexpr int32_t kTextSize = 1024;    // token text, terminators included
    static constexpr int32_t kMaxTokens = 32;
    static constexpr int32_t kMaxNumbers = 16;    // numbers in one numeric value
    static constexpr int32_t kValueSize = 128;    // a numeric value is cut to 127 characters

    AM_ScriptLine() { clear(); }

    // Empties the token text and the value arrays.
    void clear();

    // Splits the line that starts at `position` in `text` and leaves `position` after the
    // character that ended the line. A line feed, a carriage return and a zero byte each end a
    // line, so CR LF yields the line and then an empty one. Readers call clear() and then
    // tokenize() once per line until the position reaches the text's length.
    void tokenize(int32_t& position, std::string_view text);
    void tokenize(int32_t& position, const char* text, int32_t length) {
        tokenize(position, std::string_view(text, length > 0 ? static_cast<size_t>(length) : 0));
    }

    // The value text of the attribute, or null when the line does not name it. For numeric
    // attributes the numbers are in the type's array (ints() for int and unsigned, floats(),
    // hexValues()) and `count` tells how many pieces the value had (at most 16); a piece that
    // is not a number leaves its element unchanged.
    const char* getAttribute(int32_t attribute, int32_t& count);

    // Number of separator runs that ended a token; the line has separatorCount() + 1 tokens
    // (the last one may be empty).
    int32_t separatorCount() const { return separatorCount_; }
    int32_t tokenCount() const { return separatorCount_ + 1; }
    // Token i, or null for an index outside the line.
    const char* token(int32_t i) const;

    std::span<const float, kMaxNumbers> floats() const { return floatValues_; }
    std::span<const int32_t, kMaxNumbers> ints() const { return intValues_; }
    std::span<const int32_t, kMaxNumbers> hexValues() const { return hexValues_; }

private:
    void convertNumbers(const char* value, int32_t type, int32_t& count);

    char tokenText_[kTextSize];
    char valueWork_[kValueSize];
    std::array<float, kMaxNumbers> floatValues_;
    std::array<int32_t, kMaxNumbers> intValues_;
    std::array<int32_t, kMaxNumbers> hexValues_;
    int32_t separatorCount_ = 0;
    // Offsets into tokenText_ rather than pointers, so that a copied line stays valid.
    std::array<int32_t, kMaxTokens> tokenStarts_;
};
