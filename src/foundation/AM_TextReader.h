#pragma once
// Reads a text line by line, optionally without leading blanks and comments: the first step of
// every reader of the system's own text files. A reader is used by one thread at a time.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

class AM_TextReader {
public:
    // The text must outlive the reader. With `strip` set, leading blanks and tabs are skipped
    // and "//" and "/* */" comments are left out of the lines.
    explicit AM_TextReader(std::string_view text, bool strip = false)
        : text_(text.substr(0, std::min<size_t>(text.size(), INT32_MAX))), strip_(strip) {}

    // Copies the next line into the target: at most `maximum` characters (the rest of the line
    // is skipped) and a zero byte, so the target holds maximum + 1 characters. A line feed, a
    // carriage return or the end of the text ends a line; CR LF therefore gives the line and
    // then an empty one. Returns the number of copied characters plus 1, or 0 at the end of
    // the text.
    int32_t readLine(char* target, int32_t maximum);
    int32_t readLine(std::span<char> target);

    // Line ends passed so far.
    int32_t lineCounter() const { return lineCounter_; }
    int32_t position() const { return position_; }

private:
    bool atEnd() const { return static_cast<size_t>(position_) >= text_.size() || text_[position_] == 0; }
    char at(int32_t i) const { return static_cast<size_t>(i) < text_.size() ? text_[i] : 0; }

    std::string_view text_;
    int32_t position_ = 0;
    int32_t lineCounter_ = 0;
    bool strip_ = false;
};
