#pragma once
// The script engine's variable store: fixed slots for float and int variables and arrays, found
// by name through 31 buckets (by name length), with block scopes whose names disappear from
// lookup when the block closes. Slots are never given back while the store lives. Used by the
// thread that compiles and runs the script.
#include <cstddef>
#include <array>
#include <cstdint>

#include "engine/script/AM_ScriptObjects.h"

class KeyWordMan;
class AM_PScript;

// One named variable. kind: 0 float, 1 int, 2 float array, 3 int array.
struct AM_ScriptVariable {
    static constexpr int kNameLength = 31;

    char name[32] = {};
    int32_t slot = 0;
    int32_t kind = 0;
    int32_t count = 0;     // elements, 0 for single values
    int32_t reserved = 0;  // non-zero: the name cannot be declared again
    int32_t depth = 0;     // scope depth at creation
    AM_ScriptVariable* next = nullptr;
};

// The scope counter object of a store.
class ExpScope {
public:
    explicit ExpScope(AM_PScript* owner) : owner_(owner) {}
    virtual ~ExpScope() = default;
    virtual uint8_t marker() { return marker_; }
    virtual bool enter() {
        ++depth_;
        return true;
    }
    // Whether the depth is still above 0.
    virtual bool leave() { return --depth_ > 0; }
    virtual bool isFlagged() { return flag_ != 0; }

    ExpScope* outer = nullptr;

private:
    int32_t depth_ = 0;
    AM_PScript* owner_ = nullptr;
    int32_t flag_ = 0;
    uint8_t marker_ = 1;
};

class AM_PScript : public AM_ScriptArrays {
public:
    static constexpr int32_t kScalarSlots = 256;
    static constexpr int32_t kArraySlots = 16;
    static constexpr int32_t kBuckets = 31;
    // Elements of one array; more would let a preset take memory without bound.
    static constexpr int32_t kMaxArrayLength = 65536;

    explicit AM_PScript(KeyWordMan* keywords) : keywords_(keywords) {}
    virtual ~AM_PScript();
    AM_PScript(const AM_PScript&) = delete;
    AM_PScript& operator=(const AM_PScript&) = delete;

    // A new variable of base kind 0 (float) or 1 (int), an array when count > 0; an existing one
    // of the same name, kind and count is returned unchanged. Null (logged) on failure.
    AM_ScriptVariable* createVariable(const char* name, int32_t baseKind, int32_t count);
    // The record named name in the chain from first, or null.
    static AM_ScriptVariable* findVariable(AM_ScriptVariable* first, const char* name);
    // The visible variable of that name, or null.
    AM_ScriptVariable* lookupVariable(const char* name) const;
    void pushScope();
    void popScope();
    // Logs every variable, then frees the records, the arrays and the scopes, and clears the
    // keyword object's symbols. The store is empty and usable afterwards.
    void dumpVariables();

    int32_t scopeDepth() const { return depth_; }
    KeyWordMan* keywords() const { return keywords_; }
    float floatValue(int32_t slot) const { return floats_[static_cast<size_t>(slot & 255)]; }
    int32_t intValue(int32_t slot) const { return ints_[static_cast<size_t>(slot & 255)]; }
    std::span<float> floatArray(int32_t slot) override {
        if (slot < 0 || slot >= kArraySlots || floatArrays_[static_cast<size_t>(slot)] == nullptr)
            return {};
        return {floatArrays_[static_cast<size_t>(slot)], static_cast<size_t>(floatLengths_[static_cast<size_t>(slot)])};
    }
    std::span<int32_t> intArray(int32_t slot) override {
        if (slot < 0 || slot >= kArraySlots || intArrays_[static_cast<size_t>(slot)] == nullptr)
            return {};
        return {intArrays_[static_cast<size_t>(slot)], static_cast<size_t>(intLengths_[static_cast<size_t>(slot)])};
    }

protected:
    void freeRecords(AM_ScriptVariable*& head);

    KeyWordMan* keywords_ = nullptr;
    ExpScope* scope_ = nullptr;
    int32_t depth_ = 0;
    std::array<AM_ScriptVariable*, kBuckets> buckets_{};
    AM_ScriptVariable* retired_ = nullptr;
    std::array<float, kScalarSlots> floats_{};
    std::array<int32_t, kScalarSlots> ints_{};
    std::array<float*, kArraySlots> floatArrays_{};
    std::array<int32_t*, kArraySlots> intArrays_{};
    std::array<int32_t, kArraySlots> floatLengths_{};
    std::array<int32_t, kArraySlots> intLengths_{};
    std::array<int32_t, 4> nextSlot_{};
};
