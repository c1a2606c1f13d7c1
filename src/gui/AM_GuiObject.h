#pragma once
// Base of every object of an editor's GUI tree: a named tree node of one view manager with an
// object flags word. GUI thread only.
#include <cstdint>
#include <functional>

#include "foundation/AM_Tree.h"

class AM_ViewMan;

class AM_GuiObject : public AM_Tree {
public:
    static constexpr uint32_t kCategoryViewObject = 0x200;
    // Object flag: the control is a member of the view manager's timer chain.
    static constexpr uint32_t kFlagTimerChain = 0x80000;
    static constexpr int32_t kNameLength = 63;

    explicit AM_GuiObject(AM_ViewMan* viewMan, uint32_t categoryMask = kCategoryViewObject);
    ~AM_GuiObject() override = default;

    AM_ViewMan* getViewMan() const { return viewMan_; }
    void setViewMan(AM_ViewMan* viewMan) { viewMan_ = viewMan; }

    const char* getName() const override { return name_; }
    // Names longer than 63 characters are cut, with a log line.
    void setName(const char* name);

    uint32_t getObjectFlags() const { return objectFlags_; }
    void setObjectFlags(uint32_t flags) { objectFlags_ = flags; }
    void addObjectFlags(uint32_t flags) { objectFlags_ |= flags; }

    // The start object, then depth first its children and its following siblings: the first GUI
    // object whose name equals name exactly, or null.
    static AM_GuiObject* findControl(AM_GuiObject* start, const char* name);
    AM_GuiObject* findControl(const char* name) { return findControl(this, name); }
    // This object and its descendants (not its later siblings), depth first.
    void forEachControl(const std::function<void(AM_GuiObject&)>& function);

    // InterCom delivery; nothing by default.
    virtual void receiveCom(const char* subject, const char* body);
    // Message 8 from an InterCom source calls receiveCom with its current subject and body.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;

private:
    AM_ViewMan* viewMan_;
    uint32_t objectFlags_ = 0;
    char name_[kNameLength + 1] = {};
};
