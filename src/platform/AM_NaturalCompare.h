#pragma once
// Natural ("logical") order of names, as file managers sort them: runs of decimal digits compare
// by their value (item9 before item10), letters compare without regard to case. Stateless;
// callable from any thread.
#include <string>
#include <string_view>

namespace AM_Platform {

// Negative, zero or positive as a sorts before, with or after b. Texts that differ only in
// letter case or in leading zeros of a number compare equal.
int compareLogical(std::u32string_view a, std::u32string_view b);
int compareLogical(std::wstring_view a, std::wstring_view b);

// A key whose plain order (code point by code point) is compareLogical's order: equal keys for
// texts that compare equal. Letters are folded; a run of digits becomes U+0030, the count of its
// digits after leading zeros and those digits, so that it sorts against any other character as
// a digit does and against another run by value. For sorting many texts: each is taken apart
// once instead of at every comparison.
std::u32string naturalSortKey(std::u32string_view text);
std::u32string naturalSortKey(std::wstring_view text);

// The same on UTF-8 texts. A byte that is not part of valid UTF-8 counts as one character of
// its own (sorted after every real character), so that any two texts still have an order.
int compareLogicalUTF8(std::string_view a, std::string_view b);

}  // namespace AM_Platform
