/*
 * Turns dotted script names into parameter reads, parameter writes and module method calls. Paths
 * are cut into parts, the first part is looked up as a module, and the rest as a parameter or a
 * property of one. The text calls (getValue, setValue, callMethod) do this work each time, while
 * createAccessor does the name search once and returns an object that computes a global parameter
 * index from the script's indices at run time. Numeric value writes from both routes meet in
 * writeParameter, which checks, cuts and logs the value and clears the parameter's pending mark.
 * The two search cursors are state shared by the lookups, so a search starts where the last hit
 * was.
 */
#include "engine/script/ParamKeyWords.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/params/AM_ParaMan.h"
#include "engine/params/AM_ParaManServices.h"
#include "engine/script/AM_ScriptLog.h"

namespace {

// Bit in a parameter's flags that is cleared once the preset has set the parameter; see
// clearPendingMark().
constexpr uint32_t kPendingMark = 0x4000000u;

// Equal when both agree with blanks and underscores left out.
bool looseEqual(const char* a, size_t lengthA, const char* b, size_t lengthB) {
    size_t i = 0, j = 0;
    for (;;) {
        while (i < lengthA && (a[i] == ' ' || a[i] == '_'))
            ++i;
        while (j < lengthB && (b[j] == ' ' || b[j] == '_'))
            ++j;
        // Both sides have skipped their fillers by now, so trailing ones do not count: "Osc_1 "
        // equals "Osc1". Upper and lower case still differ.
        if (i == lengthA || j == lengthB)
            return i == lengthA && j == lengthB;
        if (a[i++] != b[j++])
            return false;
    }
}

// The position in the table is the kind number that the accessors and ParameterFacts switch on, so
// the order must not change: "max" gives 4. The empty text gives 0, the value itself, so a path
// ending in a dot reads the value.
int32_t propertyKind(const char* text) {
    static const char* const kNames[] = {"", "type", "id", "min", "max", "moduleID", "modSource"};
    for (int32_t k = 0; k < 7; ++k)
        if (std::strcmp(text, kNames[k]) == 0)
            return k;
    // Unknown words must stay distinct from 0: createAccessor() then takes the word for the second
    // half of a parameter name.
    return -1;
}

// A trailing '@' marks the place of a script array index, as in "Osc@".
bool endsWithAt(const char* text) {
    const size_t n = std::strlen(text);
    return n > 0 && text[n - 1] == '@';
}

std::string withoutAt(const char* text) {
    std::string s = text;
    // Takes off a single '@': "Osc@" becomes "Osc", and a name without one comes back unchanged.
    if (!s.empty() && s.back() == '@')
        s.pop_back();
    return s;
}

// Type, id, moduleID and modSource are whole numbers. Whether the value itself (kind 0) is one
// depends on the parameter, so callers decide that separately.
bool isIntegerKind(int32_t kind) { return kind == 1 || kind == 2 || kind == 5 || kind == 6; }

// Converts to int by cutting towards zero (-3.7 gives -3) and pins what does not fit, because
// casting a NaN or an out-of-range float to int is undefined in C++.
int32_t saturate(float v) {
    // NaN is the one value that differs from itself.
    if (!(v == v))
        return 0;
    // 2147483520 is the largest float below 2 to the power 31, so every float that passes this
    // test fits an int32_t.
    if (v >= 2147483520.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Reads and writes of one resolved parameter, shared by the parameter accessors.
struct ParameterFacts {
    // getFloat() and getInt() hand each other the kinds they do not answer themselves: 0, 3 and 4
    // are answered here, 1, 2, 5 and 6 there. A new kind needs a case in one of them, or the two
    // would call each other without end.
    static float getFloat(AM_ParaMan* p, const ParamInfo& info, int32_t kind, int32_t index) {
        switch (kind) {
        case 0: return p->getParamValue(index, false);
        case 3: return info.minValue;
        case 4: return info.maxValue;
        default: return static_cast<float>(getInt(p, info, kind, index));
        }
    }
    static int32_t getInt(AM_ParaMan* p, const ParamInfo& info, int32_t kind, int32_t index) {
        switch (kind) {
        case 1: return static_cast<int32_t>(info.type);
        case 2: return info.ParamID;
        case 5: return info.ownerIndex;
        // Needs bit 0x10 set with 0x100000 and 0x800000 both clear: flags 0x10 give 1, flags
        // 0x100010 give 0.
        case 6: return info.kind() == 0 && (info.flags & 0x900010u) == 0x10u ? 1 : 0;
        default: return saturate(getFloat(p, info, kind, index));
        }
    }
};

// Accessor for parameters whose names were resolved when it was created. Reading or writing then
// needs just arithmetic: the base index of the chosen module plus a stride for each of two array
// indices.
class AM_ParamProperty : public AMM_ObjectAccessor {
public:
    // A count of 1 means that dimension is no array and its script index is ignored. Strides are
    // distances between global parameter indices. With direct set, the counts and strides are not
    // consulted by resolve().
    int32_t moduleCount = 1, paramCount = 1, paramStride = 0, subCount = 1, subStride = 0, direct = 0, kind = 0;
    std::array<int32_t, 8> moduleBase{};  // global index of the first parameter in each module
    ParamKeyWords* keywords = nullptr;

    // Gives the global parameter index for the current script indices, or -1 when they lead
    // nowhere; reads then yield 0 and writes do nothing.
    int32_t resolve() {
        AM_ParaMan* p = keywords->paraMan();
        const int32_t n = p->getNumAllParameters();
        // In direct mode the second index is itself the global parameter index, counted from 0.
        if (direct != 0) {
            const int32_t i = index[1];
            return i >= 0 && i < n ? i : -1;
        }
        // Script indices into arrays count from 1. Here 0 and negative indices fall back to the
        // first element, so 0 and 1 both give 0, and 3 gives 2.
        auto pick = [this](int32_t count, int32_t raw, const char* text) {
            if (count < 2)
                return 0;
            if (keywords->allowRunTimeLog())
                AM_ScriptLog::write(text, raw - 1);
            return raw - 1 > 0 ? raw - 1 : 0;
        };
        const int32_t m = pick(moduleCount, index[0], "ModuleIndex %d!\n");
        const int32_t a = pick(paramCount, index[1], "ParamIndex %d!\n");
        const int32_t b = pick(subCount, index[2], "SubParamIndex %d!\n");
        // The upper ends are enough to check, since pick() does not return a negative number.
        if (m >= moduleCount || a >= paramCount || b >= subCount)
            return -1;
        const int32_t base = moduleBase[static_cast<size_t>(m)];
        // This module of the array has no parameter of that name.
        if (base < 0)
            return -1;
        // Computed in 64 bits so that large indices cannot overflow before the range check. With
        // base 120, strides 10 and 1, and script indices 3 and 2, the result is 120 + 2 * 10 + 1 =
        // 141. A stride can be negative when the second name lies before the first, hence the test
        // for i >= 0.
        const int64_t i = int64_t{base} + int64_t{a} * paramStride + int64_t{b} * subStride;
        return i >= 0 && i < n ? static_cast<int32_t>(i) : -1;
    }
    float getFloat() override {
        const int32_t i = resolve();
        return i < 0 ? 0.0f : ParameterFacts::getFloat(keywords->paraMan(), *keywords->paraMan()->paramInfo(i), kind, i);
    }
    int32_t getInt() override {
        const int32_t i = resolve();
        return i < 0 ? 0 : ParameterFacts::getInt(keywords->paraMan(), *keywords->paraMan()->paramInfo(i), kind, i);
    }
    void setFloat(float value) override {
        const int32_t i = resolve();
        // Facts such as min or type are read only; just the value, kind 0, can be set.
        if (i < 0 || kind != 0 || !std::isfinite(value))
            return;
        // Parameters with this flag are skipped without a log line, before writeParameter()
        // applies its own checks.
        if ((keywords->paraMan()->paramInfo(i)->flags & 0x10000000u) != 0)
            return;
        keywords->writeParameter(i, value, true);
    }
};

// Accessor for "Parameter@" behind a module: the script gives the parameter's position inside the
// module, so the parameter is looked up anew on each access.
class AM_AnyParamProperty : public AMM_ObjectAccessor {
public:
    int32_t moduleCount = 1, kind = 0;
    // Module-table indices of the array members, or -1 in the first entry when the script itself
    // gives the module number ("Module@").
    std::array<int32_t, 8> moduleIndex{};
    ParamKeyWords* keywords = nullptr;

    int32_t module() {
        // The two forms count differently. A module number is used as it is, from 0, while an
        // index into a named array counts from 1: with members {4, 5, 6}, index 3 gives module 6,
        // and index 0 gives 4 like index 1.
        if (moduleIndex[0] == -1) {
            const int32_t m = index[0];
            return m >= 0 && m < keywords->moduleCount() ? m : -1;
        }
        const int32_t e = (index[0] > 0 ? index[0] : 1) - 1;
        return e < moduleCount ? moduleIndex[static_cast<size_t>(e)] : -1;
    }
    int32_t resolve() {
        const int32_t m = module();
        // A -1 from module() needs no test of its own, as moduleObject() answers negative numbers
        // with null.
        AM_AudioObject* object = keywords->moduleObject(m);
        if (object == nullptr)
            return -1;
        const int32_t count = object->getNumParameters(false);
        // The position counts from 0 inside the module; adding the module's first parameter index
        // makes it global.
        const int32_t local = index[1];
        if (local < 0 || local >= count)
            return -1;
        const int32_t i = object->getFirstParameterIndex() + local;
        const ParamInfo* info = keywords->paraMan()->paramInfo(i);
        if (info == nullptr)
            return -1;
        // allowRunTimeLog() uses up one line of the run's allowance with each call, so ask it only
        // right before writing.
        if (keywords->allowRunTimeLog())
            AM_ScriptLog::write("Module '%s' has %d Params, %d is '%s'\n", keywords->moduleName(m), count, local,
                        info->longNameText());
        return i;
    }
    float getFloat() override {
        const int32_t i = resolve();
        return i < 0 ? 0.0f : ParameterFacts::getFloat(keywords->paraMan(), *keywords->paraMan()->paramInfo(i), kind, i);
    }
    int32_t getInt() override {
        const int32_t i = resolve();
        return i < 0 ? 0 : ParameterFacts::getInt(keywords->paraMan(), *keywords->paraMan()->paramInfo(i), kind, i);
    }
    void setFloat(float value) override {
        const int32_t i = resolve();
        if (i < 0 || kind != 0)
            return;
        // Non-finite values and locked parameters are turned away in writeParameter(). The write
        // is not logged there, as resolve() has its own line for the access.
        keywords->writeParameter(i, value, false);
    }
};

// Facts about a module. It takes over module() for the choice of module, but kind has its own
// meaning here: 0 is active, 1 the object index, anything else the number of parameters.
class AM_AnyModuleProperty : public AM_AnyParamProperty {
public:
    int32_t getInt() override {
        AM_AudioObject* object = keywords->moduleObject(module());
        // A missing module reads as 0, which for kind 0 looks the same as an inactive one.
        if (object == nullptr) {
            if (keywords->allowRunTimeLog())
                AM_ScriptLog::write("NO MODULE FOUND! %d\n", static_cast<int32_t>(index[0]));
            return 0;
        }
        switch (kind) {
        case 0: return object->isActive(-1) ? 1 : 0;
        case 1: return object->getObjectIndex();
        default: return object->getNumParameters(false);
        }
    }
    float getFloat() override { return static_cast<float>(getInt()); }
    // Must stay overridden: the inherited version would take kind 0 for a parameter value and
    // write to a parameter.
    void setFloat(float) override {}
};

// Counts are asked for at each read, not stored at creation, so a script sees the current numbers.
class AM_GlobalProperty : public AMM_ObjectAccessor {
public:
    int32_t kind = 0;
    ParamKeyWords* keywords = nullptr;
    int32_t getInt() override {
        return kind == 0 ? keywords->moduleCount() : keywords->paraMan()->getNumAllParameters();
    }
    float getFloat() override { return static_cast<float>(getInt()); }
    void setFloat(float) override {}
};

}  // namespace

ParamKeyWords::ParamKeyWords(AM_ParaMan* paraMan, AM_ParaManServices* services)
    : paraMan_(paraMan), services_(services) {}

ParamKeyWords::~ParamKeyWords() = default;

// Without services there are no modules, which makes the name searches end early.
int32_t ParamKeyWords::moduleCount() const { return services_ != nullptr ? services_->getNumModules() : 0; }

AM_AudioObject* ParamKeyWords::moduleObject(int32_t module) const {
    if (services_ == nullptr || module < 0)
        return nullptr;
    AM_HostInfo* info = services_->getHostInfo();
    // The object table and the module table have separate lengths, and the index must lie within
    // both.
    if (info == nullptr || info->objects == nullptr || module >= info->objectCount || module >= moduleCount())
        return nullptr;
    return info->objects[module];
}

// Answers with an empty string instead of null, so the result can go straight into a %s.
const char* ParamKeyWords::moduleName(int32_t module) const {
    const AM_ModuleEntry* entry = services_ != nullptr ? services_->getModuleEntry(module) : nullptr;
    return entry != nullptr ? entry->longName : "";
}

// Meter and complex parameters are refused silently, the flagged ones with a warning. Any single
// bit of kUnwritableFlags is enough to refuse.
bool ParamKeyWords::isWritable(const ParamInfo& info) const {
    const uint32_t kind = info.kind();
    if (kind == AM_ParamType::kMeter || kind == AM_ParamType::kComplex)
        return false;
    if ((info.flags & kUnwritableFlags) != 0) {
        AM_ScriptLog::write("WARNING: script may not write Parameter %d (%s)", info.ParamID, info.longNameText());
        return false;
    }
    return true;
}

void ParamKeyWords::clearPendingMark(int32_t index) {
    // The flags word holds other bits as well. The atomic fetch_and changes this one bit without
    // losing an atomic change made to the others at the same moment.
    if (ParamInfo* info = paraMan_->paramInfoForSetup(index))
        std::atomic_ref<uint32_t>(info->flags).fetch_and(~kPendingMark);
}

// All refusals come before the first side effect, so a refused write leaves both the value and the
// pending mark as they were.
bool ParamKeyWords::writeParameter(int32_t index, float value, bool logged) {
    const ParamInfo* info = paraMan_->paramInfo(index);
    if (info == nullptr || !std::isfinite(value) || !isWritable(*info))
        return false;
    const uint32_t kind = info->kind();
    // The value of a reference is the number of another parameter. It is first held within the
    // limits, then must name a continuous parameter that has the MIDI learn flag. With a maximum
    // of 500, writing 612.8 checks and stores 500.
    if (kind == AM_ParamType::kParamReference) {
        value = std::fmax(info->minValue, std::fmin(value, info->maxValue));
        const ParamInfo* referenced = paraMan_->paramInfo(saturate(value));
        if (referenced == nullptr || referenced->kind() != AM_ParamType::kContinuous ||
            (referenced->flags & AM_ParamFlag::kMidiLearn) == 0)
            return false;
    }
    // A stepped value or a parameter number is cut towards zero, as the script's own conversion
    // to an int does: the same value whichever name the script reached the parameter by.
    if (kind == AM_ParamType::kStepped || kind == AM_ParamType::kParamReference)
        value = static_cast<float>(saturate(value));
    // The order of the test matters: an unlogged write must not use up the run's log allowance.
    // The line shows the value after cutting.
    if (logged && allowRunTimeLog())
        AM_ScriptLog::write("setting Parameter %d (%s) to %.2f\n", index, info->longNameText(), value);
    // The preset set this value: the end of the read does not take it back to its default.
    clearPendingMark(index);
    paraMan_->setParamValue(index, value, 44100.0f, true);
    return true;
}

int32_t ParamKeyWords::splitPath(const char* path, Parts& parts) {
    // Every part is emptied first, so callers may compare parts beyond the returned count and find
    // them empty.
    for (auto& p : parts)
        p[0] = 0;
    // An empty path still counts as one empty part, and "a..b" gives three with an empty one in
    // the middle.
    int32_t count = 1;
    size_t length = 0;
    bool warned = false;
    for (const char* c = path; *c != 0; ++c) {
        if (*c == '.') {
            // Once seven parts are in use, a further dot falls through and is kept as an ordinary
            // character: "a.b.c.d.e.f.g.h" ends with the part "g.h".
            if (count < kMaxParts) {
                ++count;
                length = 0;
                continue;
            }
            if (!warned) {
                AM_ScriptLog::write("Eeeek, more than 7 dots in an Object. That doesn't work here/n");
                warned = true;
            }
        }
        auto& part = parts[static_cast<size_t>(count - 1)];
        // Characters beyond the 31st are dropped without notice, and the terminator is rewritten
        // after each one kept, so a part is a valid string throughout. Long names that agree in
        // their first 31 characters become the same part.
        if (length < static_cast<size_t>(kPartLength)) {
            part[length++] = *c;
            part[length] = 0;
        }
    }
    return count;
}

// The whole rest of the text must be digits: "Parameter12" gives 12, while "Parameter", "Parameter
// 12" and "Parameter1a" give -1 and can still be looked up as names.
int32_t ParamKeyWords::parseParameterNumber(const char* text) {
    if (std::strncmp(text, "Parameter", 9) != 0)
        return -1;
    const char* digits = text + 9;
    if (*digits == 0)
        return -1;
    int64_t n = 0;
    for (const char* c = digits; *c != 0; ++c) {
        if (*c < '0' || *c > '9')
            return -1;
        n = n * 10 + (*c - '0');
        // Tested after each digit, so n stays far below the 64-bit limit however long the text is.
        // "Parameter2147483648" gives -1.
        if (n > INT32_MAX)
            return -1;
    }
    return static_cast<int32_t>(n);
}

int32_t ParamKeyWords::findModuleIndex(const char* name) {
    if (services_ == nullptr || name == nullptr)
        return -1;
    // The two reserved words win over modules of the same name. "Current" may well answer -1, when
    // no module is set.
    if (std::strcmp(name, "Current") == 0)
        return currentModule_;
    if (std::strcmp(name, "Selected") == 0) {
        const int32_t selected = saturate(paraMan_->getParamValue(paraMan_->getFirstFixedIndex() + AM_ParaMan::kSelMod, false));
        // A selection of 0 or less counts as none and falls back to the current module.
        return selected > 0 ? selected : currentModule_;
    }
    const int32_t count = moduleCount();
    if (count <= 0)
        return -1;
    auto longName = [this](int32_t i, size_t& length) -> const char* {
        const AM_ModuleEntry* e = services_->getModuleEntry(i);
        if (e == nullptr) {
            length = 0;
            return "";
        }
        // The stored name may fill its array without a terminator, so its length is bounded and
        // the comparisons below work with lengths.
        length = strnlen(e->longName, sizeof(e->longName));
        return e->longName;
    };
    const size_t nameLength = std::strlen(name);
    // The number of modules may have shrunk since the last hit; a cursor outside the table
    // restarts at 0.
    const int32_t cursor = moduleCursor_ >= 0 && moduleCursor_ < count ? moduleCursor_ : 0;
    // Goes once round the table from the last hit: with 5 modules and the cursor at 3, the order
    // is 3, 4, 0, 1, 2. Among modules of equal name, the one found last is therefore found again.
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = (cursor + k) % count;
        size_t length;
        const char* text = longName(i, length);
        // Unnamed modules are passed over, so an empty name does not match them.
        if (length == nameLength && length > 0 && std::memcmp(text, name, length) == 0)
            return moduleCursor_ = i;
    }
    // The loose comparison waits until no exact name was found anywhere, so "Osc1" is not taken by
    // an earlier "Osc 1". This pass starts at 0, not at the cursor.
    for (int32_t i = 0; i < count; ++i) {
        size_t length;
        const char* text = longName(i, length);
        if (length > 0 && looseEqual(text, length, name, nameLength))
            return moduleCursor_ = i;
    }
    return -1;
}

int32_t ParamKeyWords::findParameterInModule(int32_t module, const char* name) {
    // Reset before the early exits, so that lastComparisons() does not report an older search.
    comparisons_ = 0;
    AM_AudioObject* object = moduleObject(module);
    if (object == nullptr || name == nullptr)
        return -1;
    const int32_t first = object->getFirstParameterIndex();
    const int32_t count = object->getNumParameters(false);
    if (count <= 0)
        return -1;
    // The position is a global index kept across modules. Outside this module's range it means
    // nothing, and the search starts at the module's first parameter.
    if (parameterPosition_ < first || parameterPosition_ >= first + count)
        parameterPosition_ = first;
    const size_t nameLength = std::strlen(name);
    // Long names exactly, then without blanks and underscores, then the short names that the
    // preset's own lines use ("Trsp" for "Transpose").
    for (int pass = 0; pass < 3; ++pass) {
        for (int32_t k = 0; k < count; ++k) {
            // Wraps inside the module: with first 100, count 10, position 107 and k 5, the index
            // is 100 + 12 % 10 = 102.
            const int32_t i = first + (parameterPosition_ - first + k) % count;
            const ParamInfo* info = paraMan_->paramInfo(i);
            if (info == nullptr)
                continue;
            ++comparisons_;
            const std::string_view text = pass == 2 ? info->shortNameText() : info->longNameText();
            const bool hit = pass == 1 ? looseEqual(text.data(), text.size(), name, nameLength)
                                       : text == std::string_view(name, nameLength);
            // Keeping the hit as the next start makes numbered series cheap: after "Step1", an
            // adjacent "Step2" takes two comparisons.
            if (hit)
                return parameterPosition_ = i;
        }
    }
    return -1;
}

// Resolves the second part either as a global number ("Parameter12", whatever module stands before
// it) or as a name in the module. refused tells "Parameter0" apart from a name that was not found,
// since the callers treat the two differently.
int32_t ParamKeyWords::parameterOfPath(const Parts& parts, int32_t count, bool& refused) {
    refused = false;
    if (count < 2)
        return -1;
    const int32_t module = findModuleIndex(parts[0].data());
    const int32_t number = parseParameterNumber(parts[1].data());
    if (number == 0) {
        refused = true;
        return -1;
    }
    const int32_t index = number > 0 ? number : findParameterInModule(module, parts[1].data());
    // Index 0 is treated as not found, and so is a number past the end of the registry.
    return index > 0 && index < paraMan_->getNumAllParameters() ? index : -1;
}

bool ParamKeyWords::getValue(const char* path, float* value) {
    Parts parts;
    const int32_t n = splitPath(path, parts);
    const char* p1 = parts[0].data();
    const char* p2 = parts[1].data();
    const char* p3 = parts[2].data();
    const int32_t module = findModuleIndex(p1);
    if (module >= 0 && n >= 2) {
        // These two words are tested before any parameter name, so a parameter called "id" cannot
        // be read through this path.
        if (std::strcmp(p2, "id") == 0) {
            *value = static_cast<float>(module);
            return true;
        }
        if (std::strcmp(p2, "NumParameters") == 0) {
            AM_AudioObject* object = moduleObject(module);
            *value = object != nullptr ? static_cast<float>(object->getNumParameters(false)) : 0.0f;
            return true;
        }
        bool refused = false;
        const int32_t index = parameterOfPath(parts, n, refused);
        if (refused)
            return false;
        if (index <= 0) {
            AM_ScriptLog::write("Couldn't find ParameterID\n");
        } else {
            const ParamInfo& info = *paraMan_->paramInfo(index);
            // The owner is taken from the descriptor, not from the first path part, because
            // "Parameter12" may belong to another module.
            AM_AudioObject* owner = moduleObject(info.ownerIndex);
            auto* scriptable = dynamic_cast<AM_ScriptableObject*>(owner);
            const uint32_t kind = info.kind();
            if (n <= 2) {
                // Parameters of kind 4 get their number from the owning module and read as 0 when
                // it gives none. Kind 3 reads as 0 too.
                if (kind == 4) {
                    float v = 0.0f;
                    *value = scriptable != nullptr && scriptable->getScriptProperty(info.localIndex, path, n, &v) ? v : 0.0f;
                } else {
                    *value = kind == 3 ? 0.0f : paraMan_->getParamValue(index, false);
                }
                return true;
            }
            if (std::strcmp(p3, "id") == 0) {
                *value = static_cast<float>(index);
                return true;
            }
            if (std::strcmp(p3, "type") == 0) {
                *value = static_cast<float>(info.type);
                return true;
            }
            // For kind 4, any third part other than id and type goes to the module, min and max
            // included. Other kinds are answered from the descriptor.
            if (kind == 4) {
                float v = 0.0f;
                if (scriptable != nullptr && scriptable->getScriptProperty(info.localIndex, path, n, &v)) {
                    *value = v;
                    return true;
                }
            } else if (std::strcmp(p3, "min") == 0 || std::strcmp(p3, "max") == 0) {
                *value = p3[1] == 'i' ? info.minValue : info.maxValue;
                return true;
            } else if (std::strcmp(p3, "isModSource") == 0) {
                *value = (info.flags & 0x100010u) == 0x10u ? 1.0f : 0.0f;
                return true;
            }
        }
    }
    // Also reached when a module was found but its parameter was not.
    if (std::strcmp(p1, "Modulator") == 0) {
        const auto sources = paraMan_->getModulationSourceNames();
        if (std::strcmp(p2, "count") == 0) {
            *value = static_cast<float>(sources.size());
            return true;
        }
        // The value of a modulator is its position in the source list, from 0. The comparison is
        // bounded by the field size, as a name may fill its field.
        if (n == 2)
            for (size_t k = 0; k < sources.size(); ++k)
                if (std::strncmp(sources[k].name, p2, sizeof(sources[k].name)) == 0) {
                    *value = static_cast<float>(k);
                    return true;
                }
        AM_ScriptLog::write("ERROR: No Modulator with that name: %s\n", p2);
        return false;
    }
    *value = 1.0f;
    // A path that named nothing known ends here with 1.0 and counts as answered; false is kept for
    // "Parameter0" and for unknown modulators.
    return true;
}

// True does not mean that a value was stored: it is also returned for an unknown module or
// parameter, and when writeParameter() refuses. False stands for "Parameter0", a plain number sent
// to kind 3 or 4, and a third part that could not be set.
bool ParamKeyWords::setValue(const char* path, float value) {
    Parts parts;
    const int32_t n = splitPath(path, parts);
    const int32_t module = findModuleIndex(parts[0].data());
    if (module < 0)
        return true;
    bool refused = false;
    const int32_t index = parameterOfPath(parts, n, refused);
    if (refused)
        return false;
    if (index <= 0) {
        AM_ScriptLog::write("ERROR: Can't find writable Parameter %s in Module %s\n", parts[1].data(), parts[0].data());
        return true;
    }
    const ParamInfo& info = *paraMan_->paramInfo(index);
    const uint32_t kind = info.kind();
    if (n <= 2) {
        if (kind == 4 || kind == 3) {
            AM_ScriptLog::write("ERROR: Can't write numerical value to  %s.%s\n", parts[0].data(), parts[1].data());
            return false;
        }
        writeParameter(index, value, false);
        return true;
    }
    // This route goes to the module and not through writeParameter(), so the flags have to be
    // tested here.
    if (kind == 4 && (info.flags & kUnwritableFlags) == 0) {
        auto* scriptable = dynamic_cast<AM_ScriptableObject*>(moduleObject(info.ownerIndex));
        if (scriptable != nullptr && scriptable->setScriptProperty(info.localIndex, path, n, value)) {
            // The mark is cleared after the module has accepted the value; a failed write leaves
            // the parameter pending.
            clearPendingMark(index);
            return true;
        }
    }
    AM_ScriptLog::write("ERROR: Can't write to %s.%s.%s\n", parts[0].data(), parts[1].data(), parts[2].data());
    return false;
}

bool ParamKeyWords::callMethod(const char* path, float a, float b, float c) {
    Parts parts;
    const int32_t n = splitPath(path, parts);
    if (n < 3)
        return false;
    const int32_t module = findModuleIndex(parts[0].data());
    if (module < 0)
        return false;
    // Searches by name alone: unlike in getValue() and setValue(), "Parameter12" is not read as a
    // number here.
    const int32_t index = findParameterInModule(module, parts[1].data());
    if (index < 1) {
        AM_ScriptLog::write("ERROR: Can't find method for %s in Module %s\n", parts[1].data(), parts[0].data());
        return false;
    }
    const ParamInfo& info = *paraMan_->paramInfo(index);
    if (info.kind() == 4 && (info.flags & kUnwritableFlags) == 0) {
        auto* scriptable = dynamic_cast<AM_ScriptableObject*>(moduleObject(info.ownerIndex));
        if (scriptable != nullptr && scriptable->callScriptMethod(info.localIndex, path, n, a, b, c)) {
            // A successful call counts as the preset setting the parameter, just as a write does.
            clearPendingMark(index);
            return true;
        }
    }
    AM_ScriptLog::write("ERROR: No method for %s.%s.%s\n", parts[0].data(), parts[1].data(), parts[2].data());
    AM_ScriptLog::write("ERROR: No method for %s.%s\n", parts[0].data(), parts[1].data());
    return false;
}

// Resolves as much of the path as possible now and leaves the indices for run time. Returns null
// when the path names nothing usable. Each accessor is created after the last check that can fail
// and then passed to adopt(), so keep new checks above the allocations.
AMM_ObjectAccessor* ParamKeyWords::createAccessor(const char* path) {
    Parts parts;
    const int32_t n = splitPath(path, parts);
    const char* p1 = parts[0].data();
    const char* p2 = parts[1].data();
    if (n < 2)
        return nullptr;

    // "Global" is taken before any module lookup, so a module of that name is not reachable here.
    if (std::strcmp(p1, "Global") == 0) {
        if (std::strcmp(p2, "numModules") == 0 || std::strcmp(p2, "numParameters") == 0) {
            auto* a = new AM_GlobalProperty;
            // The fourth letter tells the two names apart: 'M' in "numModules", 'P' in
            // "numParameters".
            a->kind = p2[3] == 'M' ? 0 : 1;
            a->keywords = this;
            a->isInteger = 1;
            adopt(a);
            return a;
        }
        if (std::strcmp(p2, "Parameter@") == 0) {
            int32_t kind = 0;
            if (n == 3) {
                kind = propertyKind(parts[2].data());
                if (kind < 0)
                    return nullptr;
            } else if (n > 3) {
                return nullptr;
            }
            auto* a = new AM_ParamProperty;
            a->direct = 1;
            a->paramCount = paraMan_->getNumAllParameters();
            a->paramStride = 1;
            a->kind = kind;
            a->keywords = this;
            // The value itself is handled as a float, because which parameter it belongs to is
            // known only once the script gives the index.
            a->isInteger = isIntegerKind(kind) ? 1 : 0;
            adopt(a);
            return a;
        }
        return nullptr;
    }

    // Module part.
    std::array<int32_t, 8> modules{};
    int32_t moduleCount = 0;
    bool anyModule = false;
    if (endsWithAt(p1)) {
        AM_ScriptLog::write("found Object Array: %s\n", p1);
        if (std::strcmp(p1, "Module@") == 0) {
            anyModule = true;
            // Marks for AM_AnyParamProperty::module() that the script's index is the module number
            // itself.
            modules[0] = -1;
            moduleCount = 1;
        } else {
            const std::string base = withoutAt(p1);
            // Members are numbered from 1 and the series ends at the first gap: with Osc1, Osc2
            // and Osc4, "Osc@" has two members. Names like "Osc 1" are found too, through the
            // loose comparison. Eight is the size of the index arrays.
            for (int32_t k = 1; k <= 8; ++k) {
                const int32_t m = findModuleIndex((base + std::to_string(k)).c_str());
                if (m < 1)
                    break;
                modules[static_cast<size_t>(moduleCount++)] = m;
            }
        }
    } else {
        const int32_t m = findModuleIndex(p1);
        if (m >= 0)
            modules[static_cast<size_t>(moduleCount++)] = m;
    }
    if (moduleCount == 0)
        return nullptr;

    // Shared setup of both accessor classes that pick their module at run time; the accessor is
    // adopted here, so callers just return it.
    auto anyParam = [&](AM_AnyParamProperty* a, int32_t kind) {
        a->moduleCount = moduleCount;
        a->moduleIndex = modules;
        a->kind = kind;
        a->keywords = this;
        adopt(a);
        return a;
    };

    // These words come before parameter names. The first letter picks the kind that
    // AM_AnyModuleProperty::getInt() expects: 'i' 1, 'a' 0, 'n' 2.
    if (n == 2 && (std::strcmp(p2, "id") == 0 || std::strcmp(p2, "active") == 0 || std::strcmp(p2, "numParameters") == 0)) {
        auto* a = anyParam(new AM_AnyModuleProperty, p2[0] == 'i' ? 1 : p2[0] == 'a' ? 0 : 2);
        a->isInteger = 1;
        return a;
    }

    // sub says that the second and third parts together form the parameter's name, joined by a
    // blank.
    int32_t kind = 0;
    bool sub = false;
    const char* p3 = parts[2].data();
    if (n == 4) {
        AM_ScriptLog::write("woah, numStrings == 4\n");
        if (anyModule || std::strcmp(p2, "Parameter@") == 0) {
            AM_ScriptLog::write("Cannot directly access parameters of Module[] or Parameter[]/n");
            return nullptr;
        }
        // Four parts are module, both halves of the name, and a property: "Osc.Env.Attack.max".
        sub = true;
        kind = propertyKind(parts[3].data());
        if (kind < 0)
            return nullptr;
    } else if (n > 2) {
        AM_ScriptLog::write("woah, numStrings = %d\n", n);
        // The third part is tried as a property first: "Osc.Level.max" reads a limit, while
        // "Osc.Env.Attack" has no such property and becomes the name "Env Attack".
        kind = propertyKind(p3);
        if (kind < 0) {
            if (std::strcmp(p2, "Parameter@") == 0 && n == 3)
                return nullptr;
            if (std::strcmp(p2, "Parameter@") == 0)
                kind = 0;
            else
                sub = true, kind = 0;
        }
    }

    if (std::strcmp(p2, "Parameter@") == 0) {
        auto* a = anyParam(new AM_AnyParamProperty, kind);
        a->isInteger = isIntegerKind(kind) ? 1 : 0;
        return a;
    }
    // With "Module@" the module is not known until run time, so a parameter name cannot be turned
    // into an index now.
    if (anyModule) {
        if (sub)
            AM_ScriptLog::write("Cannot directly access parameters of Module[]/n");
        return nullptr;
    }

    // A named parameter, possibly an array over an index of its name, possibly in a module array.
    const int32_t firstModule = modules[0];
    std::string name;          // the name of the first parameter found
    std::string nameInModule;  // the same parameter's name in the other modules
    int32_t first = -1, paramCount = 1, paramStride = 0, subCount = 1, subStride = 0;
    // Looks up the names for 1, 2, 3 and so on until one is missing, at most 256. The stride comes
    // from the first two alone, so members must be evenly spaced: Step1 at 200 and Step2 at 203
    // put the third at 206. With no first member it returns -1 and a count of 0.
    auto series = [&](auto nameOf, int32_t& count, int32_t& stride) {
        int32_t firstIndex = -1;
        count = 0;
        stride = 0;
        for (int32_t k = 1; k <= 256; ++k) {
            const int32_t i = findParameterInModule(firstModule, nameOf(k).c_str());
            if (i < 1)
                break;
            if (k == 1)
                firstIndex = i;
            else if (k == 2)
                stride = i - firstIndex;
            ++count;
        }
        return firstIndex;
    };
    if (!sub) {
        if (endsWithAt(p2)) {
            AM_ScriptLog::write("found Object Param Array: %s\n", p2);
            const std::string base = withoutAt(p2);
            first = series([&](int32_t k) { return base + std::to_string(k); }, paramCount, paramStride);
            name = nameInModule = base + "1";
        } else {
            first = findParameterInModule(firstModule, p2);
            name = nameInModule = p2;
        }
    } else {
        AM_ScriptLog::write("%s must be subparametized\n", p2);
        const bool at2 = endsWithAt(p2), at3 = endsWithAt(p3);
        const std::string a = withoutAt(p2), b = withoutAt(p3);
        // Each dimension is measured with the other held at 1. If "Row1 Cell1" is 50, "Row2 Cell1"
        // 58 and "Row1 Cell2" 51, the strides are 8 and 1, and script indices 2 and 3 reach 50 + 8
        // + 2 = 60. The second series starts at the same parameter, so its result is not needed.
        if (at2 && at3) {
            first = series([&](int32_t k) { return a + std::to_string(k) + " " + b + "1"; }, paramCount, paramStride);
            series([&](int32_t k) { return a + "1 " + b + std::to_string(k); }, subCount, subStride);
            name = nameInModule = a + "1 " + b + "1";
        } else if (at2) {
            first = series([&](int32_t k) { return a + std::to_string(k) + " " + b; }, paramCount, paramStride);
            name = nameInModule = a + "1 " + b;
        } else if (at3) {
            // Only the third part is an array, so its size goes into the sub dimension and the
            // script's third index selects the member.
            first = series([&](int32_t k) { return a + " " + b + std::to_string(k); }, subCount, subStride);
            name = nameInModule = a + " " + b + "1";
        } else {
            name = nameInModule = a + " " + b;
            first = findParameterInModule(firstModule, name.c_str());
        }
    }
    if (first < 1)
        return nullptr;
    if (paramCount < 1)
        paramCount = 1;
    if (subCount < 1)
        subCount = 1;
    AM_ScriptLog::write("found %d x %s, striding %d [%d x %d], in %d * %s\n", paramCount, name.c_str(), paramStride, paramCount,
                subCount, moduleCount, p1);
    auto* a = new AM_ParamProperty;
    a->moduleCount = moduleCount;
    a->paramCount = paramCount;
    a->paramStride = paramStride;
    a->subCount = subCount;
    a->subStride = subStride;
    a->kind = kind;
    a->keywords = this;
    a->moduleBase[0] = first;
    for (int32_t m = 1; m < moduleCount; ++m) {
        const int32_t i = findParameterInModule(modules[static_cast<size_t>(m)], nameInModule.c_str());
        // A module without the parameter keeps its place in the array; resolve() then answers -1
        // for it.
        a->moduleBase[static_cast<size_t>(m)] = i >= 1 ? i : -1;
    }
    const uint32_t type = paraMan_->paramInfo(first)->kind();
    // The kind of the first parameter decides for the whole array whether its value is an integer.
    a->isInteger = isIntegerKind(kind) || (kind == 0 && (type == 0 || type == 5)) ? 1 : 0;
    adopt(a);
    return a;
}

// Finds the parameter by the name that createMethod() stored in part. The long name must match
// exactly; a plain method name such as "setCell" that matches no parameter leaves all marks alone.
void ParamKeyWords::methodCalled(AM_AudioObjectMethod& method) {
    AM_AudioObject* target = method.target();
    if (target == nullptr || method.part[0] == 0)
        return;
    const int32_t first = target->getFirstParameterIndex();
    const int32_t count = target->getNumParameters(false);
    for (int32_t i = first; i < first + count; ++i)
        if (const ParamInfo* info = paraMan_->paramInfo(i); info != nullptr && info->longNameText() == method.part) {
            clearPendingMark(i);
            return;
        }
}

// Builds one method object for a module or a numbered series of modules. The first module supplies
// the object, and calls can then reach every module added to it.
AM_AudioObjectMethod* ParamKeyWords::createMethod(const char* path) {
    Parts parts;
    const int32_t n = splitPath(path, parts);
    if (n < 2)
        return nullptr;
    const char* p1 = parts[0].data();
    std::array<int32_t, 8> modules{};
    int32_t count = 0;
    if (endsWithAt(p1)) {
        AM_ScriptLog::write("found Object Array: %s\n", p1);
        const std::string base = withoutAt(p1);
        // A series holds at most seven modules here, against eight in createAccessor(), and again
        // ends at the first gap.
        for (int32_t k = 1; k <= 7; ++k) {
            const int32_t m = findModuleIndex((base + std::to_string(k)).c_str());
            if (m < 1)
                break;
            modules[static_cast<size_t>(count++)] = m;
        }
    } else {
        const int32_t m = findModuleIndex(p1);
        if (m >= 0)
            modules[static_cast<size_t>(count++)] = m;
    }
    if (count == 0)
        return nullptr;
    auto* scriptable = dynamic_cast<AM_ScriptableObject*>(moduleObject(modules[0]));
    if (scriptable == nullptr)
        return nullptr;
    // The module answers for the rest of the name ("setCell", "WaveTable.set").
    const char* dot = std::strchr(path, '.');
    // Passes on everything after the first dot with the number of parts left: "Osc.WaveTable.set"
    // asks the module for "WaveTable.set" with 2.
    AM_AudioObjectMethod* method = scriptable->getScriptMethods(dot != nullptr ? dot + 1 : "", n - 1);
    if (method == nullptr)
        return nullptr;
    // Stored without the '@' so that methodCalled() can compare it with a parameter's long name.
    // snprintf cuts the text to the field and terminates it.
    std::snprintf(method->part, sizeof(method->part), "%s", withoutAt(parts[1].data()).c_str());
    // Starts at 0 because the module that supplied the method has to be added like the others.
    for (int32_t k = 0; k < count; ++k) {
        AM_AudioObject* object = moduleObject(modules[static_cast<size_t>(k)]);
        AM_ScriptLog::write("Adding to AM_AudioObjectMethod: '%s'\n", object != nullptr ? object->getName() : "");
        method->addModule(object);
    }
    adopt(method);
    return method;
}
