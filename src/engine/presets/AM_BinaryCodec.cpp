#include "engine/presets/AM_BinaryCodec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/AM_Log.h"

namespace AM_BinaryCodec {

namespace {

using Word = std::array<uint8_t, 4>;  // a 32-bit word as it lies in memory

// A repeat count has at most this many digits; 15 digits stay far below 2^63.
constexpr int kMaxCountDigits = 15;
// Letters of one header group; a 16th is an error.
constexpr int kMaxGroupLetters = 15;

constexpr char nibbleLetter(unsigned nibble) { return static_cast<char>('a' + (nibble & 15u)); }
constexpr bool isNibbleLetter(unsigned char c) { return c >= 'a' && c <= 'p'; }
// The decoder ignores every character of code 32 or less (line feeds above all).
constexpr bool isIgnored(unsigned char c) { return c <= 32; }

// Writes characters, breaking lines after every kLineLength of them and summing the checksum.
class Output {
public:
    explicit Output(std::span<char> target) : target_(target) {}

    void put(char c) {
        target_[length_++] = c;
        if (static_cast<unsigned char>(c) > 32)
            sum_ += static_cast<unsigned char>(c);
        if (++column_ == kLineLength) {
            target_[length_++] = '\n';
            column_ = 0;
        }
    }
    void putNumber(uint64_t v) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0)
            put(digits[--n]);
    }
    void putByteLetters(uint8_t b) {
        put(nibbleLetter(b >> 4));
        put(nibbleLetter(b));
    }
    // The checksum counts "?" (63) and everything after it up to the "=".
    uint64_t checksum() const { return sum_; }
    size_t length() const { return length_; }

private:
    std::span<char> target_;
    size_t length_ = 0;
    int column_ = 0;
    uint64_t sum_ = 0;
};

Word wordAt(const uint8_t* bytes) { return {bytes[0], bytes[1], bytes[2], bytes[3]}; }
bool allBytesEqual(const Word& w) { return w[0] == w[1] && w[1] == w[2] && w[2] == w[3]; }

struct Reference {
    Word word{0, 0, 0, 0};
    int64_t count = 0;
};

// The 10 most frequent aligned words whose bytes are not all equal; ties keep the earlier word.
// `marks` is scratch room of one byte per aligned word.
std::array<Reference, kReferenceLongs> chooseReferenceLongs(std::span<const uint8_t> input, std::span<char> marks) {
    std::array<Reference, kReferenceLongs> refs{};
    const size_t words = input.size() / 4;
    std::fill_n(marks.begin(), words, 0);
    for (size_t i = 0; i < words; ++i) {
        if (marks[i] != 0)
            continue;
        const Word w = wordAt(&input[i * 4]);
        if (allBytesEqual(w))
            continue;
        int64_t count = 1;
        for (size_t j = i + 1; j < words; ++j) {
            if (marks[j] == 0 && std::memcmp(&input[j * 4], w.data(), 4) == 0) {
                marks[j] = 1;
                ++count;
            }
        }
        auto slot = std::find_if(refs.begin(), refs.end(), [&](const Reference& r) { return r.count < count; });
        if (slot != refs.end()) {
            std::move_backward(slot, refs.end() - 1, refs.end());
            *slot = Reference{w, count};
        }
    }
    return refs;
}

// The 26 byte values that start the most runs, after taking away the runs that the reference
// longs will code; equal frequencies keep ascending byte order.
std::array<uint8_t, kReferenceBytes> chooseReferenceBytes(std::span<const uint8_t> input,
                                                          const std::array<Reference, kReferenceLongs>& refs) {
    std::array<int64_t, 256> frequency{};
    for (size_t i = 0; i < input.size(); ++i)
        if (i == 0 || input[i] != input[i - 1])
            ++frequency[input[i]];
    for (const Reference& r : refs) {
        frequency[r.word[0]] -= r.count;
        for (int k = 1; k < 4; ++k)
            if (r.word[k] != r.word[k - 1])
                frequency[r.word[k]] -= r.count;
    }
    std::array<uint8_t, 256> order;
    for (int v = 0; v < 256; ++v)
        order[v] = static_cast<uint8_t>(v);
    std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) { return frequency[a] > frequency[b]; });
    std::array<uint8_t, kReferenceBytes> bytes;
    std::copy_n(order.begin(), kReferenceBytes, bytes.begin());
    return bytes;
}

}  // namespace

size_t encodedCapacity(size_t n) {
    const size_t visible = kHeaderLength + 2 * n + 1 + 20;  // "=" and up to 20 checksum digits
    return visible + visible / kLineLength + 1;
}

size_t encode(std::span<char> target, std::span<const uint8_t> input) {
    const size_t n = input.size();
    if (n > (SIZE_MAX - 256) / 3 || target.size() < encodedCapacity(n)) {
        AM_STD::logFormat("ERROR: binary section encoder - {} bytes need room for {} characters, {} given", n,
                          n > (SIZE_MAX - 256) / 3 ? SIZE_MAX : encodedCapacity(n), target.size());
        return 0;
    }
    // The target has far more room than one byte per word, and nothing is written before the
    // choice is made, so it serves as the choice's scratch marks.
    const auto refs = chooseReferenceLongs(input, target);
    const auto refBytes = chooseReferenceBytes(input, refs);
    std::array<int, 256> letterOf;
    letterOf.fill(-1);
    for (int k = kReferenceBytes - 1; k >= 0; --k)
        letterOf[refBytes[k]] = k;

    Output out(target);
    out.put('?');
    for (const Reference& r : refs) {
        for (uint8_t b : r.word)
            out.putByteLetters(b);
        out.put(':');
    }
    for (int k = 0; k < kReferenceBytes; ++k) {
        if (k > 0)
            out.put(':');
        out.putByteLetters(refBytes[k]);
    }
    out.put('!');

    const bool wordsAllowed = n % 4 == 0;
    uint64_t repeat = 0;
    int previous = -1;  // unset
    size_t i = 0;
    while (i < n) {
        if (wordsAllowed && i + 4 <= n) {
            int k = 0;
            while (k < kReferenceLongs && std::memcmp(&input[i], refs[k].word.data(), 4) != 0)
                ++k;
            if (k < kReferenceLongs) {
                if (repeat > 0)
                    out.putNumber(repeat);
                out.put(static_cast<char>('q' + k));
                uint64_t copies = 0;
                size_t j = i + 4;
                while (j + 4 <= n && std::memcmp(&input[j], refs[k].word.data(), 4) == 0) {
                    ++copies;
                    j += 4;
                }
                if (copies > 0)
                    out.putNumber(copies);
                i = j;
                previous = -1;
                repeat = 0;
                continue;
            }
        }
        const uint8_t c = input[i];
        if (c == previous) {
            ++repeat;
        } else {
            if (repeat > 0)
                out.putNumber(repeat);
            repeat = 0;
            previous = c;
            if (letterOf[c] >= 0)
                out.put(static_cast<char>('A' + letterOf[c]));
            else
                out.putByteLetters(c);
        }
        ++i;
    }
    if (repeat > 0)
        out.putNumber(repeat);
    const uint64_t checksum = out.checksum();
    out.put('=');
    out.putNumber(checksum);
    return out.length();
}

namespace {

// Reads the characters of one text that the decoder does not ignore.
class Input {
public:
    Input(std::string_view text, size_t position, size_t end) : text_(text), position_(position), end_(end) {}

    // The next character above 32 before the end, or -1.
    int next() {
        while (position_ < end_) {
            const auto c = static_cast<unsigned char>(text_[position_++]);
            if (!isIgnored(c))
                return c;
        }
        return -1;
    }
    size_t position() const { return position_; }

private:
    std::string_view text_;
    size_t position_;
    size_t end_;
};

struct Tables {
    std::array<Word, kReferenceLongs> longs{};
    std::array<uint8_t, kReferenceBytes> bytes{};
};

// Checks the checksum; answers the position of the "=" through `equals`.
bool checkChecksum(std::string_view text, size_t start, size_t& equals) {
    uint64_t sum = '?';
    size_t i = start;
    for (; i < text.size() && text[i] != '='; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!isIgnored(c))
            sum += c;
    }
    if (i >= text.size()) {
        AM_STD::logString("reached EOF too early!\n");
        return false;
    }
    equals = i;
    char digits[24];
    int count = 0;
    for (uint64_t v = sum;; v /= 10) {
        digits[count++] = static_cast<char>('0' + v % 10);
        if (v < 10)
            break;
    }
    Input in(text, equals + 1, text.size());
    while (count > 0) {
        const int c = in.next();
        if (c < 0) {
            AM_STD::logString("reached EOF too early!\n");
            return false;
        }
        if (c != digits[--count]) {
            AM_STD::log("Checksum mismatch: %d\n", static_cast<int64_t>(sum));
            return false;
        }
    }
    return true;
}

bool readHeader(Input& in, Tables& tables) {
    int longs = 0, bytes = 0;
    int letters = 0;
    uint8_t group[4] = {};
    for (;;) {
        const int c = in.next();
        if (c >= 0 && isNibbleLetter(static_cast<unsigned char>(c))) {
            if (letters == kMaxGroupLetters) {
                AM_STD::logString("reference group of more than 15 letters!\n");
                return false;
            }
            const auto nibble = static_cast<uint8_t>(c - 'a');
            if (letters < 8)  // longer groups are ignored, so their letters need no room
                group[letters / 2] = static_cast<uint8_t>(letters % 2 == 0 ? nibble << 4 : group[letters / 2] | nibble);
            ++letters;
            continue;
        }
        if (letters == 8) {
            if (longs == kReferenceLongs) {
                AM_STD::logString("more than 10 reference longs!\n");
                return false;
            }
            tables.longs[longs++] = Word{group[0], group[1], group[2], group[3]};
        } else if (letters == 2) {
            if (bytes == kReferenceBytes) {
                AM_STD::logString("more than 26 reference bytes!\n");
                return false;
            }
            tables.bytes[bytes++] = group[0];
        }
        letters = 0;
        if (c == '!')
            return true;
        if (c < 0) {
            AM_STD::logString("reached EOF too early!\n");
            return false;
        }
    }
}

// Reads the repeat count after an operation; the first other character is left in `pending`.
bool readCount(Input& in, uint64_t& count, int& pending) {
    count = 0;
    int digits = 0;
    int c = in.next();
    while (c >= '0' && c <= '9') {
        if (++digits > kMaxCountDigits) {
            AM_STD::logString("BUG! - repeat count of more than 15 digits\n");
            return false;
        }
        count = count * 10 + static_cast<uint64_t>(c - '0');
        c = in.next();
    }
    pending = c;
    return true;
}

// One pass over the body. With a null target it only counts.
bool readBody(Input& in, size_t end, const Tables& tables, uint8_t* target, size_t maxBytes, size_t& produced) {
    produced = 0;
    int pending = -1;
    for (;;) {
        const int c = pending >= 0 ? pending : in.next();
        pending = -1;
        if (c < 0 || c == '=')
            return true;  // the "=" of the checksum ends the body
        if (c <= 64) {
            AM_STD::logString("BUG! - Number identifier omitted by previous action/n");
            return false;
        }
        Word word{};
        size_t width = 0;
        if (c >= 'A' && c <= 'Z') {
            word[0] = tables.bytes[c - 'A'];
            width = 1;
        } else if (isNibbleLetter(static_cast<unsigned char>(c))) {
            const int low = in.next();
            if (low < 0 || !isNibbleLetter(static_cast<unsigned char>(low))) {
                AM_STD::log("BUG! - literal byte without its second letter at %d of %d\n",
                            static_cast<int64_t>(in.position()), static_cast<int64_t>(end));
                return false;
            }
            word[0] = static_cast<uint8_t>((c - 'a') << 4 | (low - 'a'));
            width = 1;
        } else if (c >= 'q' && c <= 'z') {
            word = tables.longs[c - 'q'];
            width = 4;
        } else {
            continue;  // not an operation: skipped
        }
        uint64_t count = 0;
        if (!readCount(in, count, pending))
            return false;
        // count has at most 15 digits, so count + 1 cannot overflow.
        const uint64_t copies = count + 1;
        const size_t room = maxBytes - produced;
        if (copies > room / width) {
            AM_STD::log("BUG! - bytesExpanded > maxBytes %d : %d at %d of %d/n",
                        static_cast<int64_t>(produced + copies * width),
                        static_cast<int64_t>(maxBytes), static_cast<int64_t>(in.position()), static_cast<int64_t>(end));
            return false;
        }
        if (target != nullptr) {
            uint8_t* out = target + produced;
            if (width == 1) {
                std::memset(out, word[0], static_cast<size_t>(copies));
            } else {
                for (uint64_t k = 0; k < copies; ++k, out += 4)
                    std::memcpy(out, word.data(), 4);
            }
        }
        produced += static_cast<size_t>(copies * width);
    }
}

}  // namespace

bool decode(uint8_t* target, std::string_view text, size_t maxBytes, size_t* produced) {
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    const size_t start = text.find('?');
    if (start == std::string_view::npos) {
        AM_STD::logString("binary section without its start mark '?'\n");
        return false;
    }
    size_t equals = 0;
    if (!checkChecksum(text, start + 1, equals))
        return false;
    Tables tables;
    Input header(text, start + 1, equals);
    if (!readHeader(header, tables))
        return false;
    // Count first, so that a defective section leaves the target untouched.
    size_t count = 0;
    Input counting = header;
    if (!readBody(counting, equals, tables, nullptr, maxBytes, count))
        return false;
    if (target != nullptr) {
        Input writing = header;
        readBody(writing, equals, tables, target, maxBytes, count);
    }
    if (produced != nullptr)
        *produced = count;
    // A complete section ends at the checksum's "=": success needs no line of its own, one per
    // load would only crowd the log.
    return true;
}

}  // namespace AM_BinaryCodec
