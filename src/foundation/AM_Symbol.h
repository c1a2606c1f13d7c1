#pragma once
// Named-symbol record with which the script compiler keeps its chain of defined functions.
// Deleting the head of a chain deletes the whole chain. Used by the thread that compiles.
#include <cstdint>

class AM_Symbol {
public:
    static constexpr int kNameLength = 63;  // characters kept of a name

    // Keeps at most 63 characters of name.
    AM_Symbol(const char* name, int32_t value);
    virtual ~AM_Symbol();
    AM_Symbol(const AM_Symbol&) = delete;
    AM_Symbol& operator=(const AM_Symbol&) = delete;

    // The first symbol of the chain from first whose name equals name; a name of 63 characters
    // or more never matches. Null when none does.
    static AM_Symbol* find(AM_Symbol* first, const char* name);

    int32_t value = 0;
    char name[64] = {};
    int32_t argumentCount = 0;
    char typeCodes[16] = {};  // one letter per type, written by the compiler
    int32_t words[8] = {};    // the compiler's own use
    AM_Symbol* next = nullptr;
};
