/*
 * Cuts a text into lines by moving one read position forward, optionally dropping leading blanks
 * and comments. The span overload only works out the capacity and passes on to the pointer
 * overload, which does all the scanning. Both continue where the previous call stopped.
 */
#include "foundation/AM_TextReader.h"

#include <algorithm>
#include <limits>

int32_t AM_TextReader::readLine(std::span<char> target) {
    if (target.empty())
        return readLine(nullptr, -1);
    // One place is reserved for the terminating zero, so a span of one character receives just
    // that zero.
    const size_t maximum = std::min<size_t>(target.size() - 1, std::numeric_limits<int32_t>::max());
    return readLine(target.data(), static_cast<int32_t>(maximum));
}

int32_t AM_TextReader::readLine(char* target, int32_t maximum) {
    // Without a target the line is still consumed, so that a reader cannot loop on it.
    if (target == nullptr)
        maximum = -1;
    if (strip_) {
        while (!atEnd() && (at(position_) == ' ' || at(position_) == '\t'))
            ++position_;
    }
    // This follows the skipping of blanks, so with strip_ set, blanks at the very end give no
    // further line.
    if (atEnd())
        return 0;

    int32_t copied = 0;
    while (!atEnd()) {
        const char c = at(position_);
        if (c == '\n' || c == '\r')
            break;
        if (strip_ && c == '/' && at(position_ + 1) == '/') {
            while (!atEnd() && at(position_) != '\n' && at(position_) != '\r')
                ++position_;
            break;
        }
        if (strip_ && c == '/' && at(position_ + 1) == '*') {
            // The character right after "/*" never closes the comment, so "/*/" stays open.
            position_ += 2;
            if (!atEnd()) {
                if (at(position_) == '\n')
                    ++lineCounter_;
                ++position_;
            }
            while (!atEnd() && !(at(position_ - 1) == '*' && at(position_) == '/')) {
                if (at(position_) == '\n')
                    ++lineCounter_;
                ++position_;
            }
            if (!atEnd())
                ++position_;
            break;
        }
        if (copied < maximum)
            target[copied++] = c;
        ++position_;
    }
    ++lineCounter_;
    if (!atEnd() && (at(position_) == '\n' || at(position_) == '\r'))
        ++position_;
    if (maximum >= 0)
        target[copied] = 0;
    // The added 1 tells an empty line, which returns 1, from the end of the text.
    return copied + 1;
}
