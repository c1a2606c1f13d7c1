#pragma once
// What script code reaches outside the machine: property accessors and method objects that the
// keyword object creates for dotted names, and the hooks through which a module answers for its
// own script properties and methods. All of it runs on the thread that reads the preset.
#include <cstddef>
#include <array>
#include <cstdint>
#include <span>

class AM_AudioObject;

// A property reached by a dotted name. The machine copies the low 16 bits of the int register
// named by indexVariable[i] into index[i] for every component the compiler bound, then calls
// get or set. Deleting an accessor deletes the rest of its list.
class AMM_ObjectAccessor {
public:
    static constexpr int kComponents = 8;

    AMM_ObjectAccessor() = default;
    virtual ~AMM_ObjectAccessor() { delete next; }
    AMM_ObjectAccessor(const AMM_ObjectAccessor&) = delete;
    AMM_ObjectAccessor& operator=(const AMM_ObjectAccessor&) = delete;

    virtual int32_t getInt() { return 0; }
    virtual float getFloat() { return 0.0f; }
    virtual void setInt(int32_t value) { setFloat(static_cast<float>(value)); }
    virtual void setFloat(float) {}

    AMM_ObjectAccessor* next = nullptr;
    std::array<int16_t, kComponents> index{};
    std::array<uint8_t, kComponents> indexVariable{};
    uint8_t boundComponents = 0;  // bit i: component i takes its index from a register
    int32_t isInteger = 0;
    uint8_t flag = 1;
};

// The script's arrays by slot, as a method's array arguments name them (an "f" or "i" letter of
// the signature takes the slot of a float or int array). An unknown slot gives an empty span.
class AM_ScriptArrays {
public:
    virtual std::span<float> floatArray(int32_t slot) = 0;
    virtual std::span<int32_t> intArray(int32_t slot) = 0;

protected:
    ~AM_ScriptArrays() = default;
};

// A module method reached by a dotted name followed by arguments. The signature's first letter
// is the result type ("F" or "I"), the others the argument types. Lives on the same list as the
// accessors.
class AM_AudioObjectMethod : public AMM_ObjectAccessor {
public:
    static constexpr int kMaxArguments = 15;

    union Argument {
        float f;
        int32_t i;
    };

    virtual int32_t callInt() { return 0; }
    virtual float callFloat() { return 0.0f; }

    // The modules of a module array; index[0] picks one at run time.
    void addModule(AM_AudioObject* module) {
        if (moduleCount < static_cast<int32_t>(modules.size()))
            modules[static_cast<size_t>(moduleCount++)] = module;
    }
    // The module the last call addressed, for the record of what the preset set: the addressed
    // module unless the method picks its module otherwise.
    virtual AM_AudioObject* target() const { return addressedModule(); }

    // The module a call addresses: entry index[0] of the array counted from 1 (0 counts as 1), or
    // null beyond the array.
    AM_AudioObject* addressedModule() const {
        const int32_t entry = (index[0] > 0 ? index[0] : 1) - 1;
        return entry < moduleCount ? modules[static_cast<size_t>(entry)] : nullptr;
    }

    char signature[16] = {};
    std::array<Argument, kMaxArguments> arguments{};
    // The arrays of the machine that makes the call; set for the call's duration.
    AM_ScriptArrays* arrays = nullptr;
    // The first name after the module ("WaveTable" of "WaveTable.set"): when it is the long
    // name of a parameter of the target, a call counts as the preset setting that parameter.
    char part[32] = {};
    std::array<AM_AudioObject*, 8> modules{};
    int32_t moduleCount = 0;
};

// Implemented by modules that answer for script properties and methods of their complex
// parameters (an audio object that is also an AM_ScriptableObject). The path is the dotted name
// as written, parts the number of its parts.
class AM_ScriptableObject {
public:
    virtual ~AM_ScriptableObject() = default;
    virtual bool getScriptProperty(int32_t localIndex, const char* path, int32_t parts, float* value) {
        (void)localIndex, (void)path, (void)parts, (void)value;
        return false;
    }
    virtual bool setScriptProperty(int32_t localIndex, const char* path, int32_t parts, float value) {
        (void)localIndex, (void)path, (void)parts, (void)value;
        return false;
    }
    virtual bool callScriptMethod(int32_t localIndex, const char* path, int32_t parts, float a, float b, float c) {
        (void)localIndex, (void)path, (void)parts, (void)a, (void)b, (void)c;
        return false;
    }
    // A new method object for the name (the part after the module), or null; parts counts the
    // parts that follow the module part.
    virtual AM_AudioObjectMethod* getScriptMethods(const char* name, int32_t parts) {
        (void)name, (void)parts;
        return nullptr;
    }
};
