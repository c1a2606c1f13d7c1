// The view manager's colour and graphic lists.
#include <algorithm>
#include <cstring>

#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Graphic.h"

namespace {

// Keeps colours and graphics that are looked up by name, in two tiers: the current skin's lists,
// searched first, and global lists that outlast a skin change. registerGlobalColours fills the
// global colours from the table below, and both find methods go through findByName. clearSkin
// empties the skin tier and cuts the links that would lead from the global tier into it.
// graphicAdjusted carries a change in one graphic to the graphics of both tiers that take their
// adjustments from it.
struct NamedColour {
    const char* name;
    uint32_t rgba;
};

// Packed as red, green, blue, alpha from the top byte down: "trans red", 0xFF000080, is full red
// with alpha 128 of 255.
constexpr NamedColour kGlobalColours[] = {
    {"black", 0x000000FF},       {"white", 0xFFFFFFFF},     {"trans black", 0x00000080},
    {"trans white", 0xFFFFFF80}, {"grey", 0x808080FF},      {"grey40", 0x404040FF},
    {"greyA0", 0xA0A0A0FF},      {"red", 0xFF3030FF},       {"orange", 0xFF8000FF},
    {"green", 0x30C030FF},       {"yellow", 0xFFE000FF},    {"blue", 0x3070FFFF},
    {"trans red", 0xFF000080},   {"trans green", 0x00FF0080}, {"trans blue", 0x0000FF80},
    {"WireC1", 0xFF5050FF},      {"WireC2", 0x50E050FF},    {"WireC3", 0x5090FFFF},
    {"WireC4", 0xFFD040FF},      {"WireC5", 0xD060FFFF},    {"WireC6", 0x40E0E0FF},
};

// The match is exact and case-sensitive, and of two items with the same name the one added first
// wins.
template <class T>
T* findByName(const std::vector<T*>& list, const char* name) {
    for (T* item : list)
        if (std::strcmp(item->getName(), name) == 0)
            return item;
    return nullptr;
}

}  // namespace

void AM_ViewMan::registerGlobalColours() {
    for (const NamedColour& c : kGlobalColours)
        addGlobalColour(new AM_Colour(c.name, c.rgba));
}

AM_Colour* AM_ViewMan::findColour(const char* name) const {
    // A null name asks for a default: the skin's first colour, else the first global one, and null
    // only when both lists are empty.
    if (name == nullptr) {
        if (!skinColours_.empty())
            return skinColours_.front();
        return globalColours_.empty() ? nullptr : globalColours_.front();
    }
    if (AM_Colour* c = findByName(skinColours_, name))
        return c;
    return findByName(globalColours_, name);
}

void AM_ViewMan::addColour(AM_Colour* colour) {
    if (colour == nullptr)
        return;
    colour->setPersistent(true);
    colour->AM_Object::setHost(&host_);
    skinColours_.push_back(colour);
}

void AM_ViewMan::addGlobalColour(AM_Colour* colour) {
    if (colour == nullptr)
        return;
    colour->AM_Object::setHost(&host_);
    globalColours_.push_back(colour);
}

AM_Graphic* AM_ViewMan::findGraphic(const char* name) const {
    if (name == nullptr)
        return nullptr;
    if (AM_Graphic* g = findByName(skinGraphics_, name))
        return g;
    return findByName(globalGraphics_, name);
}

void AM_ViewMan::addGraphic(AM_Graphic* graphic) {
    if (graphic != nullptr)
        skinGraphics_.push_back(graphic);
}

void AM_ViewMan::addGlobalGraphic(AM_Graphic* graphic) {
    if (graphic != nullptr)
        globalGraphics_.push_back(graphic);
}

void AM_ViewMan::clearSkin() {
    // The control tree goes first, so that no control is left to use a colour or graphic deleted
    // below.
    deleteTree();
    for (AM_Colour* c : skinColours_)
        delete c;
    skinColours_.clear();
    // A copied graphic from the global list survives the skin and stays copied.
    if (copiedGraphic_ != nullptr && std::find(skinGraphics_.begin(), skinGraphics_.end(), copiedGraphic_) != skinGraphics_.end())
        copiedGraphic_ = nullptr;
    // Global graphics live on, so a parent among the skin's graphics must be unlinked before the
    // deletes below leave it dangling.
    for (AM_Graphic* g : globalGraphics_)
        if (std::find(skinGraphics_.begin(), skinGraphics_.end(), g->getAdjustmentParent()) != skinGraphics_.end())
            g->setAdjustmentParent(nullptr);
    for (AM_Graphic* g : skinGraphics_) {
        // The record is keyed by address; a stale entry could give its folder to a later graphic
        // allocated at the same place.
        skinRecord_.graphicSources.erase(g);
        delete g;
    }
    skinGraphics_.clear();
}

void AM_ViewMan::graphicAdjusted(AM_Graphic* graphic) {
    if (graphic == nullptr)
        return;
    // The changed graphic is recomputed before its dependents, which draw on it, and the loop then
    // skips it.
    graphic->recomputeAdjusted();
    for (const std::vector<AM_Graphic*>* list : {&globalGraphics_, &skinGraphics_})
        for (AM_Graphic* g : *list)
            if (g != graphic && g->takesAdjustmentsFrom(graphic))
                g->recomputeAdjusted();
}
