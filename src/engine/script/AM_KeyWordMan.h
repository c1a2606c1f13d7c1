#pragma once
// Name lookups of the script engine: the built-in function table, the chain of script functions
// defined so far, and (in subclasses) dotted object names turned into accessors and methods.
// Owns the symbols and the accessors it hands out. Used by the thread that compiles and runs.
#include <cstdint>

#include "engine/script/AM_ScriptObjects.h"
#include "foundation/AM_Symbol.h"

// A built-in's effect on the register banks: float arguments from f[d], int arguments from
// i[s], the result replacing f[d].
using AM_ScriptBuiltin = void (*)(float* f, int32_t* i, int32_t d, int32_t s);

// One entry of the function table, or the call record filled for a script function.
struct AM_ScriptFunction {
    char name[32] = {};
    char typeText[16] = {};  // result letter, then one letter per argument
    int32_t letterCount = 0;
    AM_ScriptBuiltin handler = nullptr;  // null for a script function
    AM_Symbol* symbol = nullptr;         // the script function's symbol
};

class KeyWordMan {
public:
    KeyWordMan() = default;
    virtual ~KeyWordMan();
    KeyWordMan(const KeyWordMan&) = delete;
    KeyWordMan& operator=(const KeyWordMan&) = delete;

    // A built-in first, then the newest script function of that name; null when neither exists.
    // The record of a script function is refilled by the next lookup.
    virtual const AM_ScriptFunction* findFunction(const char* name);
    // An accessor or method for a dotted name, owned by this object; null in the base.
    virtual AMM_ObjectAccessor* createAccessor(const char* path);
    virtual AM_AudioObjectMethod* createMethod(const char* path);
    // Puts a function symbol at the head of the chain; the chain owns it.
    virtual void addSymbol(AM_Symbol* symbol);
    // Deletes the symbol chain and the accessors.
    virtual void clearSymbols();
    // Value access and calls by path text; the base handles nothing.
    virtual bool getValue(const char* path, float* value);
    virtual bool setValue(const char* path, float value);
    virtual bool callMethod(const char* path, float a, float b, float c);
    // A machine run begins (run-time diagnostics start counting again).
    virtual void beginRun() {}
    // A method was called (the instrument records what the call set).
    virtual void methodCalled(AM_AudioObjectMethod& method) { (void)method; }

    // Deletes the symbols added after oldHead (the head when a compile began).
    void removeSymbolsAfter(AM_Symbol* oldHead);
    AM_Symbol* firstSymbol() const { return symbols_; }
    // Takes ownership of an accessor or method (put at the head of the list).
    void adopt(AMM_ObjectAccessor* accessor);

    // The built-in table, ended by an entry without handler.
    static const AM_ScriptFunction* builtins();

protected:
    AM_Symbol* symbols_ = nullptr;
    AMM_ObjectAccessor* accessors_ = nullptr;
    AM_ScriptFunction callRecord_;
};
