#pragma once
// A small owning wide string (wchar_t, UTF-32 on Linux) whose narrow side is the system "ANSI"
// code page, here Windows-1252. The %S directive of the formatting and log engines prints it.
// One string belongs to one thread at a time.
#include <cstddef>
#include <string>
#include <string_view>

class AM_String {
public:
    AM_String() = default;
    explicit AM_String(const char* ansiText) { setText(ansiText); }
    virtual ~AM_String();
    AM_String(const AM_String&) = delete;
    AM_String& operator=(const AM_String&) = delete;
    AM_String(AM_String&& other) noexcept;
    AM_String& operator=(AM_String&& other) noexcept;

    // Replaces the text by the conversion of the narrow (code page) text; null leaves no text.
    void setText(const char* ansiText);
    // Appends a zero-terminated wide text; null fails the assertion check.
    void append(const wchar_t* text);
    // Appends count wide characters; null fails the assertion check.
    void appendCounted(const wchar_t* text, size_t count);
    // "AM_String:" and the first 32 bytes of the text in the code page.
    virtual std::string getDebugName() const;

    bool hasText() const { return text_ != nullptr; }
    const wchar_t* text() const { return text_; }
    size_t length() const { return length_; }
    std::wstring_view view() const { return text_ ? std::wstring_view(text_, length_) : std::wstring_view(); }

private:
    wchar_t* text_ = nullptr;  // zero-terminated, from the C heap; null when there is no text
    size_t length_ = 0;
};

namespace AM_STD {

// The "ANSI" code page conversions (Windows-1252). Unmappable characters become '?'. Combining
// accents that follow a letter are joined with it first when the pair has a code-page character.
std::wstring ansiToWide(std::string_view text);
std::string wideToAnsi(std::wstring_view text);

}  // namespace AM_STD
