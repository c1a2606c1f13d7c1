// The run loop and the operations of the script machine.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <string>

#include "engine/script/AM_MachineCompiler.h"
#include "engine/script/AM_ScriptLog.h"

namespace {

struct OpNames {
    std::array<std::string, AM_ScriptOp::kCount> names;

    OpNames() {
        const char* fixed[] = {"end of line", "stop", "nop", "Jump", "branch", "branch equal/true",
                               "branch not equal/false", "JSR", "RTS", "Load f", "Load I", "Load f[i]", "Load i[i]",
                               "Load #f", "Load #i", "Load Obj f", "Load Obj I", "Store f", "Store i", "Store f[i]",
                               "Store i[i]", "Store Obj f", "Store Obj i", "ix->ix(result)", "ix->ix(result(ix))",
                               "++f", "++i", "--f", "--i", "-f", "-i", "!f", "!i", "~f", "~i", "&f[0]->ix",
                               "&i[0]->ix", "f<-f", "i<-i", "f<-i", "i<-f"};
        // Running opcode number. A name's position is its opcode, so an entry inserted anywhere
        // shifts all the names after it away from the cases in run(). The fixed names fill 0 to
        // 40.
        int op = 0;
        for (const char* n : fixed)
            names[static_cast<size_t>(op++)] = n;
        // Left and right operand types of the four variants. run() recovers the variant as the
        // remainder by 4, so this order must match its switches: 0 is f with f, 1 i with i, 2 f
        // with i, 3 i with f.
        const char* variants[4][2] = {{"f", "f"}, {"i", "i"}, {"f", "i"}, {"i", "f"}};
        auto family = [&](const char* symbol, bool spaced) {
            for (auto& v : variants)
                names[static_cast<size_t>(op++)] =
                    std::string(v[0]) + (spaced ? " " : "") + symbol + (spaced ? " " : "") + v[1];
        };
        // These five families take 41 to 60 and the next loop 61 to 120. Their order is that of
        // the Family enum, with "?" and ":" following at 113 and 117.
        family("*", false), family("/", false), family("mod", true), family("+", false), family("-", false);
        for (const char* s : {"<<", ">>", "<", "<=", ">", ">=", "==", "!=", "&", "^", "|", "&&", "||", "?", ":"})
            family(s, true);
        for (const char* s : {"f ++", "i ++", "f --", "i --"})
            names[static_cast<size_t>(op++)] = s;
        // Plain assignment takes 125 to 128 and the compound forms 129 to 168, in the order that
        // kCompound in run() maps back to families.
        for (const char* s : {"=", "+=", "-=", "*=", "/=", "mod=", "&=", "|=", "^=", "<<=", ">>="})
            family(s, true);
        for (const char* s : {"f()", "i()", "f callObj()", "i callObj()", "done"})
            names[static_cast<size_t>(op++)] = s;
    }
};

// The table is built on the first call, which the machine's constructor makes, so later lookups
// find it ready. It is shared by all machines.
const OpNames& opNames() {
    static const OpNames names;
    return names;
}

// Saturating float to int: NaN gives 0, values beyond the range the nearest end.
inline int32_t toInt(float x) {
    // True just for NaN. It has to come first, because NaN fails both range tests below and would
    // reach the cast, which is undefined for it.
    if (!(x == x))
        return 0;
    // 2147483520 is the largest float below 2^31, as floats are 128 apart there. That value itself
    // therefore also becomes 2147483647.
    if (x >= 2147483520.0f)
        return INT32_MAX;
    if (x <= -2147483648.0f)
        return INT32_MIN;
    // The cast drops the fraction towards zero: 2.7 gives 2 and -2.7 gives -2.
    return static_cast<int32_t>(x);
}

// Keeps the low 32 bits, going through unsigned types so that overflow is well defined: 2147483647
// + 1 becomes -2147483648.
inline int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The two-operand families in opcode order from 41.
enum Family { kMul, kDiv, kMod, kAdd, kSub, kShl, kShr, kLt, kLe, kGt, kGe, kEq, kNe, kAnd, kXor, kOr, kLAnd, kLOr };

// Integer arithmetic that is defined for every operand pair. Sums, differences and products are
// formed in 64 bits, where they cannot overflow, and then wrapped.
inline int32_t intOp(int family, int32_t a, int32_t b) {
    switch (family) {
    case kMul: return wrap(int64_t{a} * b);
    // The 64-bit division matters for -2147483648 / -1: the quotient 2147483648 does not fit 32
    // bits and wraps back to -2147483648. A zero divisor gives 0.
    case kDiv: return b == 0 ? 0 : wrap(int64_t{a} / b);
    // The remainder takes the sign of the dividend: -7 mod 3 is -1.
    case kMod: return b == 0 ? 0 : static_cast<int32_t>(int64_t{a} % b);
    case kAdd: return wrap(int64_t{a} + b);
    case kSub: return wrap(int64_t{a} - b);
    // The count is taken modulo 32, as a shift by 32 or more is undefined in C++: a count of 33
    // shifts by 1, a count of -1 by 31.
    case kShl: return static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31));
    case kShr: return a >> (b & 31);
    case kLt: return a < b;
    case kLe: return a <= b;
    case kGt: return a > b;
    case kGe: return a >= b;
    case kEq: return a == b;
    case kNe: return a != b;
    case kAnd: return a & b;
    case kXor: return a ^ b;
    case kOr: return a | b;
    case kLAnd: return a != 0 && b != 0;
    default: return a != 0 || b != 0;
    }
}

// Comparisons and logic give 1.0 or 0.0, so a float result can be used in further arithmetic. With
// a NaN operand the comparisons give 0, except !=, which gives 1.
inline float floatOp(int family, float a, float b) {
    switch (family) {
    case kMul: return a * b;
    case kDiv: return b == 0.0f ? 0.0f : a / b;
    case kAdd: return a + b;
    case kSub: return a - b;
    case kLt: return a < b ? 1.0f : 0.0f;
    case kLe: return a <= b ? 1.0f : 0.0f;
    case kGt: return a > b ? 1.0f : 0.0f;
    case kGe: return a >= b ? 1.0f : 0.0f;
    case kEq: return a == b ? 1.0f : 0.0f;
    case kNe: return a != b ? 1.0f : 0.0f;
    case kLAnd: return a != 0.0f && b != 0.0f ? 1.0f : 0.0f;
    case kLOr: return a != 0.0f || b != 0.0f ? 1.0f : 0.0f;
    // Reached by mod, the shifts and the bit operators. Both operands lose their fraction first:
    // 7.9 mod 3.5 is computed as 7 % 3 and gives 1.0.
    default: return static_cast<float>(intOp(family, toInt(a), toInt(b)));  // on the integer parts
    }
}

}  // namespace

// The pointer leads into the static table, so the caller must not free it. Numbers outside the
// opcode range give an empty text instead of an access beyond the table.
const char* AM_ScriptOp::name(int opcode) {
    return opcode >= 0 && opcode < kCount ? opNames().names[static_cast<size_t>(opcode)].c_str() : "";
}

// What a script call must put back on return. Just the first floatCount and intCount entries of
// the register copies are filled. savedParameters is indexed like typeCodes, where 0 is the
// result, so entry 0 stays unused; float parameters are kept there as bit patterns.
struct AM_MachineCompiler::Frame {
    int32_t returnIp = 0;
    int32_t floatCount = 0, intCount = 0;
    AM_Symbol* symbol = nullptr;
    std::array<float, kRegisters> savedF{};
    std::array<int32_t, kRegisters> savedI{};
    std::array<int32_t, kMaxFunctionParameters + 1> savedParameters{};
};

AM_MachineCompiler::AM_MachineCompiler(KeyWordMan* keywords)
    : AM_PScript(keywords), keywordObject_(keywords), code_(new AM_ScriptInstruction[kMaxInstructions]),
      frames_(new Frame[kMaxCallDepth]) {
    // Without a keyword object from the caller the machine creates and owns one. The base class
    // was constructed with the null pointer, so its keywords_ has to be set as well.
    if (keywordObject_ == nullptr) {
        ownKeywords_ = std::make_unique<KeyWordMan>();
        keywordObject_ = ownKeywords_.get();
        keywords_ = keywordObject_;
    }
    (void)opNames();
}

AM_MachineCompiler::~AM_MachineCompiler() {
    AM_ScriptLog::Scope scope(log_);
    // Writes the count of suppressed lines and resets it, so the log object's own destructor has
    // nothing left to report.
    log_.finish();
}

// Hides the base version, which is not virtual, in order to drop the program too. With count_ at 0
// the loop of run() ends before its first fetch, so released objects are not reached through old
// instructions.
void AM_MachineCompiler::dumpVariables() {
    AM_ScriptLog::Scope scope(log_);
    AM_PScript::dumpVariables();
    // The program refers to the records, accessors and symbols just released.
    count_ = 0;
    // Reports what was suppressed and resets the counters, so later runs start with the full
    // number of lines again.
    log_.finish();
}

// Starts a new budget and recomputes budgetSpent_ from scratch. A negative count acts as 0, and a
// count of 0 or a deadline already reached marks the budget as spent at once. INT64_MAX
// instructions are not counted down, and time_point::max() switches off the clock checks in run().
void AM_MachineCompiler::setBudget(int64_t instructions, Clock::time_point deadline) {
    instructionsLeft_ = std::max<int64_t>(instructions, 0);
    deadline_ = deadline;
    budgetSpent_ = instructionsLeft_ == 0 || Clock::now() >= deadline_;
}

// The kind must match exactly and nothing is converted: asking for an int variable here gives 0,
// the same as for an unknown name. Names of closed scopes are not found.
float AM_MachineCompiler::getFloat(const char* name) const {
    const AM_ScriptVariable* v = lookupVariable(name);
    return v != nullptr && v->kind == 0 ? floats_[static_cast<size_t>(v->slot)] : 0.0f;
}

int32_t AM_MachineCompiler::getInt(const char* name) const {
    const AM_ScriptVariable* v = lookupVariable(name);
    return v != nullptr && v->kind == 1 ? ints_[static_cast<size_t>(v->slot)] : 0;
}

float AM_MachineCompiler::getFloatElement(const char* name, int32_t index) const {
    const AM_ScriptVariable* v = lookupVariable(name);
    // The kind is tested before the slot is used, because float and int arrays have separate
    // tables and the same slot number means a different array in each.
    if (v == nullptr || v->kind != 2 || index < 0 || index >= floatLengths_[static_cast<size_t>(v->slot)])
        return 0.0f;
    return floatArrays_[static_cast<size_t>(v->slot)][index];
}

int32_t AM_MachineCompiler::getIntElement(const char* name, int32_t index) const {
    const AM_ScriptVariable* v = lookupVariable(name);
    if (v == nullptr || v->kind != 3 || index < 0 || index >= intLengths_[static_cast<size_t>(v->slot)])
        return 0;
    return intArrays_[static_cast<size_t>(v->slot)][index];
}

// Counts one finished chain and sets stop once the count passes kMaxChains. Until then the loop
// simply goes on with the next instruction. Inside a script function two lines are logged.
void AM_MachineCompiler::endChain(bool& stop) {
    if (++chains_ > kMaxChains) {
        if (depthOfCalls_ > 0)
            AM_ScriptLog::write("returning from function after 100000 instruction chains");
        AM_ScriptLog::write("stopped machine after 100000 instruction chains");
        stop = true;
    }
}

// Runs from instruction start until ip_ leaves the program or something sets stop. Counters and
// call depth begin anew, while registers, variables and the remaining budget carry over from
// earlier runs.
void AM_MachineCompiler::run(int32_t start) {
    chains_ = 0;
    executed_ = 0;
    stopped_ = false;
    depthOfCalls_ = 0;
    ip_ = start;
    int32_t methodLogs = 0;
    AM_ScriptLog::Scope scope(log_);
    // Comes after the log scope is set, so that lines written by the keyword object through
    // AM_ScriptLog count against this machine's limit.
    keywordObject_->beginRun();
    // This run's share of the budget: the per-run limit or what the budget has left.
    const int64_t limit = std::min<int64_t>(kInstructionBudget, instructionsLeft_);
    // Remembers which of the two limits applies: exhausting the budget also blocks later runs,
    // while reaching the per-run limit ends just this one.
    const bool budgetLimits = limit < kInstructionBudget;
    if (budgetSpent_) {
        AM_ScriptLog::write("stopped machine: the script budget is spent");
        stopped_ = true;
        return;
    }
    float* const F = fRegs_.data();
    int32_t* const I = iRegs_.data();
    // Masking register numbers with kRegisters - 1 keeps them inside the files, which works as
    // long as kRegisters is a power of two.
    constexpr int32_t mask = kRegisters - 1;
    bool stop = false;

    while (!stop && ip_ >= 0 && ip_ < count_) {
        // Counted before execution: with a limit of 100, a hundred instructions run and the 101st
        // is counted but not carried out.
        if (++executed_ > limit) {
            if (budgetLimits) {
                AM_ScriptLog::write("stopped machine: the script budget is spent");
                budgetSpent_ = true;
            } else {
                AM_ScriptLog::write("stopped machine after %d instructions", static_cast<int32_t>(kInstructionBudget));
            }
            stop = true;
            break;
        }
        // Reads the clock once per 4096 instructions to keep the loop cheap, so a run can pass the
        // deadline by up to 4095 instructions, and a shorter run does not look at the clock here.
        if ((executed_ & 4095) == 0 && deadline_ != Clock::time_point::max() && Clock::now() >= deadline_) {
            AM_ScriptLog::write("stopped machine: the script time is spent");
            budgetSpent_ = true;
            stop = true;
            break;
        }
        const AM_ScriptInstruction& in = code_[static_cast<size_t>(ip_)];
        const int32_t d = in.destination & mask, s = in.source & mask;
        const int32_t op = in.opcode;
        // The masks 255 and 15 match kScalarSlots and kArraySlots, so whatever the argument holds,
        // the slot tables are indexed within their bounds.
        const size_t a = static_cast<size_t>(in.argument) & 255u;
        const size_t arraySlot = static_cast<size_t>(in.argument) & 15u;
        int32_t next = ip_ + 1;

        switch (op) {
        case 0: case 1: case 23: case 24: case 35: case 36: case 173:
            endChain(stop);
            break;
        case 2:
            break;
        case 3: case 4:
            // Offsets count from the jump itself, not from the next instruction: at 10 an argument
            // of -4 leads to 6. A target outside the program ends the loop as a normal finish.
            next = ip_ + in.argument;
            break;
        case 5:
            if (I[d] != 0)
                next = ip_ + in.argument;
            break;
        case 6:
            if (I[d] == 0)
                next = ip_ + in.argument;
            break;
        // Call of a script function. Here destination and source are counts of registers in use,
        // and the arguments lie just above them. With destination 2, source 1 and type codes
        // "FFI", F[0], F[1] and I[0] are saved, F[2] goes to the slot in words[1] and I[1] to the
        // slot in words[2].
        case 7: {
            auto* symbol = static_cast<AM_Symbol*>(in.object);
            if (symbol == nullptr) {
                AM_ScriptLog::write("stopped machine after missing callback in %d", ip_);
                stop = true;
                break;
            }
            // Checked before a frame is taken, since frames_ has exactly kMaxCallDepth entries and
            // endless recursion would otherwise run past them.
            if (depthOfCalls_ >= kMaxCallDepth) {
                AM_ScriptLog::write("ERROR: script functions nested deeper than %d calls, machine stopped", kMaxCallDepth);
                stop = true;
                break;
            }
            Frame& frame = frames_[static_cast<size_t>(depthOfCalls_++)];
            frame.returnIp = ip_ + 1;
            frame.symbol = symbol;
            frame.floatCount = in.destination < kRegisters ? in.destination : kRegisters;
            frame.intCount = in.source < kRegisters ? in.source : kRegisters;
            std::memcpy(frame.savedF.data(), F, sizeof(float) * static_cast<size_t>(frame.floatCount));
            std::memcpy(frame.savedI.data(), I, sizeof(int32_t) * static_cast<size_t>(frame.intCount));
            int32_t nf = frame.floatCount, ni = frame.intCount;
            const int32_t letters = symbol->argumentCount < 16 ? symbol->argumentCount : 16;
            for (int32_t k = 1; k < letters && k <= kMaxFunctionParameters; ++k) {
                const char letter = symbol->typeCodes[k];
                const int32_t word = symbol->words[k];
                const size_t slot = static_cast<size_t>(word) & 255u;
                if (letter == 'F' && word >= 0) {
                    // Parameters live in ordinary variable slots, so a recursive call would
                    // overwrite its caller's values. The old value is kept as raw bits, which the
                    // return restores exactly.
                    frame.savedParameters[static_cast<size_t>(k)] = std::bit_cast<int32_t>(floats_[slot]);
                    floats_[slot] = nf < kRegisters ? F[nf++] : 0.0f;
                } else if (letter == 'I' && word >= 0) {
                    frame.savedParameters[static_cast<size_t>(k)] = ints_[slot];
                    ints_[slot] = ni < kRegisters ? I[ni++] : 0;
                } else {
                    AM_ScriptLog::write("ERROR: unknown ObjFunc Attribute '%c' on execution", letter);
                }
            }
            // The entry point is an absolute instruction index, unlike the relative jumps.
            next = symbol->value;
            break;
        }
        case 8: {
            if (depthOfCalls_ == 0) {  // a return outside any call ends the chain
                endChain(stop);
                break;
            }
            Frame& frame = frames_[static_cast<size_t>(--depthOfCalls_)];
            AM_Symbol* symbol = frame.symbol;
            const char result = symbol->typeCodes[0];
            if (result == 'F') {
                // The result moves to the first register above the saved ones before the restore
                // below overwrites F[0]. In the "FFI" example with two floats saved it ends in
                // F[2], where the first argument was. If all registers were saved there is no room
                // and the result is dropped.
                if (frame.floatCount < kRegisters)
                    F[frame.floatCount] = F[0];
            } else if (result == 'I') {
                if (frame.intCount < kRegisters)
                    I[frame.intCount] = I[0];
            } else {
                AM_ScriptLog::write("ERROR: unknown ObjFunc Attribute '%c' on execution", result);
            }
            std::memcpy(F, frame.savedF.data(), sizeof(float) * static_cast<size_t>(frame.floatCount));
            std::memcpy(I, frame.savedI.data(), sizeof(int32_t) * static_cast<size_t>(frame.intCount));
            const int32_t letters = symbol->argumentCount < 16 ? symbol->argumentCount : 16;
            // Goes backwards, undoing the call's writes in reverse. If parameters 1 and 2 shared a
            // slot, the second saved value would be the first argument, and the value from before
            // the call has to be written last.
            for (int32_t k = std::min(letters - 1, kMaxFunctionParameters); k >= 1; --k) {
                const int32_t word = symbol->words[k];
                const size_t slot = static_cast<size_t>(word) & 255u;
                if (word < 0)
                    continue;
                if (symbol->typeCodes[k] == 'F')
                    floats_[slot] = std::bit_cast<float>(frame.savedParameters[static_cast<size_t>(k)]);
                else if (symbol->typeCodes[k] == 'I')
                    ints_[slot] = frame.savedParameters[static_cast<size_t>(k)];
            }
            next = frame.returnIp;
            break;
        }
        case 9: F[d] = floats_[a]; break;
        case 10: I[d] = ints_[a]; break;
        case 11: {
            const int32_t k = I[s];
            // Reading outside an array gives 0, and cases 19 and 20 ignore a write there, so a bad
            // index does not stop the script.
            F[d] = k >= 0 && k < floatLengths_[arraySlot] && floatArrays_[arraySlot] != nullptr ? floatArrays_[arraySlot][k] : 0.0f;
            break;
        }
        case 12: {
            const int32_t k = I[s];
            I[d] = k >= 0 && k < intLengths_[arraySlot] && intArrays_[arraySlot] != nullptr ? intArrays_[arraySlot][k] : 0;
            break;
        }
        // The argument carries the constant's bit pattern, not a number to convert: 0x3F800000
        // loads 1.0.
        case 13: F[d] = std::bit_cast<float>(in.argument); break;
        case 14: I[d] = in.argument; break;
        case 15: case 16: case 21: case 22: {
            auto* accessor = static_cast<AMM_ObjectAccessor*>(in.object);
            if (accessor == nullptr) {
                AM_ScriptLog::write("stopped machine after missing callback in %d", ip_);
                stop = true;
                break;
            }
            // Indices are fetched anew on each execution, so the same accessor follows a changing
            // loop variable. The value is cut to 16 bits: 65537 becomes 1 and 40000 becomes
            // -25536.
            for (int k = 0; k < AMM_ObjectAccessor::kComponents; ++k)
                if (accessor->boundComponents & (1u << k))
                    accessor->index[static_cast<size_t>(k)] =
                        static_cast<int16_t>(I[accessor->indexVariable[static_cast<size_t>(k)] & mask] & 0xffff);
            if (op == 15) F[d] = accessor->getFloat();
            else if (op == 16) I[d] = accessor->getInt();
            else if (op == 21) accessor->setFloat(F[d]);
            else accessor->setInt(I[d]);
            break;
        }
        case 17: floats_[a] = F[d]; break;
        case 18: ints_[a] = I[d]; break;
        case 19: {
            const int32_t k = I[s];
            if (k >= 0 && k < floatLengths_[arraySlot] && floatArrays_[arraySlot] != nullptr)
                floatArrays_[arraySlot][k] = F[d];
            break;
        }
        case 20: {
            const int32_t k = I[s];
            if (k >= 0 && k < intLengths_[arraySlot] && intArrays_[arraySlot] != nullptr)
                intArrays_[arraySlot][k] = I[d];
            break;
        }
        // Both opcodes change just the register; the variable's slot changes when a store opcode
        // writes the value back.
        case 25: case 121: F[d] += 1.0f; break;
        case 26: case 122: I[d] = wrap(int64_t{I[d]} + 1); break;
        case 27: case 123: F[d] -= 1.0f; break;
        case 28: case 124: I[d] = wrap(int64_t{I[d]} - 1); break;
        // Flips the sign bit instead of subtracting from zero, so 0.0 becomes -0.0.
        case 29: F[d] = std::bit_cast<float>(std::bit_cast<uint32_t>(F[d]) ^ 0x80000000u); break;
        // Negated in 64 bits, as -2147483648 has no positive 32-bit counterpart; it wraps back to
        // itself.
        case 30: I[d] = wrap(-int64_t{I[d]}); break;
        case 31: F[d] = F[d] != 0.0f ? 1.0f : 0.0f; break;
        case 32: I[d] = I[d] == 0 ? 1 : 0; break;
        // Works on the integer part: 5.7 becomes ~5, which is stored as -6.0.
        case 33: F[d] = static_cast<float>(~toInt(F[d])); break;
        case 34: I[d] = ~I[d]; break;
        case 37: case 125: F[d] = F[s]; break;
        case 38: case 126: I[d] = I[s]; break;  // integers are copied exactly
        case 39: case 127: F[d] = static_cast<float>(I[s]); break;
        // Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.0.
        case 40: case 128: I[d] = toInt(F[s]); break;
        case 169: case 170: {
            auto* function = static_cast<const AM_ScriptFunction*>(in.object);
            if (function == nullptr || function->handler == nullptr) {
                AM_ScriptLog::write("stopped machine after missing callback in %d", ip_);
                stop = true;
                break;
            }
            // Counts the registers the call may touch. floats starts at 1, so one float register
            // is reserved even without arguments, and every letter other than "I" counts as a
            // float.
            int32_t floats = 1, ints = 0;
            for (int k = 1; k < function->letterCount && k < 16; ++k)
                (function->typeText[k] == 'I' ? ints : floats) += 1;
            // The handler receives the bare register arrays with its start positions and cannot
            // see their end, so the range has to be checked before the call.
            if (d + floats > kRegisters || s + ints > kRegisters) {
                AM_ScriptLog::write("stopped machine after missing callback in %d", ip_);
                stop = true;
                break;
            }
            function->handler(F, I, d, s);
            break;
        }
        case 171: case 172: {
            auto* method = static_cast<AM_AudioObjectMethod*>(in.object);
            if (method == nullptr) {
                AM_ScriptLog::write("stopped machine after missing callback in %d", ip_);
                stop = true;
                break;
            }
            for (int k = 0; k < AMM_ObjectAccessor::kComponents; ++k)
                if (method->boundComponents & (1u << k))
                    method->index[static_cast<size_t>(k)] =
                        static_cast<int16_t>(I[method->indexVariable[static_cast<size_t>(k)] & mask] & 0xffff);
            // Arguments are taken upwards from F[d] and I[s]. With signature "FFIf", d = 2 and s =
            // 1, they are F[2], I[1] and I[2], the last being the slot of a float array. The
            // result later replaces F[d] or I[s].
            int32_t nf = d, ni = s;
            for (int k = 1; k < 16 && method->signature[k] != 0 && k <= AM_AudioObjectMethod::kMaxArguments; ++k) {
                const char letter = method->signature[k];
                auto& argument = method->arguments[static_cast<size_t>(k - 1)];
                if (letter == 'F')
                    argument.f = nf < kRegisters ? F[nf++] : 0.0f;
                else if (letter == 'I' || letter == 'f' || letter == 'i')
                    argument.i = ni < kRegisters ? I[ni++] : 0;
                else
                    AM_ScriptLog::write("ERROR: unknown ObjFunc Attribute '%c' on execution", letter);
            }
            // The counter is local to the run, so each run logs its first 64 method calls and a
            // method in a loop does not use up the line limit.
            if (methodLogs++ < 64)
                AM_ScriptLog::write("exectuting inst_objectFunc f: %d, i: %d, mode = '%c'", d, s, method->signature[0]);
            // Lets the method turn array slots into spans during the call. It is cleared
            // afterwards so that the method keeps no pointer to this machine.
            method->arrays = this;
            if (method->signature[0] == 'F')
                F[d] = method->callFloat();
            else if (method->signature[0] == 'I')
                I[s] = method->callInt();
            method->arrays = nullptr;
            // Comes after the call, while index and arguments still hold this call's values; the
            // default target() finds the addressed module from index[0].
            keywordObject_->methodCalled(*method);
            break;
        }
        default:
            if (op >= 41 && op < 113) {
                // For opcode 55 the offset is 14, so the family is 3 (kAdd) and the variant 2:
                // F[d] becomes F[d] + I[s]. The left operand's type decides the result type.
                const int family = (op - 41) / 4, variant = (op - 41) % 4;
                switch (variant) {
                case 0: F[d] = floatOp(family, F[d], F[s]); break;
                case 1: I[d] = intOp(family, I[d], I[s]); break;
                case 2: F[d] = floatOp(family, F[d], static_cast<float>(I[s])); break;
                // The right operand is cut to an integer before the operation, so 4 * 0.5 gives 0,
                // not 2.
                default: I[d] = intOp(family, I[d], toInt(F[s])); break;
                }
            } else if (op >= 113 && op < 121) {
                endChain(stop);  // the conditional operator has no effect
            } else if (op >= 129 && op < 169) {
                // Maps the order of the compound assignments to Family values, as the two orders
                // differ. Opcode 137 has offset 8, so entry 2 (kMul) and variant 0: F[d] *= F[s].
                static constexpr int kCompound[] = {kAdd, kSub, kMul, kDiv, kMod, kAnd, kOr, kXor, kShl, kShr};
                const int family = kCompound[(op - 129) / 4], variant = (op - 129) % 4;
                switch (variant) {
                case 0: F[d] = floatOp(family, F[d], F[s]); break;
                case 1: I[d] = intOp(family, I[d], I[s]); break;
                case 2: F[d] = floatOp(family, F[d], static_cast<float>(I[s])); break;
                default: I[d] = intOp(family, I[d], toInt(F[s])); break;
                }
            } else {
                AM_ScriptLog::write("stopped machine after missing callback in %d", ip_);
                stop = true;
            }
            break;
        }
        ip_ = next;
    }
    // True after any forced stop, such as a limit or an unknown opcode, and false when the program
    // ran off its end.
    stopped_ = stop;
    depthOfCalls_ = 0;
    if (instructionsLeft_ != INT64_MAX) {
        // Charges the instructions carried out. After a limit stop executed_ is one above the
        // limit, so the smaller value is taken: 101 counted with a limit of 100 costs 100.
        instructionsLeft_ = std::max<int64_t>(instructionsLeft_ - std::min(executed_, limit), 0);
        // Using the budget up exactly marks it as spent too, so the next run ends before its first
        // instruction.
        budgetSpent_ = budgetSpent_ || instructionsLeft_ == 0;
    }
}
