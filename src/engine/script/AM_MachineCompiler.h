#pragma once
// The script engine of presets: a compiler that turns the code between "<?" and "?>" into
// instructions of a small register machine and runs what it has just added, with the variable
// store of AM_PScript and the name lookups of a KeyWordMan. Variables, functions and
// instructions accumulate across the blocks of one preset.
//
// Script code comes from preset files and is not trusted: a run stops after 100000 instruction
// chains or kInstructionBudget instructions, calls nest at most kMaxCallDepth deep, every
// register and array index is checked, a budget of instructions and time can be given for
// everything the machine compiles and runs (a preset's blocks share one), integer division by zero gives 0, the store refuses code
// beyond kMaxInstructions, and the only way out of the machine is the keyword object (parameter
// values and module methods). The dispatch loop keeps no native stack per instruction or call.
//
// One object is used by one thread at a time: the thread that reads the preset.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/script/AM_KeyWordMan.h"
#include "engine/script/AM_PScript.h"
#include "engine/script/AM_ScriptLog.h"

struct AM_ScriptInstruction {
    uint8_t kind = 16;        // operand kind (0 float variable ... 16 control)
    uint8_t source = 0;       // right operand, index or int base register
    uint8_t destination = 0;  // left operand and result, or float base register
    uint8_t opcode = 0;
    int32_t argument = 0;     // slot, constant bits or relative branch distance
    void* object = nullptr;   // accessor, method, built-in record or function symbol
};

// Opcodes that the compiler emits by number.
namespace AM_ScriptOp {
inline constexpr uint8_t kEndOfLine = 0, kStop = 1, kNop = 2, kJump = 3, kBranch = 4, kBranchTrue = 5,
                         kBranchFalse = 6, kJSR = 7, kRTS = 8, kLoadF = 9, kLoadI = 10, kLoadFElem = 11,
                         kLoadIElem = 12, kLoadConstF = 13, kLoadConstI = 14, kLoadObjF = 15, kLoadObjI = 16,
                         kStoreF = 17, kStoreI = 18, kStoreFElem = 19, kStoreIElem = 20, kStoreObjF = 21,
                         kStoreObjI = 22, kIncF = 25, kDecF = 27, kNegF = 29, kNotF = 31, kMove = 37, kMul = 41,
                         kDiv = 45, kMod = 49, kAdd = 53, kSub = 57, kShl = 61, kShr = 65, kLess = 69,
                         kLessEqual = 73, kGreater = 77, kGreaterEqual = 81, kEqual = 85, kNotEqual = 89,
                         kAssign = 125, kAddAssign = 129, kSubAssign = 133, kMulAssign = 137, kDivAssign = 141,
                         kCallF = 169, kCallI = 170, kCallObjF = 171, kCallObjI = 172, kDone = 173;
inline constexpr int kCount = 174;
// The name printed in the compile listing ("" beyond the table).
const char* name(int opcode);
}  // namespace AM_ScriptOp

class AM_MachineCompiler : public AM_PScript {
public:
    static constexpr int32_t kMaxInstructions = 32768;
    static constexpr int32_t kRegisters = 128;
    static constexpr int32_t kMaxChains = 100000;
    static constexpr int64_t kInstructionBudget = 10'000'000;
    static constexpr int32_t kMaxCallDepth = 128;
    static constexpr int32_t kMaxNesting = 64;       // brackets and statements inside each other
    static constexpr int32_t kMaxPreCode = 128;      // operands of one statement
    static constexpr int32_t kMaxFunctionParameters = 7;
    static constexpr int32_t kMaxListing = 1024;     // instructions listed in the log per compile
    // Log lines of compiler, machine and keyword object while the machine lives (setLogLimit).
    static constexpr int32_t kDefaultLogLines = 4096;

    // Codes beyond those of the language's own list.
    static constexpr int32_t kErrorNameTooLong = -76;
    static constexpr int32_t kErrorStoreFull = -77;
    static constexpr int32_t kErrorNesting = -78;
    static constexpr int32_t kErrorBudgetSpent = -79;

    using Clock = std::chrono::steady_clock;

    // Without a keyword object the built-in functions are all there is.
    explicit AM_MachineCompiler(KeyWordMan* keywords);
    ~AM_MachineCompiler() override;

    // Compiles the text up to "?>" or its end and runs the new instructions. On an error it logs
    // "Error in Line %d: Code %d", drops what this call compiled (its functions included) and runs
    // nothing. Returns the characters consumed: up to and including "?>" when there is one.
    int32_t compileLine(std::string_view text, int32_t line);

    // Runs instructions from start to the end of the program (the run loop).
    void run(int32_t start);

    // Logs and frees the variables and symbols, and forgets the program that used them.
    void dumpVariables();

    // The budget of everything compiled and run from now on: at most instructions instructions
    // in all runs together, and nothing compiled or run after the deadline. A run that reaches
    // either stops with a log line; a compile that starts or goes on after the deadline fails
    // with kErrorBudgetSpent and runs nothing. Without a call the budget has no end.
    void setBudget(int64_t instructions, Clock::time_point deadline);
    bool budgetSpent() const { return budgetSpent_; }
    int64_t instructionsLeft() const { return instructionsLeft_; }
    // Log lines allowed while the machine lives; further ones are counted and the count is
    // logged once, by dumpVariables or when the machine goes.
    void setLogLimit(int32_t lines) { log_.setLimit(lines); }

    // Results for callers and tests.
    int32_t lastError() const { return lastError_; }
    int32_t instructionCount() const { return count_; }
    const AM_ScriptInstruction& instruction(int32_t i) const { return code_[static_cast<size_t>(i)]; }
    int32_t lastRunChains() const { return chains_; }
    int64_t lastRunInstructions() const { return executed_; }
    bool lastRunStopped() const { return stopped_; }
    int32_t currentLine() const { return line_; }
    // Visible variables by name; 0 when there is none. Elements out of range read 0.
    float getFloat(const char* name) const;
    int32_t getInt(const char* name) const;
    float getFloatElement(const char* name, int32_t index) const;
    int32_t getIntElement(const char* name, int32_t index) const;

private:
    struct Value;
    struct Frame;
    struct CompileError {
        int32_t code;
    };

    // ---- compiler ----
    void compileStatement();
    void compileBlock();
    void compileDeclaration(int32_t baseType, bool isString);
    void compileFunction(char resultLetter, const char* name);
    void compileIf();
    void compileFor();
    void compileBreak();
    void compileReturn();
    void compileExpressionStatement();
    Value expression(int32_t level);
    Value unary();
    Value operand();
    Value nameOperand(const char* name);
    Value callFunction(const AM_ScriptFunction& function);
    Value objectPath(const char* first);
    void finishPostfix();
    void endStatement();

    Value materialize(Value v);
    void store(const Value& target, uint8_t reg);
    Value convertTo(Value v, int32_t type, int32_t reg);
    Value binary(Value left, int32_t family, Value right, bool assignment);
    int32_t allocRegister(int32_t type);
    int32_t emit(uint8_t opcode, uint8_t destination, uint8_t source, int32_t argument, void* object = nullptr,
                 uint8_t kind = 16);
    void patch(int32_t branch, int32_t target);
    void countEntry();
    [[noreturn]] void fail(int32_t code);

    // ---- lexer ----
    char peek(int32_t ahead = 0) const;
    bool atEnd() const;
    void skipSpace();
    // Every 65536 characters the compiler reads on its own, the deadline is looked at.
    void checkTime();
    bool readName(char* out);
    bool peekName(char* out);
    bool isScriptEnd() const;
    void skipUnknown(char c);
    void expect(char c, int32_t code);
    void logListing(int32_t from) const;

    // ---- machine ----
    void endChain(bool& stop);

    AM_ScriptLog log_{kDefaultLogLines};
    std::unique_ptr<KeyWordMan> ownKeywords_;  // when the caller gave none
    KeyWordMan* keywordObject_ = nullptr;
    std::unique_ptr<AM_ScriptInstruction[]> code_;
    int32_t count_ = 0;
    int32_t ip_ = 0;
    int32_t chains_ = 0;
    int64_t executed_ = 0;
    bool stopped_ = false;
    int64_t instructionsLeft_ = INT64_MAX;
    Clock::time_point deadline_ = Clock::time_point::max();
    bool budgetSpent_ = false;
    uint32_t paced_ = 0;
    std::array<float, kRegisters> fRegs_{};
    std::array<int32_t, kRegisters> iRegs_{};
    std::unique_ptr<Frame[]> frames_;
    int32_t depthOfCalls_ = 0;

    // compile state
    std::string_view text_;
    int32_t pos_ = 0;
    int32_t line_ = 0;
    int32_t nextF_ = 0, nextI_ = 0;
    int32_t preCode_ = 0;
    bool prefixPending_ = false;  // the operand being read follows a prefix operator
    int32_t nesting_ = 0;
    int32_t lastError_ = 0;
    bool inFunction_ = false;
    AM_Symbol* function_ = nullptr;
    std::vector<std::vector<int32_t>> loops_;
    struct Postfix {
        int32_t opcodeBase;  // kIncF or kDecF
        int32_t type;
        int32_t slot;
        int32_t indexRegister;
        int32_t kind;  // 0 variable, 1 element, 2 object
        AMM_ObjectAccessor* accessor;
    };
    std::vector<Postfix> postfix_;
};
