/*
 * Edits UTF-8 text in place in a buffer owned by the caller, which must outlive the object. Caret
 * and anchor are byte offsets whose span is the selection; edits go through insert() and
 * deleteSelection(), which restore the terminator and collapse the selection. At most capacity - 1
 * bytes are used, and cuts fall between characters. key() maps keys to these operations and
 * reports whether editing goes on, commits or cancels.
 */
#include "gui/AM_TextEntry.h"

#include <algorithm>
#include <cstring>

#include "platform/AM_EditorWindow.h"

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the longest prefix of text that fits in room bytes without cutting a character.
size_t wholeCharacters(std::string_view text, size_t room) {
    if (text.size() <= room)
        return text.size();
    size_t cut = room;
    // Example: "aé" is 61 C3 A9; with room 2 the cut falls on A9, steps back to C3 and keeps one
    // byte.
    while (cut > 0 && isContinuation(static_cast<unsigned char>(text[cut])))
        --cut;
    return cut;
}

}  // namespace

AM_TextEditBuffer::AM_TextEditBuffer(char* buffer, int32_t capacity, bool multiLine)
    : buffer_(buffer), capacity_(std::max(capacity, 1)), multiLine_(multiLine) {
    // The search is bounded because the buffer may arrive without a terminator; store() then
    // writes one within the capacity.
    const size_t found = strnlen(buffer_, size_t(capacity_));
    length_ = int32_t(wholeCharacters(std::string_view(buffer_, found), size_t(capacity_ - 1)));
    original_.assign(buffer_, size_t(length_));
    store();
    selectAll();
}

void AM_TextEditBuffer::store() { buffer_[length_] = '\0'; }

void AM_TextEditBuffer::selectAll() {
    anchor_ = 0;
    caret_ = length_;
}

std::string_view AM_TextEditBuffer::selectedText() const {
    return text().substr(size_t(selectionStart()), size_t(selectionEnd() - selectionStart()));
}

int32_t AM_TextEditBuffer::previousCharacter(int32_t at) const {
    if (at <= 0)
        return 0;
    --at;
    while (at > 0 && isContinuation(static_cast<unsigned char>(buffer_[at])))
        --at;
    return at;
}

int32_t AM_TextEditBuffer::nextCharacter(int32_t at) const {
    if (at >= length_)
        return length_;
    ++at;
    while (at < length_ && isContinuation(static_cast<unsigned char>(buffer_[at])))
        ++at;
    return at;
}

void AM_TextEditBuffer::deleteSelection() {
    const int32_t start = selectionStart(), end = selectionEnd();
    if (start == end)
        return;
    std::memmove(buffer_ + start, buffer_ + end, size_t(length_ - end));
    length_ -= end - start;
    caret_ = anchor_ = start;
    store();
}

void AM_TextEditBuffer::insert(std::string_view utf8) {
    std::string clean;
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x20 || (multiLine_ && c == '\n'))
            clean.push_back(c);
    // Comes before the room is measured, so replaced text frees its space: a full buffer with
    // everything selected can still take new text. The selection goes even if nothing is left to
    // insert.
    deleteSelection();
    const size_t take = wholeCharacters(clean, size_t(capacity_ - 1 - length_));
    if (take == 0)
        return;
    std::memmove(buffer_ + caret_ + take, buffer_ + caret_, size_t(length_ - caret_));
    std::memcpy(buffer_ + caret_, clean.data(), take);
    length_ += int32_t(take);
    caret_ = anchor_ = caret_ + int32_t(take);
    store();
}

void AM_TextEditBuffer::cancel() {
    // Always fits, as the original was cut to the capacity when editing began.
    std::memcpy(buffer_, original_.data(), original_.size());
    length_ = int32_t(original_.size());
    store();
    selectAll();
}

AM_TextEditBuffer::Outcome AM_TextEditBuffer::key(int32_t key, int32_t modifiers) {
    const bool shift = (modifiers & AM_Platform::kModifierShift) != 0;
    const bool control = (modifiers & AM_Platform::kModifierControl) != 0;
    switch (key) {
    case AM_Platform::kKeyReturn:
        if (!multiLine_ || control)
            return Outcome::kCommit;
        insert("\n");
        return Outcome::kContinue;
    case AM_Platform::kKeyEscape:
        cancel();
        return Outcome::kCancel;
    case AM_Platform::kKeyLeft:
    case AM_Platform::kKeyRight: {
        const bool left = key == AM_Platform::kKeyLeft;
        // Without shift, an arrow key on a selection only collapses it to that side and does not
        // move further.
        if (!shift && selectionStart() != selectionEnd())
            caret_ = left ? selectionStart() : selectionEnd();
        else
            caret_ = left ? previousCharacter(caret_) : nextCharacter(caret_);
        if (!shift)
            anchor_ = caret_;
        return Outcome::kContinue;
    }
    case AM_Platform::kKeyHome:
    case AM_Platform::kKeyEnd: {
        // The start or end of the text; of the caret's line in a multi-line text.
        const bool home = key == AM_Platform::kKeyHome;
        int32_t to = home ? 0 : length_;
        if (multiLine_) {
            const std::string_view all = text();
            const size_t at = size_t(caret_);
            if (home) {
                // Searches from before the caret, so a break right at the caret is not taken for
                // the line's start. In "ab\ncd", caret 4 finds the break at 2 and goes to 3; caret
                // 2 finds none and goes to 0.
                const size_t brk = at > 0 ? all.rfind('\n', at - 1) : std::string_view::npos;
                to = brk == std::string_view::npos ? 0 : int32_t(brk + 1);
            } else {
                const size_t brk = all.find('\n', at);
                to = brk == std::string_view::npos ? length_ : int32_t(brk);
            }
        }
        caret_ = to;
        if (!shift)
            anchor_ = caret_;
        return Outcome::kContinue;
    }
    case AM_Platform::kKeyBackSpace:
        // With no selection, the character before the caret is selected first; at the start this
        // selects nothing and the delete does nothing.
        if (selectionStart() == selectionEnd())
            anchor_ = previousCharacter(caret_);
        deleteSelection();
        return Outcome::kContinue;
    default:
        if (control && (key == 'a' || key == 'A'))
            selectAll();
        return Outcome::kContinue;
    }
}
