#pragma once
// A decoration the user places on the editor (type "Sticker"): one image of a set of PNG images
// (a multi-frame graphic the skin provides and the user may extend in a custom folder), with an
// optional editable text, optionally movable by dragging inside its pane. Text, image name and
// position live in four parameters, so they are saved with the plug-in's state; a movable
// sticker stays hidden until its first timer tick has put it at the stored position. Images that
// fail to decode are skipped. GUI thread only.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/AM_FontControl.h"

class AM_MultiFrameGraphic;
class AM_PNGGraphic;

class AM_View_Sticker : public AM_FontControl {
public:
    enum Port : int32_t { kText = 0, kImageName = 1, kPositionX = 2, kPositionY = 3 };
    enum GraphicSlot : int32_t { kImageSet = 0, kMissing = 1 };
    static constexpr int32_t kTextCapacity = 255;
    static constexpr int32_t kEntryCapacity = 64;
    static constexpr int32_t kShortTextLimit = 32;
    static constexpr int32_t kMenuImages = 32;
    // Menu commands: the images of the sticker's menu (the argument is the frame) and the edit
    // menu's switches.
    static constexpr int32_t kImageCommand = 0x441A, kOpenFolderCommand = 0x441B, kEditCommand = 0x441C;
    enum EditEntry : int32_t { kMovable = 0, kTextEditable, kImageCustomizable };

    AM_View_Sticker(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    void setVisible(bool visible, uint32_t layerMask = 0xFFFFFFFFu, bool withChildren = false) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    void onTimer() override;

    // At most 254 characters; redraws.
    virtual void setText(const char* text);
    virtual const char* getText() const;

    // The shown name of an image: the graphic's name without a leading "<digits>_" and without
    // its extension.
    static std::string shownName(const char* graphicName);
    // Whether the frame's PNG is (or can now be) decoded; a pending load is finished first.
    bool frameLoads(int32_t frame) const;
    int32_t getImageIndex() const { return imageIndex_; }
    int32_t getFrameCount() const;
    bool isMovable() const { return movable_; }
    void setMovable(bool on);
    bool isPositioned() const { return positioned_; }
    bool isTextEditable() const { return textEditable_; }
    void setTextEditable(bool on) { textEditable_ = on; }
    void setImageCustomizable(bool on) { imageCustomizable_ = on; }
    // The folder of the image set: the images folder, the graphic's sub-folder, its name.
    std::filesystem::path imageSetFolder() const;

private:
    AM_MultiFrameGraphic* imageSet() const;
    AM_PNGGraphic* frame(int32_t index) const;
    // Sets "Sticker Image Name" to the frame's name and makes it current.
    void chooseImage(int32_t index);
    int32_t textCapacity() const;
    std::string readText(int32_t port) const;
    // The pane the sticker lives in (its parent), or null.
    AM_ViewControl* parentPane() const;
    void redrawAround(float margin);

    char text_[kTextCapacity + 1] = {};
    char entry_[kEntryCapacity] = {};
    std::string longText_;
    float measuredHeight_ = 0.0f;
    int32_t imageIndex_ = 0;
    int32_t imageCount_ = 0;
    const AM_Graphic* lastImageSet_ = nullptr;
    bool movable_ = false, imageCustomizable_ = false, dragBlocked_ = false, textEditable_ = false, positioned_ = false;
    float textOffsetX_ = 0.0f, textOffsetY_ = 0.0f;
};
