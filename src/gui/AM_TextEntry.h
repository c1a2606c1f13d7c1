#pragma once
// The editing state of a text entry: a caller's byte buffer edited in place, a caret and a
// selection, keys and typed UTF-8 text. The text never outgrows the buffer and is never cut
// inside a UTF-8 sequence; a cancel puts the original text back. The overlay that shows the entry
// and routes the window's input and the clipboard builds on it. GUI thread only.
#include <cstdint>
#include <string>
#include <string_view>

class AM_TextEditBuffer {
public:
    enum class Outcome { kContinue, kCommit, kCancel };

    // capacity: the buffer's size in bytes with the terminator (at least 1). The text starts as
    // the buffer's content up to its terminator (cut at the capacity and at a whole character),
    // all selected.
    AM_TextEditBuffer(char* buffer, int32_t capacity, bool multiLine);

    // A key of the window (the framework's codes): left and right move by a character, home and
    // end to the start and end of the text (of the line in a multi-line text); Shift extends the
    // selection. Backspace deletes the selection or the character before the caret,
    // Control+A selects all; return commits a single line and breaks a multi-line text, which
    // Control+return commits; escape cancels (the original text is back on return).
    Outcome key(int32_t key, int32_t modifiers);
    // Replaces the selection with the text (cut at the last whole character that fits; control
    // characters other than a line break of a multi-line entry are left out).
    void insert(std::string_view utf8);
    void cancel();

    std::string_view text() const { return std::string_view(buffer_, size_t(length_)); }
    std::string_view selectedText() const;
    int32_t caret() const { return caret_; }
    int32_t selectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    int32_t selectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
    void selectAll();
    // Deletes the selection (the cut of Control+X after the caller copied selectedText).
    void deleteSelection();

private:
    int32_t previousCharacter(int32_t at) const;
    int32_t nextCharacter(int32_t at) const;
    void store();

    char* buffer_;
    int32_t capacity_;
    bool multiLine_;
    std::string original_;
    int32_t length_ = 0;
    int32_t caret_ = 0, anchor_ = 0;
};
