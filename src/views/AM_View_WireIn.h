#pragma once
// The socket of a modulation target (type "Wire In"). It is bound to an integer parameter that
// selects the target's source; while that parameter selects a value whose plug "Wire@" + name
// exists, a cable hangs from the plug (or from the socket it is chained from) to the socket.
// Making, moving, copying and removing cables are ordinary parameter changes with undo entries.
//
// One socket, the wire boss (ports 1 and 2 connected to two text parameters), keeps which
// sockets are chained from which and the cable colours in those texts, so that they travel with
// presets. GUI thread only; the cable image is shared with the cable-image worker.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/AM_ViewControl.h"
#include "views/AM_WireCache.h"

class AM_View_WireIn;
class AM_View_WireOut;
class KeyValueTextMap;
struct AM_PreferenceDefinition;

struct WireRegistryEntry {
    char key[4] = {};
    AM_View_WireIn* socket = nullptr;
};

// Messages the plugs and sockets coordinate with (broadcast to every control).
namespace AM_WireMessage {
inline constexpr int32_t kInitialise = 74;
inline constexpr int32_t kCount = 92;           // integer 99 or 0, record: int32_t counter
inline constexpr int32_t kFindBoss = 93;        // record: AM_View_WireIn* slot
inline constexpr int32_t kRegister = 94;        // integer: registry size, record: the registry
inline constexpr int32_t kMoveCables = 95;      // record: a plug name, or null
inline constexpr int32_t kRechain = 96;         // record: the socket dropped on, or null
inline constexpr int32_t kStyleChanged = 101;
inline constexpr int32_t kStopCableWorker = 199;
}  // namespace AM_WireMessage

class AM_View_WireIn : public AM_ViewControl {
public:
    enum Port : int32_t { kWireParam = 0, kWireSeqText = 1, kWireColourText = 2 };
    enum ColourSlot : int32_t { kRing = 0, kInner = 1, kOuter = 2, kWire = 3 };
    static constexpr int32_t kMaximumPoints = 256;
    // Parameters with more values get no source list in the menu.
    static constexpr int32_t kMaximumSourceMenuValues = 21;
    static constexpr int32_t kMaximumColourEntries = 128;
    static constexpr int32_t kMaximumSequenceLength = 10000;
    // Menu command kinds: the source list, the style entries.
    static constexpr int32_t kSourceCommand = 23;
    static constexpr int32_t kStyleCommand = 5;
    static constexpr int32_t kQuickClickMs = 250;

    AM_View_WireIn(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_WireIn() override;

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    // Escape drops a cable end being dragged.
    bool keyChar(int32_t key, uint32_t modifiers) override;
    // The boss applies texts that arrived and asks for repaints of finished cable images.
    void onTimer() override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
    // The cable colour is state, not skin: it is left out of the written script.
    void writeControl(AM_LayoutWriter& writer) override;
    void drawOverlay(AM_Context& context, const AM_Rect& rect) override;
    void boundsChanged() override;
    // The overlay list changed: raiseCrossingCables.
    void overlayChanged(int32_t overlays, int32_t swaps, bool on, bool repeat) override;
    // On insertion, the first other cable that passes within 20 pixels of this cable's ends is
    // inserted again, so that it is drawn above this one.
    void raiseCrossingCables(bool on, bool repeat);
    // The socket and its cable with the margins.
    AM_Rect copyBounds() const override;
    // The socket and the rows its cable crosses (AM_Wire::cableDirtyRows).
    void invalidate() override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    // "WireUp!" (a plug name) and "WireColor" (a colour index, or none) drive the socket.
    bool readProperty(const char* name, int32_t id, const char* value) override;
    void listPreferences(std::vector<const AM_PreferenceDefinition*>& definitions) override;

    // ---- the boss
    void addSourceMenuItems();
    // Followers of the changed socket follow it; both texts are rewritten and sent.
    void writeWireSequence(AM_View_WireIn* changed);
    void storeWireColour(AM_View_WireIn* socket);
    void notifyBossAboutWireColourRemoval(AM_View_WireIn* socket);
    AM_View_WireIn* findWireByKey(const char* key) const;
    // Rebuilds chains and colours from the texts.
    void reSequenceWires();

    // ---- colours, geometry, images
    void setWireColour(AM_Colour* colour);
    AM_Colour* getWireColour() const { return getColour(kWire); }
    void chooseNextColour();
    // Paints the cable shaded into the context at the weight's width.
    void paintCableShaded(AM_Context& context);
    void requestCableImage();
    // The image job the cable's current look asks for (no points without a source or colour).
    WireCacheJob cableImageJob() const;
    // The newest image request was for the look the cable has now, and its image is made or
    // being made.
    bool isCableImageCurrent() const;
    void updateCableGeometry(bool recompute);
    void invalidateCable();
    int32_t getCablePoints(const vec2*& points) const {
        points = points_;
        return count_;
    }
    void setImageBusy(bool busy) { image_.setImageBusy(busy); }
    bool isImageBusy() const { return image_.isImageBusy(); }
    AM_WireImageSlot& getImageSlot() { return image_; }

    // ---- state
    AM_ViewControl* getSource() const { return source_; }
    AM_View_WireIn* getChainedFrom() const { return chainedFrom_; }
    AM_View_WireIn* getBoss() const { return boss_; }
    const char* getKey() const { return key_; }
    bool isBossManaged() const { return bossManaged_; }
    int32_t getColourIndex() const { return colourIndex_; }
    int32_t getCurrentValue() const { return value_; }
    bool isConnected() const { return value_ != 0 && source_ != nullptr; }
    const std::vector<std::string>& getValueNames() const { return valueNames_; }
    // The boss's texts and colour map (empty on other sockets).
    const std::string& getSequenceText() const;
    const std::string& getColourText() const;
    const KeyValueTextMap* getColourMap() const;
    const std::vector<WireRegistryEntry>& getRegistry() const;

    // Process-wide: a cable interaction is in progress.
    static bool isInteracting();
    // Reads both style preferences from the editor's storage.
    static void readStylePreferences(AM_ViewMan* viewMan);

private:
    struct BossData;
    friend class AM_View_WireOut;

    // Helpers of the socket.
    AM_ViewControl* findSource(int32_t value) const;
    const std::string* valueName(int32_t value) const;
    void applyValue(int32_t value);
    void setValue(int32_t value, bool withUndo);
    void disconnect();
    void initialise();
    void buildRegistry();
    void computeKey(const std::vector<WireRegistryEntry>& registry);
    // Whether chaining follower from `from` would close a loop.
    static bool wouldCycle(const AM_View_WireIn* follower, const AM_View_WireIn* from);
    void registerWith(AM_View_WireIn* boss, std::vector<WireRegistryEntry>& registry, int32_t size);
    void rechain(AM_View_WireIn* sender, AM_View_WireIn* target);
    void moveCables(const char* plugName);
    void setCableColourIndex(int32_t index);
    void wireColor(const char* value);
    void findBoss();
    bool stylesNatural() const;
    void drawFromImage(AM_Context& context);
    void addUndo();
    void chooseStyle(int32_t index);
    // Boss helpers.
    void sequenceTextArrived();
    void colourTextArrived();
    void removeOrphanWires();
    static void removeChainedFrom(KeyValueTextMap& map, const std::string& key);
    bool sendText(int32_t port, const std::string& text);
    AM_View_WireOut* sourcePlug() const;
    vec2 centre() const;

    std::vector<std::string> valueNames_;
    int32_t minimum_ = 0, maximum_ = 0, default_ = 0, value_ = 0;
    AM_ViewControl* source_ = nullptr;
    AM_View_WireIn* chainedFrom_ = nullptr;
    AM_View_WireIn* boss_ = nullptr;
    bool bossManaged_ = false;
    char key_[4] = {};
    bool sourceMissing_ = false;
    vec2 dragStart_{}, dragEnd_{};
    vec2 lastStart_{}, lastEnd_{};
    vec2 points_[kMaximumPoints] = {};
    int32_t count_ = 0;
    bool draggingPluggedEnd_ = false;
    bool mouseIsDown_ = false;
    bool cancelled_ = false;
    uint32_t pressTime_ = 0;
    int32_t colourIndex_ = 0;
    bool colourTaken_ = false;  // the socket has its cable colour
    std::unique_ptr<BossData> bossData_;
    AM_WireImageSlot image_;
    AM_Rect imageBounds_{};
    float imageScale_ = 1.0f;
    WireCacheJob lastImageJob_;  // of the newest request
};
