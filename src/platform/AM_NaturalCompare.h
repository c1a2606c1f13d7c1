#pragma once
// Natural ("logical") order of names, as file managers sort them: runs of decimal digits compare
// by their value (item9 before item10), letters compare without regard to case. Stateless;
// callable from any thread.
#include <string_view>

namespace AM_Platform {

// Negative, zero or positive as a sorts before, with or after b. Texts that differ only in
// letter case or in leading zeros of a number compare equal.
int compareLogical(std::u32string_view a, std::u32string_view b);
int compareLogical(std::wstring_view a, std::wstring_view b);

// The same on UTF-8 texts. A byte that is not part of valid UTF-8 counts as one character of
// its own (sorted after every real character), so that any two texts still have an order.
int compareLogicalUTF8(std::string_view a, std::string_view b);

}  // namespace AM_Platform
