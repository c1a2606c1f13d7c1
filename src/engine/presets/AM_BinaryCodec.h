#pragma once
// The printable coding of a text preset's binary section: the byte records of complex parameters
// become letters, digits and a few marks (run lengths, 26 frequent bytes, 10 frequent 32-bit
// words, a checksum), so that the preset stays plain text. Stateless and allocation-free; every
// function may be called from any thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace AM_BinaryCodec {

// Characters before the body: "?", 10 words of 8 letters and ":", 26 bytes of 2 letters with
// ":" between them, and "!".
inline constexpr size_t kHeaderLength = 169;
inline constexpr int kReferenceLongs = 10;
inline constexpr int kReferenceBytes = 26;
// The encoder breaks its output into lines of this many characters.
inline constexpr int kLineLength = 64;

// Room the encoder needs for n input bytes: header, at most 2 characters per byte, "=", the
// checksum digits and one line feed per line.
size_t encodedCapacity(size_t n);

// Encodes the bytes into the target and answers the number of characters written (no
// terminator). A target smaller than encodedCapacity(input.size()) is refused: nothing is
// written, the refusal is logged and the answer is 0.
size_t encode(std::span<char> target, std::span<const uint8_t> input);

// Decodes the first encoded section found in the text (anything before its "?" is skipped; a
// zero byte ends the text). At most maxBytes bytes are produced; a section that would produce
// more fails. With a null target only counting takes place. On success the number of bytes
// produced goes to *produced (when given). Every failure is logged and answers false; a failed
// decode may have written a part of the bytes, which the caller must not use.
bool decode(uint8_t* target, std::string_view text, size_t maxBytes, size_t* produced = nullptr);
inline bool decode(std::span<uint8_t> target, std::string_view text, size_t* produced = nullptr) {
    return decode(target.data(), text, target.size(), produced);
}

}  // namespace AM_BinaryCodec
