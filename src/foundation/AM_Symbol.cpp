#include "foundation/AM_Symbol.h"

#include <cstring>

AM_Symbol::AM_Symbol(const char* inName, int32_t inValue) : value(inValue) {
    if (inName != nullptr)
        std::strncpy(name, inName, kNameLength);
}

AM_Symbol::~AM_Symbol() {
    // The chain is freed in a loop so that a long chain does not nest one destructor per symbol.
    AM_Symbol* symbol = next;
    next = nullptr;
    while (symbol != nullptr) {
        AM_Symbol* after = symbol->next;
        symbol->next = nullptr;
        delete symbol;
        symbol = after;
    }
}

AM_Symbol* AM_Symbol::find(AM_Symbol* first, const char* wanted) {
    if (wanted == nullptr || std::strlen(wanted) >= static_cast<size_t>(kNameLength))
        return nullptr;
    for (AM_Symbol* symbol = first; symbol != nullptr; symbol = symbol->next)
        if (std::strncmp(symbol->name, wanted, kNameLength) == 0)
            return symbol;
    return nullptr;
}
