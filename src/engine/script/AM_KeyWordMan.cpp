/*
 * Resolves function names for scripts, from a fixed table of maths builtins and then from a linked
 * list of symbols. Builtin handlers share one calling form: float arguments start at f[d], integer
 * arguments at i[s], and the result is left in f[d]. Symbols and accessors are kept in owned lists
 * that grow at the head and are freed by clearSymbols, which the destructor also runs. A symbol is
 * returned through the one member callRecord_, so the next symbol found overwrites it.
 */
#include "engine/script/AM_KeyWordMan.h"

#include <cmath>
#include <cstring>

#include "engine/voices/AM_SharedRandom.h"
#include "engine/script/AM_ScriptLog.h"

namespace {

// F is a template argument, so each instance is a plain function whose address fits the handler
// field.
template <double (*F)(double)>
void unary(float* f, int32_t*, int32_t d, int32_t) {
    f[d] = static_cast<float>(F(static_cast<double>(f[d])));
}
double absD(double x) { return std::fabs(x); }
double lnD(double x) { return std::log(x); }
double log2D(double x) { return std::log(x) * (1.0 / std::log(2.0)); }
double log10D(double x) { return std::log(x) * (1.0 / std::log(10.0)); }
double pow2D(double x) { return std::pow(2.0, x); }
// Negative input and NaN both fail the test x > 0.0 and give 0.
double sqrtD(double x) { return std::sqrt(x > 0.0 ? x : 0.0); }
double atanD(double x) { return std::atan(x); }
double cosD(double x) { return std::cos(x); }
double sinD(double x) { return std::sin(x); }
double tanD(double x) { return std::tan(x); }
double tanhD(double x) { return std::tanh(x); }

void clampF(float* f, int32_t*, int32_t d, int32_t) {
    // With limit 2, an x of 5 gives 2 and -5 gives -2. A NaN x gives the limit, because fmin
    // returns its other operand.
    const double x = f[d], limit = f[d + 1];
    f[d] = static_cast<float>(std::fmax(-limit, std::fmin(x, limit)));
}
void maxF(float* f, int32_t*, int32_t d, int32_t) { f[d] = static_cast<float>(std::fmax(double{f[d]}, double{f[d + 1]})); }
void minF(float* f, int32_t*, int32_t d, int32_t) { f[d] = static_cast<float>(std::fmin(double{f[d]}, double{f[d + 1]})); }
void powF(float* f, int32_t*, int32_t d, int32_t) { f[d] = static_cast<float>(std::pow(double{f[d]}, double{f[d + 1]})); }
void randF(float* f, int32_t*, int32_t d, int32_t) {
    const double low = f[d], high = f[d + 1];
    f[d] = static_cast<float>(low + (high - low) * static_cast<double>(AM_SharedRandom::next()));
}
// Floats and integers are counted separately: after the result letter in "FFIFIIF", the six
// arguments are f[d], i[s], f[d + 1], i[s + 1], i[s + 2] and f[d + 2]. Nothing is written, so the
// first argument stays as the result.
void paramTestF(float* f, int32_t* i, int32_t d, int32_t s) {
    AM_ScriptLog::write("paramTest( %.2f, %d, %.2f, %d, %d, %.2f )", f[d], i[s], f[d + 1], i[s + 1], i[s + 2], f[d + 2]);
}

constexpr AM_ScriptFunction fn(const char* name, const char* type, AM_ScriptBuiltin handler) {
    AM_ScriptFunction r{};
    for (int k = 0; name[k] != 0 && k < 31; ++k)
        r.name[k] = name[k];
    int n = 0;
    for (; type[n] != 0 && n < 15; ++n)
        r.typeText[n] = type[n];
    r.letterCount = n;
    r.handler = handler;
    return r;
}

// The empty last entry has a null handler, which ends the loop in findFunction, so new builtins go
// before it.
const AM_ScriptFunction kBuiltins[] = {
    fn("abs", "FF", unary<absD>),     fn("atan", "FF", unary<atanD>),   fn("cos", "FF", unary<cosD>),
    fn("clamp", "FFF", clampF),       fn("ln", "FF", unary<lnD>),       fn("log2", "FF", unary<log2D>),
    fn("log10", "FF", unary<log10D>), fn("max", "FFF", maxF),           fn("min", "FFF", minF),
    fn("pow", "FFF", powF),           fn("pow2", "FF", unary<pow2D>),   fn("rand", "FFF", randF),
    fn("sin", "FF", unary<sinD>),     fn("sqrt", "FF", unary<sqrtD>),   fn("tan", "FF", unary<tanD>),
    fn("tanh", "FF", unary<tanhD>),   fn("paramTest", "FFIFIIF", paramTestF), AM_ScriptFunction{},
};

}  // namespace

namespace {
// Long chains are taken apart one link at a time so that no destructor recursion runs deep.
template <typename T>
void deleteChain(T*& head) {
    while (head != nullptr) {
        T* link = head;
        head = link->next;
        link->next = nullptr;
        delete link;
    }
}
}  // namespace

KeyWordMan::~KeyWordMan() { KeyWordMan::clearSymbols(); }

const AM_ScriptFunction* KeyWordMan::builtins() { return kBuiltins; }

const AM_ScriptFunction* KeyWordMan::findFunction(const char* name) {
    AM_ScriptLog::write("searching function '%s'", name);
    // Builtins are tried first, so a symbol with the same name as one is not reached.
    for (const AM_ScriptFunction* f = kBuiltins; f->handler != nullptr; ++f)
        if (std::strcmp(f->name, name) == 0)
            return f;
    if (AM_Symbol* symbol = AM_Symbol::find(symbols_, name)) {
        AM_ScriptLog::write("found Symbol '%s'", name);
        // Resetting the record zeroes the rest of the name after the copy and leaves handler null;
        // the symbol field is set instead. That pointer is usable only until the symbol is
        // deleted.
        callRecord_ = AM_ScriptFunction{};
        std::memcpy(callRecord_.name, symbol->name, strnlen(symbol->name, sizeof(callRecord_.name) - 1));
        std::memcpy(callRecord_.typeText, symbol->typeCodes, sizeof(callRecord_.typeText));
        callRecord_.typeText[sizeof(callRecord_.typeText) - 1] = 0;
        callRecord_.letterCount = symbol->argumentCount;
        callRecord_.symbol = symbol;
        return &callRecord_;
    }
    AM_ScriptLog::write("Not found... returning NULL");
    return nullptr;
}

AMM_ObjectAccessor* KeyWordMan::createAccessor(const char*) { return nullptr; }
AM_AudioObjectMethod* KeyWordMan::createMethod(const char*) { return nullptr; }

void KeyWordMan::addSymbol(AM_Symbol* symbol) {
    symbol->next = symbols_;
    symbols_ = symbol;
}

void KeyWordMan::clearSymbols() {
    deleteChain(symbols_);
    deleteChain(accessors_);
}

bool KeyWordMan::getValue(const char*, float*) { return false; }
bool KeyWordMan::setValue(const char*, float) { return false; }
bool KeyWordMan::callMethod(const char*, float, float, float) { return false; }

// Pops from the head until oldHead is first: with C, B, A and oldHead A, it deletes C and B. A
// null or unlisted oldHead empties the list.
void KeyWordMan::removeSymbolsAfter(AM_Symbol* oldHead) {
    while (symbols_ != nullptr && symbols_ != oldHead) {
        AM_Symbol* s = symbols_;
        symbols_ = s->next;
        s->next = nullptr;
        delete s;
    }
}

void KeyWordMan::adopt(AMM_ObjectAccessor* accessor) {
    if (accessor == nullptr)
        return;
    accessor->next = accessors_;
    accessors_ = accessor;
}
