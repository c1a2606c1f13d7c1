/*
 * Answers parameter and module queries from two vectors that the constructor fills. A parameter's
 * position in its vector is also its ParamID, and its ownerIndex leads to the module with the same
 * objectIndex. Lookups return pointers into the vectors, which are public so that a test can alter
 * entries; adding an entry may invalidate pointers handed out before.
 */
#pragma once
// A small module table and parameter registry in place of the audio manager: "VCF1: Filter1"
// (object 3) with Cut/Cutoff and Res/Resonance, "ENV1: Env1" (object 4) with Att/Attack and an
// aliased parameter "Dec" / "Decy", and "Hid" (object -1), which MIDI learn must not reach.
#include <cstring>
#include <vector>

#include "engine/params/AM_IParameterProvider.h"

namespace vexa_test {

class ParameterProviderDouble : public AM_IParameterProvider {
public:
    ParameterProviderDouble() {
        addModule("VCF1", "Filter1", 3);
        addModule("ENV1", "Env1", 4);
        addModule("Hid", "Hidden", -1);
        addParameter("Cut", "Cutoff", 3);
        addParameter("Res", "Resonance", 3);
        addParameter("Att", "Attack", 4);
        // The reference points into the vector, so it must be used before another parameter is
        // added.
        ParamInfo& aliased = addParameter("Dec", "Decay", 4);
        // Copies 10 bytes: "Dec" and "Decy" with their terminators, plus the literal's own closing
        // zero. A string copy would stop after "Dec" and lose the alias.
        std::memcpy(aliased.shortName, "Dec\0Decy\0", 10);
        aliased.aliasMarker = 1;
    }

    const ParamInfo* getParamInfo(int32_t index, bool) override {
        return index >= 0 && index < static_cast<int32_t>(parameters.size()) ? &parameters[static_cast<size_t>(index)]
                                                                              : nullptr;
    }
    int32_t getNumParameters(bool) override { return getNumAllParameters(); }
    int32_t getNumAllParameters() override { return static_cast<int32_t>(parameters.size()); }
    int32_t getNumModules() override { return static_cast<int32_t>(modules.size()); }
    const AM_ModuleEntry* findModule(const char* name) override {
        for (const AM_ModuleEntry& m : modules)
            if (std::strcmp(m.shortName, name) == 0)
                return &m;
        return nullptr;
    }
    // -1 is an ordinary key here and finds "Hid"; an unknown index gives null.
    const AM_ModuleEntry* getModule(int32_t objectIndex) override {
        for (const AM_ModuleEntry& m : modules)
            if (m.objectIndex == objectIndex)
                return &m;
        return nullptr;
    }

    std::vector<AM_ModuleEntry> modules;
    std::vector<ParamInfo> parameters;

private:
    void addModule(const char* shortName, const char* longName, int32_t index) {
        AM_ModuleEntry m;
        std::strncpy(m.shortName, shortName, sizeof m.shortName - 1);
        std::strncpy(m.longName, longName, sizeof m.longName - 1);
        m.objectIndex = index;
        modules.push_back(m);
    }
    ParamInfo& addParameter(const char* shortName, const char* longName, int32_t owner) {
        ParamInfo p(shortName, longName, 1, 0, 100, 0, "");
        p.ownerIndex = owner;
        // Set before the push, while the size still equals the position the entry will get.
        p.ParamID = static_cast<int32_t>(parameters.size());
        parameters.push_back(p);
        return parameters.back();
    }
};

}  // namespace vexa_test
