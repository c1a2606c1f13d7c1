#pragma once
// Value-to-string formatters: small named tree nodes that turn a parameter's value into the text
// shown next to a control ("440Hz", "-3.50dB", "70 : 30"). The view manager creates one of each
// kind at start-up, keeps them as a tree and finds them by the name a layout script gives.
// Formatting only reads the descriptor and the value and writes the caller's buffer, so any
// thread may format; building and searching the tree is for the thread that owns it.
#include <cstdint>
#include <span>

#include "foundation/AM_Tree.h"

class AM_IParameterProvider;
struct ParamInfo;

// What a formatter needs of the view manager: parameters by index, and whether the user drags
// the control being tracked in fine mode (bit 0 of its mouse-down flags).
class AM_ValueFormatterHost {
public:
    virtual ~AM_ValueFormatterHost() = default;
    virtual AM_IParameterProvider* getParameterProvider() = 0;
    virtual bool hasTrackedControl() = 0;
    virtual uint32_t getTrackedMouseDownFlags() = 0;
};

// "generic": integers, plain decimals and parameter references. Every other formatter falls
// back on these rules for the types it does not treat itself.
class AM_ValueToStringObject : public AM_Tree {
public:
    static constexpr int kNameLength = 31;

    // Without a name the formatter is called "noSetATValueToStringObject"; names are cut at 31.
    explicit AM_ValueToStringObject(const char* name = nullptr);

    const char* getName() const override { return name_; }
    // Depth-first: this formatter, its children, then its later siblings.
    virtual AM_ValueToStringObject* find(const char* name);
    virtual bool isValueToStringObject() const { return true; }
    // Writes the text for *value into text (always bounded and terminated). A missing descriptor
    // or value leaves text untouched.
    virtual void valueToString(AM_ValueFormatterHost* viewMan, const ParamInfo* descriptor, const float* value,
                               std::span<char> text);

protected:
    // The generic rules, which subclasses use for the types they leave alone.
    void genericToString(AM_ValueFormatterHost* viewMan, const ParamInfo& descriptor, float v, std::span<char> text);
    static bool fineMode(AM_ValueFormatterHost* viewMan);

private:
    char name_[32] = {};
};

class AM_RatioValueToStringObject : public AM_ValueToStringObject {
public:
    using AM_ValueToStringObject::AM_ValueToStringObject;
    void valueToString(AM_ValueFormatterHost*, const ParamInfo*, const float*, std::span<char>) override;
};

class AM_HertzValueToStringObject : public AM_ValueToStringObject {
public:
    using AM_ValueToStringObject::AM_ValueToStringObject;
    void valueToString(AM_ValueFormatterHost*, const ParamInfo*, const float*, std::span<char>) override;
};

class AM_MsecValueToStringObject : public AM_ValueToStringObject {
public:
    using AM_ValueToStringObject::AM_ValueToStringObject;
    void valueToString(AM_ValueFormatterHost*, const ParamInfo*, const float*, std::span<char>) override;
};

class AM_PercentValueToStringObject : public AM_ValueToStringObject {
public:
    using AM_ValueToStringObject::AM_ValueToStringObject;
    void valueToString(AM_ValueFormatterHost*, const ParamInfo*, const float*, std::span<char>) override;
};

// The share of the second part in percent, shown as "first : second".
class AM_MixValueToStringObject : public AM_ValueToStringObject {
public:
    using AM_ValueToStringObject::AM_ValueToStringObject;
    void valueToString(AM_ValueFormatterHost*, const ParamInfo*, const float*, std::span<char>) override;
};

// 0..100 with 50 as the centre, shown as "left : right" levels.
class AM_BalanceValueToStringObject : public AM_ValueToStringObject {
public:
    using AM_ValueToStringObject::AM_ValueToStringObject;
    void valueToString(AM_ValueFormatterHost*, const ParamInfo*, const float*, std::span<char>) override;
};

class AM_DBValueToStringObject : public AM_ValueToStringObject {
public:
    using AM_ValueToStringObject::AM_ValueToStringObject;
    void valueToString(AM_ValueFormatterHost*, const ParamInfo*, const float*, std::span<char>) override;
};

class AM_IpsValueToStringObject : public AM_ValueToStringObject {
public:
    using AM_ValueToStringObject::AM_ValueToStringObject;
    void valueToString(AM_ValueFormatterHost*, const ParamInfo*, const float*, std::span<char>) override;
};

// Two fixed texts for a switch: the on text above 0, else the off text.
class AM_BtnValueToStringObject : public AM_ValueToStringObject {
public:
    AM_BtnValueToStringObject(const char* name, const char* offText, const char* onText);
    void valueToString(AM_ValueFormatterHost*, const ParamInfo*, const float*, std::span<char>) override;

private:
    const char* offText_;
    const char* onText_;
};

class AM_EmptyValueToStringObject : public AM_ValueToStringObject {
public:
    using AM_ValueToStringObject::AM_ValueToStringObject;
    void valueToString(AM_ValueFormatterHost*, const ParamInfo*, const float*, std::span<char>) override;
};

// One formatter of every kind, in the view manager's order ("generic" first), as one sibling
// chain: deleting the first deletes them all.
AM_ValueToStringObject* AM_createValueFormatters();
