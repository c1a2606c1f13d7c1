#pragma once
// "Palette": a strip of square cells that shows the tools of an editor and hands clicks on them
// to it. Editors with tools implement iPaletteClient. A palette takes up to eight clients; the
// first one supplies the cells and receives the clicks. Clients are connected by the layout
// script (property `client`) or the palette's "Palette Clients" menu. GUI thread only.
#include <array>
#include <cstdint>
#include <vector>

#include "gui/AM_ViewControl.h"

class AM_View_Palette;

// One cell's tool; a client's list of them ends with an item whose code is 0.
struct PaletteItem {
    enum Kind : uint32_t { kInert = 0, kToggle = 1, kTool = 2 };
    uint32_t code = 0;  // a character ('L') or a four-character code ('Cut ')
    char text[32] = {};
    char label[32] = {};
    uint8_t visible = 0;
    uint8_t enabled = 0;
    uint8_t on = 0;
    uint8_t spare = 0;
    uint32_t kind = kInert;
    uint32_t reserved = 0;
};
static_assert(sizeof(PaletteItem) == 80);

class iPaletteClient {
public:
    // Leaves the palette it is connected to.
    virtual ~iPaletteClient();
    // The item list, its states refreshed first; ended by an item with code 0.
    virtual const PaletteItem* getPaletteItems() = 0;
    // The user clicked the item; `on` is the state asked for. The client changes its state and
    // then has its palette lay out again.
    virtual void paletteItemChanged(uint32_t code, bool on) = 0;

    AM_View_Palette* getPalette() const { return palette_; }

private:
    friend class AM_View_Palette;
    AM_View_Palette* palette_ = nullptr;
};

class AM_View_Palette : public AM_ViewControl {
public:
    enum ColourSlot : int32_t { kBackground = 0, kBorder, kHighlite, kText };
    static constexpr int32_t kMaximumClients = 8;
    static constexpr int32_t kMaximumCells = 16;
    // The command of the "Palette Clients" entries.
    static constexpr int32_t kClientCommand = 16;

    AM_View_Palette(AM_ViewMan* viewMan, const AM_Rect& bounds);
    // Every connected client is let go.
    ~AM_View_Palette() override;

    // Takes the client out of every slot; with connect, into the first free slot (nothing when
    // all are taken), after it left any other palette.
    virtual void connectClient(iPaletteClient* client, bool connect);
    virtual bool isClientConnected(const iPaletteClient* client) const;
    // The cells of the first client's visible items, at most 16.
    virtual void layoutItems();

    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    struct Cell {
        PaletteItem item;
        AM_Rect rect;
    };
    const std::vector<Cell>& getCells() const { return cells_; }
    const std::array<iPaletteClient*, kMaximumClients>& getClients() const { return clients_; }
    bool isVertical() const { return vertical_; }
    void setVertical(bool on) { vertical_ = on; }

private:
    std::array<iPaletteClient*, kMaximumClients> clients_{};
    std::vector<Cell> cells_;
    bool vertical_ = true;
};
