#include "foundation/AM_ScriptLine.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/AM_Format.h"
#include "foundation/AM_STD.h"

const std::array<AM_AttributeRecord, ATTR_COUNT> AM_AttributeTable = {{
    {"type", AM_ATTR_TEXT},        {"name", AM_ATTR_TEXT},       {"bounds", AM_ATTR_FLOAT},
    {"inset", AM_ATTR_FLOAT},      {"parent", AM_ATTR_TEXT},     {"layerMask", AM_ATTR_HEX},
    {"prototype", AM_ATTR_TEXT},   {"name", AM_ATTR_TEXT},       {"path", AM_ATTR_INT},
    {"type", AM_ATTR_TEXT},        {"filename", AM_ATTR_TEXT},   {"control", AM_ATTR_TEXT},
    {"name", AM_ATTR_TEXT},        {"id", AM_ATTR_INT},          {"value", AM_ATTR_TEXT},
    {"graphic", AM_ATTR_TEXT},     {"name", AM_ATTR_TEXT},       {"id", AM_ATTR_INT},
    {"value", AM_ATTR_TEXT},       {"name", AM_ATTR_TEXT},       {"id", AM_ATTR_INT},
    {"value", AM_ATTR_TEXT},       {"name", AM_ATTR_TEXT},       {"rgba", AM_ATTR_HEX},
    {"location", AM_ATTR_FLOAT},   {"name", AM_ATTR_TEXT},       {"parent", AM_ATTR_TEXT},
    {"rgba", AM_ATTR_HEX},         {"location", AM_ATTR_FLOAT},  {"control", AM_ATTR_TEXT},
    {"port", AM_ATTR_TEXT},        {"listento", AM_ATTR_TEXT},   {"extport", AM_ATTR_TEXT},
    {"control", AM_ATTR_TEXT},     {"port", AM_ATTR_TEXT},       {"module", AM_ATTR_TEXT},
    {"parameter", AM_ATTR_TEXT},   {"valuestring", AM_ATTR_TEXT}, {"filename", AM_ATTR_TEXT},
    {"filename", AM_ATTR_TEXT},    {"name", AM_ATTR_TEXT},       {"name", AM_ATTR_TEXT},
    {"type", AM_ATTR_TEXT},        {"property", AM_ATTR_TEXT},   {"id", AM_ATTR_INT},
    {"value", AM_ATTR_TEXT},
}};

void AM_ScriptLine::clear() {
    tokenText_[0] = 0;
    valueWork_[0] = 0;
    separatorCount_ = 0;
    floatValues_.fill(0.0f);
    intValues_.fill(0);
    hexValues_.fill(0);
    tokenStarts_.fill(0);
}

const char* AM_ScriptLine::token(int32_t i) const {
    if (i < 0 || i > separatorCount_)
        return nullptr;
    return tokenText_ + tokenStarts_[static_cast<size_t>(i)];
}

void AM_ScriptLine::tokenize(int32_t& position, std::string_view whole) {
    const std::string_view text = whole.substr(0, std::min<size_t>(whole.size(), std::numeric_limits<int32_t>::max()));
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t pos = position < 0 ? length : position;

    // Room for the final terminator is always kept: at most kTextSize - 1 bytes of token text.
    constexpr int32_t kLimit = kTextSize - 1;
    int32_t used = 0;
    separatorCount_ = 0;
    tokenStarts_[0] = 0;
    bool quote = false;
    bool separatorRun = false;
    bool dropping = false;    // the line outgrew the record; the rest of it is skipped
    bool tokensFull = false;  // the last token start is taken
    const auto logTooManyTokens = [] {
        AM_STD::log("script line has more than %d tokens, the rest of the line is dropped", kMaxTokens);
    };

    while (pos < length) {
        const char c = text[static_cast<size_t>(pos)];
        const char next = pos + 1 < length ? text[static_cast<size_t>(pos + 1)] : 0;
        if (c == 0 || c == '\n' || c == '\r') {
            ++pos;
            break;
        }
        if (c == '\'') {
            // A closing quote ends a value even when it is empty, so name='' id='1' keeps its
            // pairs of name and value.
            if (quote)
                separatorRun = false;
            quote = !quote;
            ++pos;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '=') {
            ++pos;
            if (used == 0 || dropping)
                continue;
            if (quote) {
                if (tokensFull) {
                    logTooManyTokens();
                    dropping = true;
                } else if (used < kLimit)
                    tokenText_[used++] = ' ';
                else
                    dropping = true;
                continue;
            }
            if (separatorRun)
                continue;
            if (separatorCount_ + 1 >= kMaxTokens) {
                // Only a character after this separator makes the line too long: trailing
                // blanks after the last token are harmless.
                tokensFull = true;
                separatorRun = true;
                continue;
            }
            if (used >= kLimit) {
                dropping = true;
                continue;
            }
            tokenText_[used++] = 0;
            tokenStarts_[static_cast<size_t>(++separatorCount_)] = used;
            separatorRun = true;
            continue;
        }
        if (c == '/' && next == '/') {
            pos += 2;
            while (pos < length) {
                const char e = text[static_cast<size_t>(pos)];
                if (e == 0 || e == '\n' || e == '\r')
                    break;
                ++pos;
            }
            if (pos < length)
                ++pos;
            break;
        }
        if (c == '/' && next == '*') {
            const size_t close = text.find("*/", static_cast<size_t>(pos) + 2);
            pos = close == std::string_view::npos ? length : static_cast<int32_t>(close) + 2;
            continue;
        }
        separatorRun = false;
        ++pos;
        if (dropping)
            continue;
        if (tokensFull) {
            logTooManyTokens();
            dropping = true;
        } else if (used < kLimit) {
            tokenText_[used++] = c;
        } else {
            AM_STD::log("script line longer than %d characters, the rest of the line is dropped", kLimit);
            dropping = true;
        }
    }
    tokenText_[used] = 0;
    position = std::max(pos, position);
}

const char* AM_ScriptLine::getAttribute(int32_t attribute, int32_t& count) {
    count = 0;
    if (attribute < 0 || attribute >= ATTR_COUNT) {
        AM_STD::log("AM_ScriptLine::getAttribute: no attribute %d", attribute);
        return nullptr;
    }
    const AM_AttributeRecord& record = AM_AttributeTable[static_cast<size_t>(attribute)];
    for (int32_t i = 0; i < separatorCount_; ++i) {
        if (std::strcmp(token(i), record.name) != 0)
            continue;
        const char* value = token(i + 1);
        count = 1;
        if (record.type != AM_ATTR_TEXT)
            convertNumbers(value, record.type, count);
        return value;
    }
    return nullptr;
}

void AM_ScriptLine::convertNumbers(const char* value, int32_t type, int32_t& count) {
    const size_t n = strnlen(value, kValueSize - 1);
    std::memcpy(valueWork_, value, n);
    valueWork_[n] = 0;
    if (value[n] != 0)
        AM_STD::log("script value longer than %d characters is cut: %s", kValueSize - 1, valueWork_);

    int32_t pieces = 0;
    bool cut = false;
    char* p = valueWork_;
    while (*p != 0) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == 0)
            break;
        char* piece = p;
        while (*p != 0 && *p != ' ' && *p != '\t')
            ++p;
        const bool last = *p == 0;
        *p = 0;
        if (pieces == kMaxNumbers) {
            cut = true;
            break;
        }
        const size_t j = static_cast<size_t>(pieces++);
        // Scanned into a local first, so that a piece that is not a number changes nothing.
        switch (type) {
            case AM_ATTR_INT: {
                int32_t v = 0;
                if (AM_STD::SScanf(piece, "%d", &v) == 1)
                    intValues_[j] = v;
                break;
            }
            case AM_ATTR_UNSIGNED: {
                uint32_t v = 0;
                if (AM_STD::SScanf(piece, "%u", &v) == 1)
                    intValues_[j] = static_cast<int32_t>(v);
                break;
            }
            case AM_ATTR_FLOAT: {
                float v = 0.0f;
                if (AM_STD::SScanf(piece, "%f", &v) == 1)
                    floatValues_[j] = v;
                break;
            }
            case AM_ATTR_HEX: {
                uint32_t v = 0;
                if (AM_STD::SScanf(piece, "%x", &v) == 1)
                    hexValues_[j] = static_cast<int32_t>(v);
                break;
            }
            default:
                break;
        }
        if (last)
            break;
        ++p;
    }
    if (cut)
        AM_STD::log("script value holds more than %d numbers, the rest are ignored", kMaxNumbers);
    count = pieces;
}
