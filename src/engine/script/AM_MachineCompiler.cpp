// The compiler of the script engine: statements in, machine instructions out.
#include "engine/script/AM_MachineCompiler.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>

#include "engine/script/AM_ScriptLog.h"

namespace {

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// (destination type, source type) -> variant 0 (f,f), 1 (i,i), 2 (f,i), 3 (i,f).
int variant(int32_t left, int32_t right) {
    // The left operand's type picks the row, so the answer can be added to the first opcode of a
    // family: a float target with an int source gives 2, and binary() then emits family + 2. Each
    // family used this way must keep its four opcodes in the order f,f / i,i / f,i / i,f.
    if (left == right)
        return left == 0 ? 0 : 1;
    return left == 0 ? 2 : 3;
}

// What peekOperator found at the reading position. A negative family means no binary operator
// stands there. A lower level binds tighter (5 for products, 12 for assignments), and length is
// the number of characters to step over.
struct BinaryOperator {
    int32_t family = -1;  // first opcode of the family
    int32_t level = 0;
    int32_t length = 0;
};

}  // namespace

// An operand as the parser sees it, which need not be in a register yet. Loading is put off until
// materialize(), so that the target of a plain assignment is never read and constants can be
// folded. Reg means something only while loaded is true.
struct AM_MachineCompiler::Value {
    enum Kind { kTemp, kVariable, kElement, kObject, kCall, kConstant };
    Kind kind = kTemp;
    int32_t type = 0;  // 0 float, 1 int
    int32_t reg = -1;
    bool loaded = false;
    // Used by kVariable and kElement; an element also needs indexRegister, an int register that
    // has to keep its value until the last load or store of the element in this statement.
    int32_t slot = 0;
    int32_t indexRegister = 0;
    AMM_ObjectAccessor* accessor = nullptr;
    // The raw 32 bits of the constant: an int as it is, a float by its bit pattern, to be read
    // according to type.
    int32_t bits = 0;  // constant

    // These kinds stay storable after loading, because materialize() keeps their kind. A call
    // result is not in the list, yet binary() accepts it as an assignment target and store()
    // merely warns.
    bool isStorable() const { return kind == kVariable || kind == kElement || kind == kObject; }
};

// ---------------------------------------------------------------------------------------------
// Lexer

char AM_MachineCompiler::peek(int32_t ahead) const {
    const size_t p = static_cast<size_t>(pos_) + static_cast<size_t>(ahead);
    return p < text_.size() ? text_[p] : '\0';
}

bool AM_MachineCompiler::atEnd() const { return peek() == '\0'; }

bool AM_MachineCompiler::isScriptEnd() const { return peek() == '?' && peek(1) == '>'; }

// Called from the loops that walk over text. The clock is read once in 65536 calls, which keeps
// the cost per character small. Once budgetSpent_ is set, compileLine refuses further scripts
// right at its start.
void AM_MachineCompiler::checkTime() {
    if ((++paced_ & 0xFFFF) == 0 && deadline_ != Clock::time_point::max() && Clock::now() >= deadline_) {
        budgetSpent_ = true;
        fail(kErrorBudgetSpent);
    }
}

// Moves to the next character that can mean something to the parser, keeping line_ in step.
// Comments vanish here, so a '/' seen by peekOperator afterwards is a division.
void AM_MachineCompiler::skipSpace() {
    for (;;) {
        checkTime();
        const char c = peek();
        if (c == ' ' || c == '\t') {
            ++pos_;
        } else if (c == '\n' || c == '\r') {
            ++pos_;
            const char d = peek();
            // Two different line-end characters in a row are one line end, two equal ones are two:
            // "\r\n" raises line_ by 1, "\n\n" by 2.
            if ((d == '\n' || d == '\r') && d != c)
                ++pos_;
            ++line_;
        } else if (c == '/' && peek(1) == '/') {
            const int32_t start = pos_;
            while (!atEnd() && peek() != '\n' && peek() != '\r') {
                checkTime();
                ++pos_;
            }
            AM_ScriptLog::write("Commented out %d chars in line %d!", pos_ - start, line_);
        } else if (c == '/' && peek(1) == '*') {
            const int32_t start = pos_, startLine = line_;
            pos_ += 2;
            while (!atEnd() && !(peek() == '*' && peek(1) == '/')) {
                checkTime();
                const char e = peek();
                ++pos_;
                if (e == '\n' || e == '\r') {
                    const char d = peek();
                    if ((d == '\n' || d == '\r') && d != e)
                        ++pos_;
                    ++line_;
                }
            }
            // A block comment without its end runs to the end of the text and raises no error; the
            // step over the closing pair is made only if the pair is there.
            if (!atEnd())
                pos_ += 2;
            // Characters of the list are left for the parser to judge. Others that cannot be part
            // of a name, such as '%' or '#', are logged and dropped here. A '?' stays only as the
            // start of the "?>" that ends the script.
            AM_ScriptLog::write("Commented out %d chars in line %d!", pos_ - start, startLine);
        } else if (c != '\0' && !isNameChar(c) && std::strchr("+-*/<>=!()[]{},;.", c) == nullptr &&
                   !(c == '?' && peek(1) == '>')) {
            skipUnknown(c);
        } else {
            return;
        }
    }
}

// Copies the name at the reading position without moving pos_. The buffer needs kNameLength + 1
// characters. False has two meanings: no name starts here, with the buffer left untouched, or the
// name is too long, with its beginning in the buffer. Callers that compare the buffer after a
// false result must clear it first.
bool AM_MachineCompiler::peekName(char* out) {
    if (!isNameStart(peek()))
        return false;
    int32_t n = 0;
    while (isNameChar(peek(n))) {
        if (n < AM_ScriptVariable::kNameLength)
            out[n] = peek(n);
        ++n;
    }
    out[n < AM_ScriptVariable::kNameLength ? n : AM_ScriptVariable::kNameLength] = 0;
    return n <= AM_ScriptVariable::kNameLength;
}

// Reads a name of at most 31 characters; a longer one is an error of its own.
bool AM_MachineCompiler::readName(char* out) {
    // False means only that no name starts here; a name that is too long does not return but ends
    // the compile through fail().
    if (!isNameStart(peek()))
        return false;
    const bool fits = peekName(out);
    while (isNameChar(peek()))
        ++pos_;
    if (!fits) {
        AM_ScriptLog::write("ERROR: name longer than 31 characters in line %d", line_);
        fail(kErrorNameTooLong);
    }
    return true;
}

// Steps over one character the language has no use for and logs it. It moves on by one each time,
// so the loops in skipSpace() and operand() that call it come to an end.
void AM_MachineCompiler::skipUnknown(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (code > 127 || (code < 32 && c != '\t'))
        AM_ScriptLog::write("Ouch, read character %d on line %d", static_cast<int32_t>(code), line_);
    if (c == '?')
        AM_ScriptLog::write("Conditional Operator not yet implemented. Line %d", line_);
    else if (c == '"')
        AM_ScriptLog::write("oh, a constant integer array");
    else if (c == '\'')
        AM_ScriptLog::write("oh, an integer constant");
    else
        AM_ScriptLog::write("ERROR: Unknown instruction in Line %d: '%c'", line_, c);
    ++pos_;
}

// Closes a bracketed sub-expression.
void AM_MachineCompiler::expect(char c, int32_t code) {
    skipSpace();
    if (peek() == c) {
        ++pos_;
        return;
    }
    // The more telling reasons come first: a ';' inside the brackets gives -28 and the end of the
    // script -50; the caller's code is used for whatever else stands there.
    if (peek() == ';')
        fail(-28);
    if (atEnd() || isScriptEnd())
        fail(-50);
    fail(code);
}

// Does not return: the exception unwinds to compileLine, which undoes the whole compile. Code
// after a call may rely on the tested condition, as the uses of a pointer after its null check do.
void AM_MachineCompiler::fail(int32_t code) { throw CompileError{code}; }

// ---------------------------------------------------------------------------------------------
// Code generation helpers

int32_t AM_MachineCompiler::emit(uint8_t opcode, uint8_t destination, uint8_t source, int32_t argument, void* object,
                                 uint8_t kind) {
    if (count_ >= kMaxInstructions) {
        AM_ScriptLog::write("ERROR: script store full, more than %d instructions", kMaxInstructions);
        fail(kErrorStoreFull);
    }
    AM_ScriptInstruction& in = code_[static_cast<size_t>(count_)];
    in.kind = kind;
    in.source = source;
    in.destination = destination;
    in.opcode = opcode;
    in.argument = argument;
    in.object = object;
    return count_++;
}

// Branch distances count from the branch itself: a branch at 10 to target 25 gets 15, a loop's
// branch at 20 back to 5 gets -15. The target may be count_, the place of the next instruction to
// be emitted.
void AM_MachineCompiler::patch(int32_t branch, int32_t target) {
    code_[static_cast<size_t>(branch)].argument = target - branch;
}

// The float and int banks are handed out separately and only upwards. Nothing is given back inside
// a statement, so a register number held by a Value, an accessor or a pending postfix step stays
// valid until the counters are reset.
int32_t AM_MachineCompiler::allocRegister(int32_t type) {
    int32_t& next = type == 0 ? nextF_ : nextI_;
    if (next >= kRegisters)
        fail(type == 0 ? -36 : -35);
    return next++;
}

// Bounds the operands and prefix operators of one statement; the count starts again with each
// statement.
void AM_MachineCompiler::countEntry() {
    if (++preCode_ > kMaxPreCode)
        fail(-34);
}

// Emits the load for an operand that is still only described. A loaded value comes back unchanged,
// so calling this twice emits one load. Variables, elements and object values keep their kind and
// can be stored back; a constant becomes a temporary.
AM_MachineCompiler::Value AM_MachineCompiler::materialize(Value v) {
    if (v.loaded)
        return v;
    const auto r = static_cast<uint8_t>(allocRegister(v.type));
    const bool f = v.type == 0;
    switch (v.kind) {
    case Value::kConstant:
        emit(f ? AM_ScriptOp::kLoadConstF : AM_ScriptOp::kLoadConstI, r, 0, v.bits, nullptr, f ? 6 : 7);
        v.kind = Value::kTemp;
        break;
    case Value::kVariable:
        emit(f ? AM_ScriptOp::kLoadF : AM_ScriptOp::kLoadI, r, 0, v.slot, nullptr, f ? 0 : 1);
        break;
    case Value::kElement:
        emit(f ? AM_ScriptOp::kLoadFElem : AM_ScriptOp::kLoadIElem, r, static_cast<uint8_t>(v.indexRegister), v.slot,
             nullptr, f ? 2 : 3);
        break;
    case Value::kObject:
        emit(f ? AM_ScriptOp::kLoadObjF : AM_ScriptOp::kLoadObjI, r, 0, 0, v.accessor, f ? 8 : 9);
        break;
    default:
        break;
    }
    v.reg = r;
    v.loaded = true;
    return v;
}

// Emits the write of a register to the place the target describes. The register must be of the
// target's bank, since only the target's type picks the opcode.
void AM_MachineCompiler::store(const Value& target, uint8_t reg) {
    const bool f = target.type == 0;
    switch (target.kind) {
    case Value::kVariable:
        emit(f ? AM_ScriptOp::kStoreF : AM_ScriptOp::kStoreI, reg, 0, target.slot, nullptr, f ? 0 : 1);
        break;
    case Value::kElement:
        emit(f ? AM_ScriptOp::kStoreFElem : AM_ScriptOp::kStoreIElem, reg, static_cast<uint8_t>(target.indexRegister),
             target.slot, nullptr, f ? 2 : 3);
        break;
    case Value::kObject:
        emit(f ? AM_ScriptOp::kStoreObjF : AM_ScriptOp::kStoreObjI, reg, 0, 0, target.accessor, f ? 8 : 9);
        break;
    // The assignment to a call result is still compiled, but no store follows, so the value stays
    // in its register and has no lasting effect.
    case Value::kCall:
        AM_ScriptLog::write("WARNING: Can't store a Result Code");
        break;
    default:
        fail(-31);
    }
}

// With a negative reg the value stays where it is if its type fits, and otherwise moves to a new
// register. With a given reg a move is emitted even between equal types, because the caller needs
// the value in exactly that place and has already reserved it. For a float value wanted as int the
// opcode is kMove + 3.
AM_MachineCompiler::Value AM_MachineCompiler::convertTo(Value v, int32_t type, int32_t reg) {
    v = materialize(v);
    if (reg < 0) {
        if (v.type == type)
            return v;
        reg = allocRegister(type);
    }
    emit(static_cast<uint8_t>(AM_ScriptOp::kMove + variant(type, v.type)), static_cast<uint8_t>(reg),
         static_cast<uint8_t>(v.reg), 0);
    Value out;
    out.type = type;
    out.reg = reg;
    out.loaded = true;
    return out;
}

// Emits one two-operand instruction whose result lands in the left operand's register, with the
// left operand's type. An int left and a float right therefore give an int result, and comparing
// two floats gives a value of float type.
AM_MachineCompiler::Value AM_MachineCompiler::binary(Value left, int32_t family, Value right, bool assignment) {
    if (left.type != right.type)
        AM_ScriptLog::write("type cast!");
    if (assignment) {
        if (!left.isStorable() && left.kind != Value::kCall)
            fail(-31);
        // For x += 2 with a float x this gives: load 2 into i0, load x into f0, kAddAssign + 2 on
        // f0 and i0, store f0 to x. The right side is loaded first.
        right = materialize(right);
        // A plain assignment needs just a register to work in, not the old value, so no load of
        // the target is emitted.
        if (family == AM_ScriptOp::kAssign) {
            if (!left.loaded) {
                left.reg = allocRegister(left.type);
                left.loaded = true;
            }
        } else {
            left = materialize(left);
        }
        emit(static_cast<uint8_t>(family + variant(left.type, right.type)), static_cast<uint8_t>(left.reg),
             static_cast<uint8_t>(right.reg), 0);
        store(left, static_cast<uint8_t>(left.reg));
        // The target itself is returned, loaded with the new value, so an assignment can serve as
        // an operand or a condition.
        return left;
    }
    left = materialize(left);
    right = materialize(right);
    emit(static_cast<uint8_t>(family + variant(left.type, right.type)), static_cast<uint8_t>(left.reg),
         static_cast<uint8_t>(right.reg), 0);
    // The result is a fresh temporary, not the left operand, so that a sum or a comparison cannot
    // be taken for something storable.
    Value out;
    out.type = left.type;
    out.reg = left.reg;
    out.loaded = true;
    return out;
}

// Emits the steps of x++ and x-- noted by unary(), once the expression that used the old values is
// complete. Each variable is loaded anew, so a value assigned to it by the same expression is the
// one that gets stepped. It has to run before endStatement(), which frees the index registers and
// drops what is still noted.
void AM_MachineCompiler::finishPostfix() {
    for (const Postfix& p : postfix_) {
        Value v;
        v.type = p.type;
        v.slot = p.slot;
        v.indexRegister = p.indexRegister;
        v.accessor = p.accessor;
        v.kind = p.kind == 0 ? Value::kVariable : p.kind == 1 ? Value::kElement : Value::kObject;
        v = materialize(v);
        emit(static_cast<uint8_t>(p.opcodeBase + 96 + p.type), static_cast<uint8_t>(v.reg), 0, 0);
        store(v, static_cast<uint8_t>(v.reg));
    }
    postfix_.clear();
}

// Marks the source line in the code and frees the registers of both banks at once. No value or
// register number may be carried over this point; a construct that needs one later has to set it
// again, as compileIf does.
void AM_MachineCompiler::endStatement() {
    emit(AM_ScriptOp::kEndOfLine, 0, 0, line_);
    nextF_ = nextI_ = 0;
    preCode_ = 0;
    postfix_.clear();
}

// ---------------------------------------------------------------------------------------------
// Expressions

namespace {
// The two-character forms are tested before the single ones, so "<=" is never read as '<' followed
// by '='. A lone '!' is no binary operator and gives the empty answer.
BinaryOperator peekOperator(char a, char b) {
    switch (a) {
    case '+': return b == '=' ? BinaryOperator{AM_ScriptOp::kAddAssign, 12, 2} : BinaryOperator{AM_ScriptOp::kAdd, 6, 1};
    case '-': return b == '=' ? BinaryOperator{AM_ScriptOp::kSubAssign, 12, 2} : BinaryOperator{AM_ScriptOp::kSub, 6, 1};
    case '*': return b == '=' ? BinaryOperator{AM_ScriptOp::kMulAssign, 12, 2} : BinaryOperator{AM_ScriptOp::kMul, 5, 1};
    case '/': return b == '=' ? BinaryOperator{AM_ScriptOp::kDivAssign, 12, 2} : BinaryOperator{AM_ScriptOp::kDiv, 5, 1};
    case '<':
        if (b == '<') return {AM_ScriptOp::kShl, 7, 2};
        return b == '=' ? BinaryOperator{AM_ScriptOp::kLessEqual, 8, 2} : BinaryOperator{AM_ScriptOp::kLess, 8, 1};
    case '>':
        if (b == '>') return {AM_ScriptOp::kShr, 7, 2};
        return b == '=' ? BinaryOperator{AM_ScriptOp::kGreaterEqual, 8, 2} : BinaryOperator{AM_ScriptOp::kGreater, 8, 1};
    case '=': return b == '=' ? BinaryOperator{AM_ScriptOp::kEqual, 8, 2} : BinaryOperator{AM_ScriptOp::kAssign, 12, 1};
    case '!': return b == '=' ? BinaryOperator{AM_ScriptOp::kNotEqual, 8, 2} : BinaryOperator{};
    default: return {};
    }
}
}  // namespace

// Precedence climbing: each level reads its operands one level tighter, down to unary() at 4.
// Operators of a level group from the left: 10 - 4 - 3 is compiled as (10 - 4) - 3. Level 12 reads
// its operands at 8, as no operator has a level from 9 to 11.
AM_MachineCompiler::Value AM_MachineCompiler::expression(int32_t level) {
    if (level <= 4)
        return unary();
    const int32_t inner = level == 12 ? 8 : level - 1;
    Value left = expression(inner);
    for (;;) {
        skipSpace();
        if (peek() == '!' && peek(1) != '=')
            fail(-59);
        const BinaryOperator op = peekOperator(peek(), peek(1));
        // An operator of another level is left unread for the caller that handles it. In 2 * 3 + 4
        // the call for level 5 returns at the '+', and the call for level 6 takes it.
        if (op.family < 0 || op.level != level)
            return left;
        pos_ += op.length;
        Value right = expression(inner);
        left = binary(left, op.family, right, level == 12);
    }
}

AM_MachineCompiler::Value AM_MachineCompiler::unary() {
    // Parentheses, indexes and call arguments all come back through here, so this limit bounds the
    // recursion and with it the use of the native stack. The count is not taken back on an error;
    // compileLine sets it to 0 again.
    if (++nesting_ > kMaxNesting) {
        AM_ScriptLog::write("ERROR: script expression nested too deeply in line %d", line_);
        fail(kErrorNesting);
    }
    skipSpace();
    const char c = peek(), d = peek(1);
    Value v;
    // Tested before the single minus, so "--x" is a decrement and not two negations; "- -x" with a
    // blank is two negations.
    if ((c == '+' && d == '+') || (c == '-' && d == '-')) {
        countEntry();
        pos_ += 2;
        prefixPending_ = true;
        v = unary();
        if (!v.isStorable())
            fail(-29);
        v = materialize(v);
        emit(static_cast<uint8_t>((c == '+' ? AM_ScriptOp::kIncF : AM_ScriptOp::kDecF) + v.type),
             static_cast<uint8_t>(v.reg), 0, 0);
        store(v, static_cast<uint8_t>(v.reg));
        // The new value is already stored and stays in the register. As a temporary it cannot be
        // stepped or assigned again, so (++x)++ fails with -29.
        v.kind = Value::kTemp;
    } else if (c == '-' && d != '=') {
        countEntry();
        ++pos_;
        prefixPending_ = true;
        v = unary();
        // A constant is negated at compile time and costs no instruction. For a float only the
        // sign bit changes: 1.5 is 0x3FC00000 and becomes 0xBFC00000. The literal 2147483648 is
        // already a float constant, so -2147483648 is one as well.
        if (v.kind == Value::kConstant) {
            v.bits = v.type == 0 ? static_cast<int32_t>(static_cast<uint32_t>(v.bits) ^ 0x80000000u)
                                 : static_cast<int32_t>(0u - static_cast<uint32_t>(v.bits));
        } else {
            // The sign changes in the register copy only; without the new kind the result would
            // still count as the variable and could be assigned to.
            v = materialize(v);
            emit(static_cast<uint8_t>(AM_ScriptOp::kNegF + v.type), static_cast<uint8_t>(v.reg), 0, 0);
            v.kind = Value::kTemp;
        }
    } else if (c == '!' && d != '=') {
        countEntry();
        ++pos_;
        prefixPending_ = true;
        v = unary();
        if (v.kind == Value::kConstant) {
            v.bits = v.type == 0 ? std::bit_cast<int32_t>(std::bit_cast<float>(v.bits) != 0.0f ? 1.0f : 0.0f)
                                 : (v.bits == 0 ? 1 : 0);
        } else {
            v = materialize(v);
            emit(static_cast<uint8_t>(AM_ScriptOp::kNotF + v.type), static_cast<uint8_t>(v.reg), 0, 0);
            v.kind = Value::kTemp;
        }
    } else {
        v = operand();
    }
    skipSpace();
    // The step is only noted here and the operand goes on with its old value; finishPostfix()
    // emits the change later. A second step on the same operand is refused.
    if ((peek() == '+' && peek(1) == '+') || (peek() == '-' && peek(1) == '-')) {
        if (!v.isStorable())
            fail(-29);
        const bool up = peek() == '+';
        pos_ += 2;
        skipSpace();
        if ((peek() == '+' && peek(1) == '+') || (peek() == '-' && peek(1) == '-'))
            fail(-29);
        // The operand is copied field by field, with its kind as 0 variable, 1 element, 2 object,
        // which finishPostfix() turns back into a Value. No register is kept, since the old
        // value's register may be overwritten by then.
        postfix_.push_back(Postfix{up ? AM_ScriptOp::kIncF : AM_ScriptOp::kDecF, v.type, v.slot, v.indexRegister,
                                   v.kind == Value::kVariable ? 0 : v.kind == Value::kElement ? 1 : 2, v.accessor});
    }
    --nesting_;
    return v;
}

AM_MachineCompiler::Value AM_MachineCompiler::operand() {
    countEntry();
    // Tells whether a prefix operator stands directly before this operand, which only changes the
    // error code for a misplaced keyword. It is cleared at once so that operands nested inside
    // this one do not see it.
    const bool afterPrefix = prefixPending_;
    prefixPending_ = false;
    for (;;) {
        skipSpace();
        const char c = peek();
        // A number may start with a point if a digit follows. One point makes it a float, a second
        // is error -7, and the letter f is accepted only after a point: "2.f" is a number, "2f"
        // gives -8. A name character right behind gives -10, so there is no exponent form.
        if (isDigit(c) || (c == '.' && isDigit(peek(1)))) {
            const int32_t start = pos_;
            bool point = false, suffix = false;
            while (isDigit(peek()) || peek() == '.') {
                if (peek() == '.') {
                    if (point)
                        fail(-7);
                    point = true;
                }
                ++pos_;
            }
            const int32_t end = pos_;
            if (peek() == 'f' || peek() == 'F') {
                if (!point)
                    fail(-8);
                suffix = true;
                ++pos_;
            }
            if (isNameChar(peek()))
                fail(-10);
            (void)suffix;
            Value v;
            v.kind = Value::kConstant;
            const char* first = text_.data() + start;
            const char* last = text_.data() + end;
            if (point) {
                float f = 0.0f;
                // A missing digit on either side of the point is filled in: ".5" is read as "0.5"
                // and "2." as "2.0". from_chars ignores the locale, so the point is the decimal
                // sign whatever the process has set.
                std::string digits(first, last);
                if (digits.front() == '.')
                    digits.insert(digits.begin(), '0');
                if (digits.back() == '.')
                    digits.push_back('0');
                std::from_chars(digits.data(), digits.data() + digits.size(), f);
                v.type = 0;
                v.bits = std::bit_cast<int32_t>(f);
            } else {
                // An integer beyond the int range is a float constant: assigned to a float it keeps
                // its value, assigned to an int it is held to the range by the conversion.
                double n = 0.0;
                // Summed up in a double, which holds each int exactly and does not wrap on a long
                // run of digits: 2147483647 stays an int, 2147483648 becomes a float.
                for (const char* p = first; p < last; ++p)
                    n = n * 10.0 + (*p - '0');
                if (n <= static_cast<double>(INT32_MAX)) {
                    v.type = 1;
                    v.bits = static_cast<int32_t>(n);
                } else {
                    v.type = 0;
                    // Held to the largest float, so that a very long run of digits gives FLT_MAX
                    // and not infinity.
                    v.bits = std::bit_cast<int32_t>(static_cast<float>(std::min(n, static_cast<double>(FLT_MAX))));
                }
            }
            return v;
        }
        if (c == '(') {
            ++pos_;
            skipSpace();
            if (peek() == ')')
                fail(-55);
            Value v = expression(12);
            expect(')', -26);
            // The inner value is passed on as it is, so a variable in parentheses can still be
            // assigned to.
            return v;
        }
        if (isNameStart(c)) {
            char name[32];
            readName(name);
            for (const char* k : {"float", "int", "string", "const"})
                if (std::strcmp(name, k) == 0)
                    fail(afterPrefix ? -44 : -2);
            if (std::strcmp(name, "break") == 0)
                fail(-62);
            for (const char* k : {"if", "for", "else", "return"})
                if (std::strcmp(name, k) == 0)
                    fail(afterPrefix ? -45 : -46);
            return nameOperand(name);
        }
        // Each fail() throws, so no case runs into the next. What is left, such as a '<' where an
        // operand should begin, is logged and skipped below, and the loop tries again.
        switch (c) {
        case '\0': fail(-55);
        case ';': fail(-55);
        case ')': fail(-18);
        case ']': fail(-17);
        case ',': fail(-41);
        case '{':
        case '}': fail(-37);
        case '.': fail(-25);
        case '+': fail(-30);
        case '*': fail(-32);
        case '/': fail(-33);
        case '=': fail(-42);
        case '[': fail(-6);
        default: break;
        }
        if (isScriptEnd())
            fail(-55);
        skipUnknown(c);
    }
}

// Decides by the character after the name. A '(' makes it a call, before variables are looked up,
// so a function and a variable may share a name. At most one blank may stand before the '('; with
// none following, pos_ is not moved.
AM_MachineCompiler::Value AM_MachineCompiler::nameOperand(const char* name) {
    int32_t blanks = 0;
    while (peek(blanks) == ' ' || peek(blanks) == '\t')
        ++blanks;
    if (peek(blanks) == '(') {
        if (blanks > 1)
            fail(-66);
        pos_ += blanks + 1;
        const AM_ScriptFunction* function = keywordObject_->findFunction(name);
        if (function == nullptr)
            fail(-63);
        return callFunction(*function);
    }
    AM_ScriptVariable* variable = lookupVariable(name);
    if (peek() == '[' && variable != nullptr && variable->count > 0) {
        ++pos_;
        ++nesting_;
        Value index = expression(12);
        --nesting_;
        // The index is turned into an int and stays in its register; the element itself is loaded
        // or stored later through that register.
        index = convertTo(index, 1, -1);
        expect(']', -26);
        if (peek() == '.')
            fail(-25);
        Value v;
        v.kind = Value::kElement;
        // Array kinds are 2 for float and 3 for int, so taking off 2 gives the element type 0 or
        // 1.
        v.type = variable->kind - 2;
        v.slot = variable->slot;
        v.indexRegister = index.reg;
        return v;
    }
    // A point leads to an object path even if a variable of that name exists. With '[' an existing
    // variable is refused, because it is not an array if this line is reached.
    if (peek() == '.' || peek() == '[') {
        if (variable != nullptr && peek() == '[')
            fail(-6);
        return objectPath(name);
    }
    if (variable == nullptr) {
        AM_ScriptLog::write("ERROR: unknown name '%s' in line %d", name, line_);
        fail(-68);
    }
    // An array can stand without an index only as an array argument of a method, which
    // objectPath() handles itself.
    if (variable->count > 0)
        fail(-23);
    Value v;
    v.kind = Value::kVariable;
    v.type = variable->kind;
    v.slot = variable->slot;
    return v;
}

AM_MachineCompiler::Value AM_MachineCompiler::callFunction(const AM_ScriptFunction& function) {
    const char result = function.typeText[0];
    // letterCount includes the result letter, so "FFI" with a count of 3 takes two arguments.
    const int32_t arguments = function.letterCount - 1;
    int32_t floats = 0, ints = 0;
    // The signature is counted before any argument is compiled, because the argument registers
    // must be reserved as one block per bank. Otherwise the temporaries of the first argument
    // would take the places of the later ones. A string argument is accepted for script functions
    // only.
    for (int32_t k = 1; k <= arguments && k < 16; ++k) {
        const char letter = function.typeText[k];
        if (letter == 'F')
            ++floats;
        else if (letter == 'I')
            ++ints;
        else if (letter != 'C' || function.symbol == nullptr)
            fail(-64);
    }
    if (result != 'F' && result != 'I' && result != 'C')
        fail(-64);
    const int32_t baseF = nextF_, baseI = nextI_;
    // The result comes back in the first register of its bank, so at least one is reserved there
    // even for a call without arguments. A string result is treated as float here.
    const int32_t reserveF = result == 'I' ? floats : std::max(floats, 1);
    const int32_t reserveI = result == 'I' ? std::max(ints, 1) : ints;
    if (baseF + reserveF > kRegisters)
        fail(-36);
    if (baseI + reserveI > kRegisters)
        fail(-35);
    nextF_ += reserveF;
    nextI_ += reserveI;
    int32_t kf = 0, ki = 0;
    ++nesting_;
    for (int32_t k = 1; k <= arguments && k < 16; ++k) {
        skipSpace();
        if (k > 1) {
            if (peek() != ',')
                fail(-67);
            ++pos_;
        }
        skipSpace();
        if (peek() == ')')
            fail(-67);
        // For f(1, 2) with "FFI" and empty banks, f0 and i0 are reserved. The 1 is loaded into i1
        // and converted into f0, the 2 is loaded into i2 and moved to i0. A string argument is
        // compiled too, but no argument register receives it.
        Value v = expression(12);
        const char letter = function.typeText[k];
        if (letter == 'F')
            convertTo(v, 0, baseF + kf++);
        else if (letter == 'I')
            convertTo(v, 1, baseI + ki++);
        else
            materialize(v);
    }
    --nesting_;
    skipSpace();
    if (peek() == ',')
        fail(-67);
    expect(')', -67);
    if (function.symbol != nullptr)
        emit(AM_ScriptOp::kJSR, static_cast<uint8_t>(baseF), static_cast<uint8_t>(baseI), 0, function.symbol);
    else
        emit(result == 'I' ? AM_ScriptOp::kCallI : AM_ScriptOp::kCallF, static_cast<uint8_t>(baseF),
             static_cast<uint8_t>(baseI), 0, const_cast<AM_ScriptFunction*>(&function), result == 'I' ? 15 : 14);
    // The result already sits in its register, so the value is marked loaded and materialize()
    // emits nothing for it.
    Value v;
    v.kind = Value::kCall;
    v.type = result == 'I' ? 1 : 0;
    v.reg = result == 'I' ? baseI : baseF;
    v.loaded = true;
    return v;
}

// Reads a dotted name and compiles the index of each part on the way. The path text gets an '@'
// for each index: a.b[2].c becomes "a.b@.c", with the index register noted for part 1 and bound
// equal to 2. The text thus stays the same whatever the index value is.
AM_MachineCompiler::Value AM_MachineCompiler::objectPath(const char* first) {
    std::string path = first;
    std::array<int32_t, AMM_ObjectAccessor::kComponents> registers{};
    uint8_t bound = 0;
    int32_t part = 0;
    bool dotted = false;
    for (;;) {
        if (peek() == '[') {
            if (part >= AMM_ObjectAccessor::kComponents || (bound & (1u << part)))
                fail(-27);
            ++pos_;
            ++nesting_;
            Value index = expression(12);
            --nesting_;
            index = convertTo(index, 1, -1);
            expect(']', -26);
            registers[static_cast<size_t>(part)] = index.reg;
            bound = static_cast<uint8_t>(bound | (1u << part));
            path += '@';
        }
        if (peek() != '.')
            break;
        ++pos_;
        dotted = true;
        if (++part >= AMM_ObjectAccessor::kComponents)
            fail(-27);
        if (isDigit(peek()))
            fail(-9);
        char name[32];
        if (!readName(name))
            fail(-22);
        path += '.';
        path += name;
    }
    if (!dotted)
        fail(-6);
    AM_ScriptLog::write("Object detected");
    // Hands over the numbers of the registers, not index values, which are known only when the
    // code runs. Those registers therefore have to stay untouched until the access, which holds
    // because none is reused within a statement.
    auto bind = [&](AMM_ObjectAccessor* a) {
        a->boundComponents = bound;
        for (int k = 0; k < AMM_ObjectAccessor::kComponents; ++k)
            a->indexVariable[static_cast<size_t>(k)] = static_cast<uint8_t>(registers[static_cast<size_t>(k)]);
    };
    int32_t blanks = 0;
    while (peek(blanks) == ' ' || peek(blanks) == '\t')
        ++blanks;
    if (peek(blanks) == '(') {
        if (blanks > 1)
            fail(-66);
        pos_ += blanks + 1;
        AM_AudioObjectMethod* method = keywordObject_->createMethod(path.c_str());
        if (method == nullptr)
            fail(-68);
        bind(method);
        const char result = method->signature[0];
        int32_t floats = 0, ints = 0, arguments = 0;
        // A small f or i stands for an array argument. It takes an int register, as what is passed
        // is the array's slot. Registers are reserved as a block for the same reason as in
        // callFunction().
        for (int k = 1; k < 16 && method->signature[k] != 0; ++k, ++arguments) {
            const char letter = method->signature[k];
            if (letter == 'F')
                ++floats;
            else if (letter == 'I' || letter == 'f' || letter == 'i')
                ++ints;
            else
                fail(-64);
        }
        if (result != 'F' && result != 'I')
            fail(-64);
        const int32_t baseF = nextF_, baseI = nextI_;
        const int32_t reserveF = result == 'F' ? std::max(floats, 1) : floats;
        const int32_t reserveI = result == 'I' ? std::max(ints, 1) : ints;
        if (baseF + reserveF > kRegisters)
            fail(-36);
        if (baseI + reserveI > kRegisters)
            fail(-35);
        nextF_ += reserveF;
        nextI_ += reserveI;
        int32_t kf = 0, ki = 0;
        ++nesting_;
        for (int k = 1; k <= arguments; ++k) {
            skipSpace();
            if (k > 1) {
                if (peek() != ',')
                    fail(-67);
                ++pos_;
            }
            skipSpace();
            if (peek() == ')')
                fail(-67);
            const char letter = method->signature[k];
            if (letter == 'f' || letter == 'i') {
                // An array argument: the array's slot goes in the int register.
                char name[32];
                // The name is read on trial. It counts as an array argument only if its kind
                // matches and a ',' or ')' follows; otherwise the position goes back and the text
                // is compiled as an ordinary expression converted to int.
                const int32_t at = pos_;
                const AM_ScriptVariable* array = nullptr;
                if (readName(name)) {
                    skipSpace();
                    const AM_ScriptVariable* found = lookupVariable(name);
                    if (found != nullptr && found->kind == (letter == 'f' ? 2 : 3) && (peek() == ',' || peek() == ')'))
                        array = found;
                }
                if (array != nullptr) {
                    emit(AM_ScriptOp::kLoadConstI, static_cast<uint8_t>(baseI + ki++), 0, array->slot, nullptr, 7);
                    continue;
                }
                pos_ = at;
                AM_ScriptLog::write(letter == 'f' ? "WARNING: expected float[]" : "WARNING: expected int[]");
            }
            Value v = expression(12);
            if (letter == 'F')
                convertTo(v, 0, baseF + kf++);
            else
                convertTo(v, 1, baseI + ki++);
        }
        --nesting_;
        skipSpace();
        if (peek() == ',')
            fail(-67);
        expect(')', -67);
        emit(result == 'F' ? AM_ScriptOp::kCallObjF : AM_ScriptOp::kCallObjI, static_cast<uint8_t>(baseF),
             static_cast<uint8_t>(baseI), 0, method);
        Value v;
        v.kind = Value::kCall;
        v.type = result == 'F' ? 0 : 1;
        v.reg = result == 'F' ? baseF : baseI;
        v.loaded = true;
        return v;
    }
    AMM_ObjectAccessor* accessor = keywordObject_->createAccessor(path.c_str());
    if (accessor == nullptr)
        fail(-68);
    // No access is emitted yet. The accessor goes into the Value, and a later load or store puts
    // it into the instruction.
    bind(accessor);
    Value v;
    v.kind = Value::kObject;
    v.type = accessor->isInteger != 0 ? 1 : 0;
    v.accessor = accessor;
    return v;
}

// ---------------------------------------------------------------------------------------------
// Statements

void AM_MachineCompiler::compileStatement() {
    if (++nesting_ > kMaxNesting) {
        AM_ScriptLog::write("ERROR: script statements nested too deeply in line %d", line_);
        fail(kErrorNesting);
    }
    skipSpace();
    const int32_t start = pos_;
    // Cleared because peekName() leaves it untouched where no name starts, and the comparisons
    // below read it in any case.
    char word[32] = {};
    // The end of the script counts as an empty statement, so an if or for whose body is missing
    // there compiles without an error.
    if (atEnd() || isScriptEnd()) {
        --nesting_;
        return;
    }
    const char c = peek();
    if (c == ';') {
        ++pos_;
        endStatement();
    } else if (c == '{') {
        compileBlock();
    } else if (c == '}') {
        fail(-37);
    } else if (peekName(word) && (std::strcmp(word, "float") == 0 || std::strcmp(word, "int") == 0 ||
                                  std::strcmp(word, "string") == 0 || std::strcmp(word, "const") == 0)) {
        // Any number of const words is skipped, and a type has to follow. The word has no other
        // effect.
        while (std::strcmp(word, "const") == 0) {
            pos_ += 5;
            skipSpace();
            if (!peekName(word) || (std::strcmp(word, "float") != 0 && std::strcmp(word, "int") != 0 &&
                                    std::strcmp(word, "string") != 0 && std::strcmp(word, "const") != 0))
                fail(-14);
        }
        pos_ += static_cast<int32_t>(std::strlen(word));
        compileDeclaration(word[0] == 'i' ? 1 : 0, word[0] == 's');
    } else if (std::strcmp(word, "if") == 0) {
        compileIf();
    } else if (std::strcmp(word, "for") == 0) {
        compileFor();
    } else if (std::strcmp(word, "break") == 0) {
        compileBreak();
    } else if (std::strcmp(word, "return") == 0) {
        compileReturn();
    } else if (std::strcmp(word, "else") == 0) {
        fail(-58);
    } else {
        compileExpressionStatement();
    }
    // A statement has to use up at least one character; otherwise the loops in compileBlock and
    // compileLine would call this for the same place forever.
    if (pos_ == start)
        fail(-26);
    --nesting_;
}

void AM_MachineCompiler::compileBlock() {
    ++pos_;
    pushScope();
    for (;;) {
        skipSpace();
        if (peek() == '}') {
            ++pos_;
            break;
        }
        if (atEnd() || isScriptEnd())
            fail(-38);
        compileStatement();
    }
    popScope();
}

void AM_MachineCompiler::compileExpressionStatement() {
    expression(12);
    // Must come before endStatement(), which would throw away the noted steps. The ';' may be
    // missing before a '}' or at the end of the script.
    finishPostfix();
    skipSpace();
    const char c = peek();
    if (c == ';')
        ++pos_;
    else if (c == ')')
        fail(-18);
    else if (c == ']')
        fail(-17);
    else if (c == ',')
        fail(-39);
    else if (!atEnd() && !isScriptEnd() && c != '}')
        fail(-26);
    endStatement();
}

// Compiles what follows a type word: a list of variables and arrays, or one function definition.
// The whole list is a single statement, so its initial values share one set of registers.
void AM_MachineCompiler::compileDeclaration(int32_t baseType, bool isString) {
    if (peek() != ' ' && peek() != '\t')
        fail(-4);
    for (bool firstName = true;; firstName = false) {
        skipSpace();
        char name[32];
        if (!readName(name))
            fail(-14);
        if (peek() == '.')
            fail(-1);
        int32_t blanks = 0;
        while (peek(blanks) == ' ' || peek(blanks) == '\t')
            ++blanks;
        // Only the first name can be a function; its definition ends the declaration without a ';'
        // and without endStatement(), since compileFunction resets the registers itself.
        if (peek(blanks) == '(') {
            if (!firstName)
                fail(-52);
            if (blanks > 1)
                fail(-66);
            pos_ += blanks + 1;
            compileFunction(isString ? 'C' : baseType == 0 ? 'F' : 'I', name);
            return;
        }
        if (isString) {
            createVariable(name, 4, 0);
            fail(-15);
        }
        skipSpace();
        if (peek() == '[') {
            ++pos_;
            skipSpace();
            if (!isDigit(peek()))
                fail(-15);
            int64_t n = 0;
            while (isDigit(peek())) {
                // Growth stops at nine digits, so the largest result is 999999999 and the
                // conversion to int32_t below cannot overflow.
                n = n < 100000000 ? n * 10 + (peek() - '0') : n;
                ++pos_;
            }
            if (n < 1)
                fail(-13);
            skipSpace();
            if (peek() != ']')
                fail(-51);
            ++pos_;
            // Declaring the same array again is accepted if element type and size are equal; any
            // difference ends in -3.
            if (const AM_ScriptVariable* existing = lookupVariable(name);
                existing != nullptr && (existing->kind != baseType + 2 || existing->count != n)) {
                createVariable(name, baseType, static_cast<int32_t>(n));
                fail(-3);
            }
            AM_ScriptVariable* variable = createVariable(name, baseType, static_cast<int32_t>(n));
            if (variable == nullptr)
                fail(-15);
            skipSpace();
            if (peek() == '=') {
                ++pos_;
                skipSpace();
                if (peek() != '{')
                    fail(-16);
                ++pos_;
                int32_t values = 0;
                skipSpace();
                while (peek() != '}') {
                    if (values > 0) {
                        if (peek() != ',')
                            fail(-40);
                        ++pos_;
                    }
                    if (values >= n)
                        fail(-53);
                    // Each value is stored by its own instruction, with its position loaded as a
                    // constant. Values beyond the size give -53; for a shorter list no store is
                    // emitted for the rest. The registers are not freed between values, so a very
                    // long list ends with -35 or -36.
                    Value v = convertTo(expression(12), baseType, -1);
                    const int32_t index = allocRegister(1);
                    emit(AM_ScriptOp::kLoadConstI, static_cast<uint8_t>(index), 0, values, nullptr, 7);
                    emit(baseType == 0 ? AM_ScriptOp::kStoreFElem : AM_ScriptOp::kStoreIElem, static_cast<uint8_t>(v.reg),
                         static_cast<uint8_t>(index), variable->slot, nullptr, static_cast<uint8_t>(2 + baseType));
                    finishPostfix();
                    ++values;
                    skipSpace();
                    if (atEnd() || isScriptEnd())
                        fail(-50);
                }
                ++pos_;
                AM_ScriptLog::write("Array init with %d arguments.... '%c' '%c'", values, '{', '}');
            }
        } else {
            if (const AM_ScriptVariable* existing = lookupVariable(name);
                existing != nullptr && (existing->kind != baseType || existing->count != 0)) {
                createVariable(name, baseType, 0);
                fail(-3);
            }
            // The variable is created before its initial value is compiled, so its own name is
            // already known within that expression.
            AM_ScriptVariable* variable = createVariable(name, baseType, 0);
            if (variable == nullptr)
                fail(-15);
            skipSpace();
            if (peek() == '=') {
                ++pos_;
                skipSpace();
                if (peek() == '{')
                    fail(-16);
                Value v = convertTo(expression(12), baseType, -1);
                emit(baseType == 0 ? AM_ScriptOp::kStoreF : AM_ScriptOp::kStoreI, static_cast<uint8_t>(v.reg), 0,
                     variable->slot, nullptr, static_cast<uint8_t>(baseType));
                finishPostfix();
            }
        }
        skipSpace();
        const char c = peek();
        if (c == ',') {
            ++pos_;
            continue;
        }
        if (c == ';') {
            ++pos_;
            break;
        }
        if (atEnd() || isScriptEnd() || c == '}')
            break;
        fail(-52);
    }
    endStatement();
}

// Compiles a definition in the middle of the running code: a branch leads around the body, which
// is reached only by a call through its symbol. Definitions cannot be nested.
void AM_MachineCompiler::compileFunction(char resultLetter, const char* name) {
    if (inFunction_)
        fail(-70);
    AM_ScriptLog::write("entering Function definition for '%s'", name);
    struct Parameter {
        char letter;
        char name[32];
    };
    std::array<Parameter, kMaxFunctionParameters> parameters{};
    int32_t count = 0;
    skipSpace();
    if (peek() == ')') {
        ++pos_;
    } else {
        for (;;) {
            skipSpace();
            char word[32];
            if (!peekName(word))
                fail(-71);
            if (std::strcmp(word, "const") == 0) {
                pos_ += 5;
                skipSpace();
                if (!peekName(word))
                    fail(-71);
            }
            char letter = 0;
            if (std::strcmp(word, "float") == 0)
                letter = 'F';
            else if (std::strcmp(word, "int") == 0)
                letter = 'I';
            else if (std::strcmp(word, "string") == 0)
                letter = 'C';
            else
                fail(-71);
            pos_ += static_cast<int32_t>(std::strlen(word));
            if (peek() != ' ' && peek() != '\t')
                fail(-71);
            skipSpace();
            if (count >= kMaxFunctionParameters) {
                AM_ScriptLog::write("ERROR: function '%s' has more than %d parameters", name, kMaxFunctionParameters);
                fail(-71);
            }
            Parameter& p = parameters[static_cast<size_t>(count++)];
            p.letter = letter;
            if (!readName(p.name))
                fail(-71);
            skipSpace();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ')') {
                ++pos_;
                break;
            }
            fail(-71);
        }
    }
    // Code is run from top to bottom, so without this branch the body would run at the place of
    // its definition. It is emitted before the symbol is made, so that count_ is then the body's
    // first instruction.
    const int32_t over = emit(AM_ScriptOp::kBranch, 0, 0, 0);
    auto* symbol = new AM_Symbol(name, count_);
    symbol->typeCodes[0] = resultLetter;
    for (int32_t k = 0; k < count; ++k)
        symbol->typeCodes[k + 1] = parameters[static_cast<size_t>(k)].letter;
    // The count includes the result letter, matching the way callFunction() reads letterCount.
    // Parameters start at index 1 of typeCodes and words.
    symbol->argumentCount = count + 1;
    keywordObject_->addSymbol(symbol);  // before the body, so that the function can call itself
    pushScope();
    for (int32_t k = 0; k < count; ++k) {
        const Parameter& p = parameters[static_cast<size_t>(k)];
        if (p.letter == 'C') {
            // A string parameter gets no variable, and -1 marks that there is no slot to fill.
            symbol->words[k + 1] = -1;
            continue;
        }
        AM_ScriptVariable* variable = createVariable(p.name, p.letter == 'F' ? 0 : 1, 0);
        if (variable == nullptr)
            fail(-15);
        symbol->words[k + 1] = variable->slot;
    }
    AM_ScriptLog::write("Okay, Symbol '%s' has %d Arguments: %s", name, count, symbol->typeCodes);
    inFunction_ = true;
    function_ = symbol;
    std::vector<std::vector<int32_t>> outerLoops;
    // The body starts with no open loop, so a break in it cannot jump into a loop that surrounds
    // the definition; the outer loops come back after the body.
    outerLoops.swap(loops_);
    nextF_ = nextI_ = 0;
    compileStatement();
    // Ends the call when the body runs to its end without a return statement.
    emit(AM_ScriptOp::kRTS, 0, 0, 0);
    loops_.swap(outerLoops);
    inFunction_ = false;
    function_ = nullptr;
    popScope();
    patch(over, count_);
    nextF_ = nextI_ = 0;
    preCode_ = 0;
}

void AM_MachineCompiler::compileIf() {
    pos_ += 2;
    if (peek() == ' ' && peek(1) == '(')
        ++pos_;
    if (peek() != '(')
        fail(-56);
    ++pos_;
    skipSpace();
    if (peek() == ')')
        fail(-57);
    ++nesting_;
    Value condition = expression(12);
    --nesting_;
    skipSpace();
    if (peek() == ',')
        fail(-57);
    expect(')', -26);
    // The condition is always moved to a new int register, whatever its type, so the branch tests
    // an int.
    const int32_t r = convertTo(condition, 1, allocRegister(1)).reg;
    // The noted steps have to run before the branch, so that they take effect whichever way it
    // goes.
    finishPostfix();
    const int32_t skipThen = emit(AM_ScriptOp::kBranchFalse, static_cast<uint8_t>(r), 0, 0);
    compileStatement();
    // The statement just compiled has freed the registers and may have overwritten r. Setting it
    // to 1 makes the kBranchTrue before an else part jump for certain after the first part has
    // run.
    emit(AM_ScriptOp::kLoadConstI, static_cast<uint8_t>(r), 0, 1, nullptr, 7);
    skipSpace();
    char word[32] = {};
    if (peekName(word) && std::strcmp(word, "else") == 0) {
        pos_ += 4;
        const int32_t skipElse = emit(AM_ScriptOp::kBranchTrue, static_cast<uint8_t>(r), 0, 0);
        // The false branch lands behind the kBranchTrue, at the else part. With the test at 4, the
        // constant at 9 minus 1 = 8, the kBranchTrue at 9 and the else part at 10 to 12, the
        // distances are 10 - 4 = 6 and 13 - 9 = 4.
        patch(skipThen, count_);
        compileStatement();
        patch(skipElse, count_);
        AM_ScriptLog::write("if taken branches else %d ByteCodes to to %d", count_ - skipElse, count_);
    }
    else {
        patch(skipThen, count_);
    }
    AM_ScriptLog::write("if not taken branches %d ByteCodes to to %d", code_[static_cast<size_t>(skipThen)].argument,
                skipThen + code_[static_cast<size_t>(skipThen)].argument);
    nextF_ = nextI_ = 0;
    preCode_ = 0;
}

// Code order is start, condition, exit branch, body, step, branch back. The step stands before the
// body in the text but must run after it, so its text is skipped first and compiled later by
// moving pos_ back.
void AM_MachineCompiler::compileFor() {
    pos_ += 3;
    if (peek() == ' ' && peek(1) == '(')
        ++pos_;
    if (peek() != '(')
        fail(-56);
    ++pos_;
    AM_ScriptLog::write("Starting FOR in line %d", line_);
    // A scope of its own for variables declared in the head, which end with the loop. The entry
    // added to loops_ collects the break branches of this loop.
    pushScope();
    loops_.emplace_back();
    skipSpace();
    char word[32] = {};
    if (peek() == ';') {
        ++pos_;
    } else if (peekName(word) && (std::strcmp(word, "float") == 0 || std::strcmp(word, "int") == 0)) {
        pos_ += static_cast<int32_t>(std::strlen(word));
        compileDeclaration(word[0] == 'i' ? 1 : 0, false);
    } else {
        expression(12);
        finishPostfix();
        skipSpace();
        if (peek() != ';')
            fail(-26);
        ++pos_;
        endStatement();
    }
    // The target of the branch back; it lies behind the start part, which therefore runs once.
    const int32_t condition = count_;
    skipSpace();
    int32_t r;
    if (peek() == ';') {
        // A missing condition counts as true, so such a loop ends only by a break or a return.
        r = allocRegister(1);
        emit(AM_ScriptOp::kLoadConstI, static_cast<uint8_t>(r), 0, 1, nullptr, 7);
    } else {
        Value v = expression(12);
        r = convertTo(v, 1, allocRegister(1)).reg;
        finishPostfix();
        skipSpace();
        if (peek() != ';')
            fail(-26);
    }
    ++pos_;
    const int32_t exit = emit(AM_ScriptOp::kBranchFalse, static_cast<uint8_t>(r), 0, 0);
    nextF_ = nextI_ = 0;
    preCode_ = 0;
    const int32_t stepPos = pos_, stepLine = line_;
    int32_t depth = 0;
    // Looks for the ')' that closes the head, counting inner pairs: in "i = f(i))" the first ')'
    // belongs to the call and the second ends the step. Line ends are counted as in skipSpace().
    while (!(depth == 0 && peek() == ')')) {
        if (atEnd() || isScriptEnd())
            fail(-26);
        if (peek() == '(')
            ++depth;
        else if (peek() == ')')
            --depth;
        const char c = peek();
        ++pos_;
        if (c == '\n' || c == '\r') {
            if ((peek() == '\n' || peek() == '\r') && peek() != c)
                ++pos_;
            ++line_;
        }
    }
    // The text of the step may be at most 64 characters long, blanks included.
    if (pos_ - stepPos > 64)
        fail(-60);
    ++pos_;
    compileStatement();
    const int32_t afterBody = pos_, afterLine = line_;
    // The line goes back with the position, so errors and line marks of the step name the line it
    // stands on. Both are set forward again behind the body afterwards.
    pos_ = stepPos;
    line_ = stepLine;
    skipSpace();
    if (peek() != ')') {
        expression(12);
        finishPostfix();
        skipSpace();
        if (peek() != ')')
            fail(-26);
    }
    endStatement();
    pos_ = afterBody;
    line_ = afterLine;
    const int32_t back = emit(AM_ScriptOp::kBranch, 0, 0, 0);
    patch(back, condition);
    patch(exit, count_);
    // The breaks leave to the same place as the false condition, behind the branch back. Their
    // targets can be set only now, as the length of the step's code was not known before.
    for (int32_t b : loops_.back())
        patch(b, count_);
    loops_.pop_back();
    popScope();
    AM_ScriptLog::write("Finished FOR in line %d", line_);
}

void AM_MachineCompiler::compileBreak() {
    pos_ += 5;
    skipSpace();
    if (peek() != ';')
        fail(-61);
    ++pos_;
    if (loops_.empty())
        fail(-73);
    // The distance is still 0 here; compileFor sets it when the innermost open loop is finished.
    loops_.back().push_back(emit(AM_ScriptOp::kBranch, 0, 0, 0));
    endStatement();
}

void AM_MachineCompiler::compileReturn() {
    pos_ += 6;
    if (!inFunction_ || function_ == nullptr)
        fail(-74);
    skipSpace();
    const char letter = function_->typeCodes[0];
    if (peek() == ';' || atEnd() || isScriptEnd() || (letter != 'F' && letter != 'I'))
        fail(-75);
    // The result is converted to the function's type and placed in register 0 of that bank. A
    // return without a value is an error, and so is any return in a string function.
    convertTo(expression(12), letter == 'F' ? 0 : 1, 0);
    // Has to stand before the kRTS, since nothing after that instruction would be reached by this
    // return.
    finishPostfix();
    emit(AM_ScriptOp::kRTS, 0, 0, 0);
    skipSpace();
    if (peek() == ';')
        ++pos_;
    else if (!atEnd() && !isScriptEnd() && peek() != '}')
        fail(-26);
    endStatement();
}

// ---------------------------------------------------------------------------------------------

void AM_MachineCompiler::logListing(int32_t from) const {
    // The log's message budget is the whole process's; a long script lists its beginning only.
    const int32_t end = count_ - from > kMaxListing ? from + kMaxListing : count_;
    for (int32_t i = from; i < end; ++i) {
        const AM_ScriptInstruction& in = code_[static_cast<size_t>(i)];
        if (in.opcode == AM_ScriptOp::kEndOfLine)
            AM_ScriptLog::write("%d:\t eol", i);
        else if (in.opcode >= AM_ScriptOp::kJump && in.opcode <= AM_ScriptOp::kBranchFalse)
            AM_ScriptLog::write("%d:\t %s %d (%d)", i, AM_ScriptOp::name(in.opcode), in.argument, i + in.argument);
        else
            AM_ScriptLog::write("%d:\t %d %s %d", i, static_cast<int32_t>(in.destination), AM_ScriptOp::name(in.opcode),
                        static_cast<int32_t>(in.source));
    }
    if (end < count_)
        AM_ScriptLog::write("... listing ends after %d of %d instructions", end - from, count_ - from);
}

// Compiles a piece of script behind the code already there, then runs only the new part. Returns
// how far the text was read, including a closing "?>". The text is not copied, so it must stay
// valid during the call. Any error takes back the whole piece, and nothing of it is run.
int32_t AM_MachineCompiler::compileLine(std::string_view text, int32_t line) {
    text_ = text;
    pos_ = 0;
    line_ = line;
    // Code count, newest symbol and scope depth are noted before anything is compiled; they are
    // what the error path returns to.
    const int32_t start = count_;
    AM_Symbol* const oldHead = keywordObject_->firstSymbol();
    const int32_t startDepth = scopeDepth();
    lastError_ = 0;
    nesting_ = 0;
    nextF_ = nextI_ = 0;
    preCode_ = 0;
    prefixPending_ = false;
    AM_ScriptLog::Scope scope(log_);
    const bool timed = deadline_ != Clock::time_point::max();
    try {
        if (budgetSpent_)
            fail(kErrorBudgetSpent);
        for (;;) {
            skipSpace();
            if (atEnd())
                break;
            if (isScriptEnd()) {
                pos_ += 2;
                break;
            }
            // Checked before each statement as well, because checkTime() looks at the clock too
            // rarely to notice the deadline in a script of short statements.
            if (timed && Clock::now() >= deadline_) {
                budgetSpent_ = true;
                fail(kErrorBudgetSpent);
            }
            nesting_ = 0;
            compileStatement();
        }
        emit(AM_ScriptOp::kEndOfLine, 0, 0, line_);
    } catch (const CompileError& error) {
        lastError_ = error.code;
        AM_ScriptLog::write("Error in Line %d: Code %d", line_, error.code);
        // Nothing of this compile runs or stays callable: its functions would point into the
        // dropped code.
        count_ = start;
        keywordObject_->removeSymbolsAfter(oldHead);
        while (scopeDepth() > startDepth)
            popScope();
        // The start of the next compile does not reset these four, so state left by a failed
        // function or loop would otherwise leak into the next script.
        inFunction_ = false;
        function_ = nullptr;
        loops_.clear();
        postfix_.clear();
        nextF_ = nextI_ = 0;
        preCode_ = 0;
        // The reader continues after the script, not inside it.
        const size_t close = text_.find("?>", static_cast<size_t>(pos_));
        // A NUL ends the text for the lexer, so it also ends the skipping if it comes before the
        // "?>". For "x = ; ?> rest" the compile fails at the ';' and the returned position is 8,
        // just behind the "?>".
        const size_t nul = text_.find('\0');
        size_t end = close == std::string_view::npos ? text_.size() : close + 2;
        if (nul != std::string_view::npos && nul < end)
            end = nul;
        pos_ = static_cast<int32_t>(end);
        return pos_;
    }
    logListing(start);
    // Outside the try block: by now the code is complete and all branches are patched, so a
    // compile error can no longer take it back.
    run(start);
    return pos_;
}
