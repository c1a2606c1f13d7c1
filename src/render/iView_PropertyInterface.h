#pragma once
// The property table of a control or control element: the entries a skin editor and a layout
// script can read and write by name. Each class appends its entries after its base's.
#include <cstdint>
#include <vector>

class iView_PropertyInterface {
public:
    enum Kind : int32_t { kFloat = 0, kInteger = 1, kText = 2, kYesNo = 3 };
    using ValueName = char[32];

    struct Descriptor {
        int32_t kind = kFloat;
        char name[32] = {};  // at most 31 characters
        const ValueName* valueNames = nullptr;  // choices of an integer entry
        int32_t valueNameCount = 0;
        // float*, int32_t*, char* (a buffer of `maximum` bytes) or bool* by kind.
        void* value = nullptr;
        float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f, step = 0.0f;
    };
    // A descriptor with the name cut to 31 characters.
    static Descriptor describe(int32_t kind, const char* name, void* value, float minimum, float maximum,
                               float defaultValue, float step, const ValueName* names = nullptr, int32_t nameCount = 0);

    virtual ~iView_PropertyInterface() = default;
    // Appends this class's entries after its base's and answers how many this class wrote.
    virtual int32_t getPropertyTable(std::vector<Descriptor>& table);
    // A property editor wrote this entry's value straight into the buffer it points at; the
    // owner brings what depends on it up to date. Nothing here.
    virtual void setUnknownProperty(const Descriptor& /*entry*/) {}
};
