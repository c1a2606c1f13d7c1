#pragma once
// Elements that a control hosts (table columns, toolbar buttons): each has a property table of
// its own and names the colours and graphics it wants; the hosting control registers those names
// once and writes back the slot index it gave each of them. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gui/iView_PropertyInterface.h"

// One wanted colour or graphic: its name and where the host writes the slot it registered.
struct AM_SlotRequest {
    char name[32] = {};  // at most 31 characters
    int32_t* index = nullptr;
};

class IView_GraphicInfoProvider {
public:
    virtual ~IView_GraphicInfoProvider() = default;
    virtual int32_t getNumGraphicInfos() const = 0;
    // Null out of range.
    virtual const AM_SlotRequest* getGraphicInfo(int32_t index) const = 0;
};

class IView_ColourInfoProvider {
public:
    virtual ~IView_ColourInfoProvider() = default;
    virtual int32_t getNumColourInfos() const = 0;
    // Null out of range.
    virtual const AM_SlotRequest* getColourInfo(int32_t index) const = 0;
};

class AM_ViewControl_Element : public iView_PropertyInterface, public IView_GraphicInfoProvider, public IView_ColourInfoProvider {
public:
    int32_t getNumGraphicInfos() const override { return int32_t(graphics_.size()); }
    const AM_SlotRequest* getGraphicInfo(int32_t index) const override { return at(graphics_, index); }
    int32_t getNumColourInfos() const override { return int32_t(colours_.size()); }
    const AM_SlotRequest* getColourInfo(int32_t index) const override { return at(colours_, index); }

protected:
    // Adds a wanted colour or graphic (names are cut to 31 characters); the host writes its slot
    // into *index, which must outlive the element's registration.
    void wantColour(const char* name, int32_t* index) { colours_.push_back(request(name, index)); }
    void wantGraphic(const char* name, int32_t* index) { graphics_.push_back(request(name, index)); }

private:
    static AM_SlotRequest request(const char* name, int32_t* index);
    static const AM_SlotRequest* at(const std::vector<AM_SlotRequest>& list, int32_t index) {
        return index >= 0 && size_t(index) < list.size() ? &list[size_t(index)] : nullptr;
    }

    std::vector<AM_SlotRequest> colours_, graphics_;
};
