#pragma once
// The strip of 16 small previews (type "MultiOrder") of the waves of a multi-point wave editor:
// it selects a wave there and lets the user reorder waves by dragging, morph the waves between
// two of them, duplicate one onto another and exchange two. Boxes glide to their places and a
// highlight travels from the previous selection to the new one. GUI thread only.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gui/AM_ViewControl.h"

class AM_View_MultiOrder;

// The wave editor side of the strip. The editor tells its strip select (index) when it is
// attached and whenever its selection changes, and requestPreview (index) for every wave it
// changed. Whichever of the two is destroyed first leaves the other without a pointer to it.
class iMultiPointClient {
public:
    static constexpr int32_t kWaves = 16;

    // Detaches from the strip, which forgets the client.
    virtual ~iMultiPointClient();
    // Makes the wave the current one.
    virtual void select(int32_t index) = 0;
    // Takes the wave at from out and inserts it at to; the waves between shift by one.
    virtual void move(int32_t from, int32_t to) = 0;
    virtual void copy(int32_t from, int32_t to) = 0;
    // Replaces the waves strictly between a and b by blends from wave a to wave b.
    virtual void morph(int32_t a, int32_t b) = 0;
    // values.size() equal parts of the wave, the sample of largest magnitude of each (sign kept).
    virtual void preview(int32_t index, std::span<float> values) = 0;
    // Remembers the strip (null: none). Overrides call the base.
    virtual void attach(AM_View_MultiOrder* strip) { strip_ = strip; }
    AM_View_MultiOrder* getAttachedStrip() const { return strip_; }

private:
    AM_View_MultiOrder* strip_ = nullptr;
};

class AM_View_MultiOrder : public AM_ViewControl {
public:
    static constexpr int32_t kItems = iMultiPointClient::kWaves;
    static constexpr int32_t kPreviewPoints = 20;
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kDot = 2, kLine = 3, kText = 4, kSelectBorder = 5, kTweenBorder = 6 };
    enum DragMode : int32_t { kNoDrag = 0, kReorder = 1, kSweep = 2 };
    // The popup's commands: kind 5, the entry in the argument.
    static constexpr int32_t kPopupCommand = 5;
    enum PopupEntry : int32_t { kMorph = 1, kDuplicate = 2, kExchange = 3 };
    // The client's message that selects a wave (the index as the argument).
    static constexpr int32_t kSelectMessage = 45;

    AM_View_MultiOrder(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_MultiOrder() override;

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t, uint32_t) override {}
    void timerTick() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    // The boxes fly out from the middle again and every preview is asked for.
    void setVisible(bool visible, uint32_t layerMask = 0xFFFFFFFFu, bool withChildren = false) override;
    void boundsChanged() override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;

    void layOutBox(int32_t index);
    // Marks the item's preview for a refresh by the timer (one item per tick).
    void requestPreview(int32_t index);
    void select(int32_t index);

    // Attaches the strip to the client (null: none); all previews are asked for again.
    void setClient(iMultiPointClient* client);
    iMultiPointClient* getClient() const { return client_; }
    // The client is going away: forgotten without a call back.
    void clientDestroyed(iMultiPointClient* client);

    int32_t getSelectedIndex() const { return selected_; }
    int32_t getTweenStart() const { return tweenStart_; }
    int32_t getDropIndex() const { return dropIndex_; }
    int32_t getDragMode() const { return dragMode_; }
    int32_t getPendingPreviews() const { return pendingCount_; }
    const AM_Rect& getBox(int32_t index) const { return items_[size_t(std::clamp(index, 0, kItems - 1))].box; }
    float getDisplayedPosition(int32_t index) const { return items_[size_t(std::clamp(index, 0, kItems - 1))].position; }
    float getTargetPosition(int32_t index) const { return items_[size_t(std::clamp(index, 0, kItems - 1))].target; }
    const std::array<float, kPreviewPoints>& getPreview(int32_t index) const { return items_[size_t(std::clamp(index, 0, kItems - 1))].preview; }
    // The box whose horizontal extent holds x (strictly), or -1.
    int32_t boxAt(float x) const;

private:
    struct Item {
        float position = 120.0f / 255.0f;
        float target = 0.0f;
        AM_Rect box{};
        std::array<float, kPreviewPoints> preview{};
        bool pending = false;
    };
    int32_t boxUnder(vec2 point) const;
    void requestBetween(int32_t a, int32_t b);
    void requestAll();
    void resetPositions();
    void finishReorder();
    static AM_ViewControl* controlOf(iMultiPointClient* client);

    std::array<Item, kItems> items_{};
    int32_t selected_ = 0, tweenStart_ = 0, dropIndex_ = 0, dragMode_ = kNoDrag, countdown_ = 0, rightClicked_ = -1, pendingCount_ = 0;
    vec2 pressPoint_{}, lastPoint_{};
    iMultiPointClient* client_ = nullptr;
};
