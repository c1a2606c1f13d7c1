// Writes the instrument's parameters as a tab-separated table on stdout: index, module, short name,
// long name, type and flags (hex), minimum, maximum, unit and, for stepped parameters, the value names
// joined by '|'. The input of make_skin_scripts.py.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/objects/ParamInfo.h"
#include "instrument/AM_OfflineRender.h"

int main() {
    AM_OfflineRender offline;
    auto& engine = offline.engine();
    for (int32_t i = 0; i < engine.getNumAllParameters(); ++i) {
        const ParamInfo* p = engine.getParamInfo(i, false);
        if (p == nullptr)
            continue;
        const AM_ModuleEntry* module = engine.getModule(p->ownerIndex);
        std::string names;
        const AM_ValueName* valueNames = nullptr;
        const int32_t count = engine.getValueStrings(i, &valueNames, false);
        for (int32_t v = 0; valueNames != nullptr && v < count; ++v)
            names += (v > 0 ? "|" : "") + std::string(valueNames[v], strnlen(valueNames[v], sizeof(valueNames[v])));
        std::printf("%d\t%s\t%s\t%s\t%x\t%x\t%g\t%g\t%s\t%s\n", int(i), module != nullptr ? module->shortName : "?",
                    std::string(p->shortNameText()).c_str(), std::string(p->longNameText()).c_str(), unsigned(p->type),
                    unsigned(p->flags), double(p->minValue), double(p->maxValue), std::string(p->unitText()).c_str(), names.c_str());
    }
    return 0;
}
