// The audio manager's controller layout for NKS controllers.
#include <algorithm>
#include <cstring>

#include "engine/manager/AM_AudioMan.h"
#include "engine/params/AM_ParaMan.h"
#include "foundation/AM_Log.h"

namespace {

constexpr int32_t kMaxSlotsPerPage = 8;

// "VCF1: Filter1" names its section "Filter1"; a name without a long part stays whole.
std::string sectionName(const AM_AudioObject* owner) {
    if (owner == nullptr)
        return "Parameters";
    const char* full = owner->getName();
    const char* colon = std::strstr(full, ": ");
    return colon != nullptr && colon[2] != 0 ? std::string(colon + 2) : std::string(full);
}

}  // namespace

void AM_AudioMan::getControllerLayout(int32_t request, int32_t slotsPerPage, std::vector<AM_ControllerLayoutPage>& pages) {
    AM_STD::log("AM_AudioMan::getControllerLayout(%d, %d)", request, slotsPerPage);
    const int32_t perPage = std::clamp(slotsPerPage, 1, kMaxSlotsPerPage);
    int32_t slot = perPage;  // the first parameter opens a page
    for (int32_t index = 0; index < getNumParameters(true); ++index) {
        const ParamInfo* info = getParamInfo(index, true);
        if (info == nullptr || info->kind() == AM_ParamType::kMeter || info->kind() == AM_ParamType::kComplex)
            continue;
        const AM_AudioObject* owner = objectPointers != nullptr && info->ownerIndex >= 0 && info->ownerIndex < objectCount_
                                          ? objectPointers[info->ownerIndex]
                                          : nullptr;
        if (slot == perPage) {
            AM_ControllerLayoutPage& page = pages.emplace_back();
            page.name = "Page " + std::to_string(pages.size());
            slot = 0;
        }
        AM_ControllerLayoutPage& page = pages.back();
        // One section per run of a module's parameters; a run that continues on the next page
        // opens a section of the same name there (equal names are refused only side by side).
        std::string section = sectionName(owner);
        if (page.sections.empty() || page.sections.back().name != section)
            page.sections.emplace_back(std::move(section));
        page.sections.back().parameters.emplace_back(std::string(info->longNameText()), info);
        ++slot;
    }
}
