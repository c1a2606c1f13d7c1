/*
 * Shows the first connected client's tools as a row or column of square cells and passes clicks
 * back to that client. The link is held on both sides, clients_ here and palette_ in the client,
 * and connectClient and the two destructors keep the two in step. layoutItems rebuilds the cells
 * from the client's list and runs at the start of a draw and of a click, so neither works with old
 * item states. Clients come in through the context menu or the layout script, and both routes end
 * in connectClient.
 */
#include "editors/AM_View_Palette.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

const char* const kColours[] = {"Background", "Border", "Highlite", "Text"};
const char* const kGraphics[] = {"PaletteBackground", "PaletteMin", "PaletteMax"};

// Pointers appear in the log lines as the low 32 bits of their address.
uint32_t logId(const void* pointer) { return uint32_t(reinterpret_cast<uintptr_t>(pointer)); }

// Visits a control, its descendants and its following siblings depth first, each parent before its
// children. A null control ends the recursion, so a missing editor root visits nothing.
template <class Visit>
void visitControls(AM_ViewControl* control, Visit&& visit) {
    for (AM_ViewControl* c = control; c != nullptr; c = c->getNextControl()) {
        visit(c);
        visitControls(c->getFirstChildControl(), visit);
    }
}

bool holds(const AM_Rect& r, vec2 p) { return p.x >= r.x && p.x <= r.right() && p.y >= r.y && p.y <= r.bottom(); }

}  // namespace

iPaletteClient::~iPaletteClient() {
    // connectClient clears the slots before it lays out again, so this client, already half
    // destroyed, is not asked for its items.
    if (palette_ != nullptr)
        palette_->connectClient(this, false);
}

AM_View_Palette::AM_View_Palette(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 0, nullptr, 0, nullptr, 4, kColours, 3, kGraphics, false);
    setTypeName("Palette");
}

AM_View_Palette::~AM_View_Palette() {
    // Each client loses its pointer to this palette here; otherwise its own destructor would later
    // call into a destroyed palette.
    for (iPaletteClient*& client : clients_) {
        if (client == nullptr)
            continue;
        AM_STD::log("disConnect!");
        if (client->palette_ == this) {
            AM_STD::log("Palette %X -> NULL", logId(this));
            client->palette_ = nullptr;
        }
        client = nullptr;
    }
}

bool AM_View_Palette::isClientConnected(const iPaletteClient* client) const {
    return client != nullptr && std::find(clients_.begin(), clients_.end(), client) != clients_.end();
}

void AM_View_Palette::connectClient(iPaletteClient* client, bool connect) {
    if (client == nullptr)
        return;
    // Removal comes first even when connecting, so a client never holds two slots. A client that
    // is already connected moves forward if an earlier slot is free, for example from slot 3 to
    // slot 1 when 1 is the first empty one.
    for (iPaletteClient*& slot : clients_) {
        if (slot != client)
            continue;
        AM_STD::log("disConnect!");
        if (client->palette_ == this) {
            AM_STD::log("Palette %X -> NULL", logId(this));
            client->palette_ = nullptr;
        }
        slot = nullptr;
    }
    if (connect) {
        const auto free = std::find(clients_.begin(), clients_.end(), nullptr);
        if (free != clients_.end()) {
            AM_STD::log("inConnect! %X", logId(client));
            // The other palette has to let go before palette_ is set below, because it clears
            // palette_ only while that still names it. With all slots here taken this is not
            // reached, and the client keeps its old palette.
            if (client->palette_ != nullptr && client->palette_ != this) {
                AM_STD::log("disconnecting");
                client->palette_->connectClient(client, false);
            }
            AM_STD::log("Palette %X", logId(this));
            client->palette_ = this;
            *free = client;
        }
    }
    layoutItems();
}

void AM_View_Palette::layoutItems() {
    iPaletteClient* client = clients_[0];
    if (client == nullptr) {
        // Redrawing only when cells vanish keeps an empty palette quiet, as draw calls this too.
        if (!cells_.empty()) {
            cells_.clear();
            invalidate();
        }
        return;
    }
    cells_.clear();
    // The cell side is the palette's width when vertical, else its height: a vertical palette 20
    // wide at y = 0 places cells at 0, 20 and 40. Hidden items take no room and do not count
    // towards kMaximumCells.
    float x = bounds_.x, y = bounds_.y;
    const float w = bounds_.width, h = bounds_.height;
    for (const PaletteItem* item = client->getPaletteItems(); item != nullptr && item->code != 0; ++item) {
        if (item->visible == 0)
            continue;
        if (int32_t(cells_.size()) == kMaximumCells)
            break;
        if (vertical_) {
            cells_.push_back(Cell{*item, AM_Rect{x, y, w, w}});
            y += w;
        } else {
            cells_.push_back(Cell{*item, AM_Rect{x, y, h, h}});
            x += h;
        }
    }
    invalidate();
}

bool AM_View_Palette::mouseDown(vec2 point, uint32_t /*modifiers*/) {
    iPaletteClient* client = clients_[0];
    if (client == nullptr)
        return false;
    layoutItems();
    // The client may lay the cells out again while it handles a click.
    const std::vector<Cell> cells = cells_;
    for (const Cell& cell : cells)
        if (holds(cell.rect, point) && (cell.item.kind == PaletteItem::kToggle || cell.item.kind == PaletteItem::kTool)) {
            // Handling a click may disconnect or replace the client, so it is compared again
            // before each call. The state asked for is the opposite of the one shown.
            if (clients_[0] != client)
                break;
            client->paletteItemChanged(cell.item.code, cell.item.on == 0);
        }
    return true;
}

void AM_View_Palette::mouseWheel(int32_t /*steps*/, uint32_t /*modifiers*/) {}

void AM_View_Palette::draw(AM_Context& context) {
    layoutItems();
    if (const AM_Graphic* graphic = getGraphic(0))
        context.drawGraphic(graphic, bounds_, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        context.strokeRect(AM_Rect{bounds_.x + 0.5f, bounds_.y + 0.5f, bounds_.width - 1.0f, bounds_.height - 1.0f}, 1.0f);
    }
    const AM_Colour* highlite = getColour(kHighlite);
    const AM_Colour* text = getColour(kText);
    for (const Cell& cell : cells_) {
        if (cell.item.on != 0 && highlite != nullptr)
            AM_ControlSupport::fill(context, highlite, cell.rect);
        if (text != nullptr) {
            context.setPaintColour(text);
            context.setFontSize(8.0f);
            // strnlen stops at the array's size, so a text that fills all 32 bytes without a
            // terminating zero is still read within bounds.
            context.drawText(std::string_view(cell.item.text, strnlen(cell.item.text, sizeof(cell.item.text))), cell.rect, 1, 1);
        }
    }
}

// ---- menu

bool AM_View_Palette::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_ViewControl::buildContextMenu(point, false);
        if (!menu.isActive())
            return;
        const int32_t sub = menu.addSubMenu(0, "Palette Clients", this);
        int32_t visited = 0, found = 0;
        AM_ViewMan* viewMan = getViewMan();
        visitControls(viewMan != nullptr ? viewMan->getEditorRoot() : nullptr, [&](AM_ViewControl* control) {
            ++visited;
            auto* client = dynamic_cast<iPaletteClient*>(control);
            if (client == nullptr || (control->getEditFlags() & kDisposing) != 0)
                return;
            ++found;
            if (sub > 0)
                menu.addMenuItem(sub, kClientCommand, control->getName(), control,
                                 AM_MenuFlags::kCheckable | (client->palette_ == this ? AM_MenuFlags::kChecked : 0), nullptr);
        });
        AM_STD::log("Palette_MenuMaker visitied %d controls, found %d Palettes", visited, found);
    });
}

bool AM_View_Palette::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (tag == kContextMenuTag && item.command == kClientCommand) {
        // The entry was added with an AM_ViewControl pointer, so the object is cast back to that
        // type before the cross-cast to iPaletteClient. Choosing an entry toggles: a connected
        // client leaves, another joins.
        if (chosen && item.object != nullptr)
            if (auto* client = dynamic_cast<iPaletteClient*>(static_cast<AM_ViewControl*>(item.object)))
                connectClient(client, !isClientConnected(client));
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

// ---- scripts and properties

int32_t AM_View_Palette::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kYesNo, "Vertical", &vertical_, 0, 1, 1, 1));
    return int32_t(table.size() - first);
}

void AM_View_Palette::writeProperties(AM_LayoutWriter& writer) {
    AM_ViewControl::writeProperties(writer);
    for (int32_t slot = 0; slot < kMaximumClients; ++slot) {
        auto* control = dynamic_cast<AM_ViewControl*>(clients_[size_t(slot)]);
        if (control == nullptr)
            continue;
        AM_STD::log("Name %d %s", slot, control->getName());
        // The slot goes out as id, but readProperty connects to the first free slot instead, so
        // gaps close: clients in slots 0 and 2 come back in 0 and 1 of an empty palette.
        writer.addDeferred("\nPROPERTY control='%s' name='client' id='%d' value='%s'", getName(), slot, control->getName());
    }
}

bool AM_View_Palette::readProperty(const char* name, int32_t id, const char* value) {
    if (name != nullptr && value != nullptr && std::strcmp(name, "client") == 0) {
        AM_ViewMan* viewMan = getViewMan();
        AM_ViewControl* root = viewMan != nullptr ? viewMan->getEditorRoot() : nullptr;
        if (auto* control = root != nullptr ? dynamic_cast<AM_ViewControl*>(root->findByName(value)) : nullptr) {
            // A control that exists but is no client still counts as handled; a name that is not
            // found goes on to the base class.
            if (auto* client = dynamic_cast<iPaletteClient*>(control))
                connectClient(client, true);
            else
                AM_STD::log("NULL -> iPaletteClient* client = dynamic_cast<iPaletteClient*>( inClient );");
            return true;
        }
    }
    return AM_ViewControl::readProperty(name, id, value);
}
