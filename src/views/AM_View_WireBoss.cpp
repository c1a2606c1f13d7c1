// The wire boss: the socket that keeps cable chains and colours in two text parameters.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "views/AM_View_WireIn.h"
#include "views/AM_View_WireOut.h"
#include "views/AM_WireBoss.h"
#include "views/AM_WireCache.h"
#include "views/AM_WireGeometry.h"
#include "views/AM_WireState.h"
#include "views/KeyValueTextMap.h"

namespace {

// Digits for 0 to 61: 0-9, then a-z, then A-Z, so 10 is 'a' and 36 is 'A'. The caller must keep d
// below 62.
char keyDigit(uint32_t d) { return d < 10 ? char('0' + d) : d < 36 ? char('a' + (d - 10)) : char('A' + (d - 36)); }

// Writes three base-62 digits, lowest first: 4000 is 32 + 2 * 62 + 1 * 3844 and gives "w21".
// Hashes that differ by a multiple of 238328 share a key. The digits contain neither '>' nor ':',
// which separate keys in the sequence text.
void makeKey(uint32_t h, char (&key)[4]) {
    key[0] = keyDigit(h % 62);
    key[1] = keyDigit((h / 62) % 62);
    key[2] = keyDigit((h / 3844) % 62);
    key[3] = '\0';
}

// Continues from h, so several texts can be chained into one hash: "ab" from 0 gives 97 * 37 + 98
// = 3687. The cast to signed char gives bytes above 127 the same value whether or not the
// platform's char is signed; keys are saved in the texts and must come out the same again.
uint32_t hashText(uint32_t h, std::string_view text) {
    for (const char c : text)
        h = h * 37u + uint32_t(int32_t(static_cast<signed char>(c)));
    return h;
}

// Gives the text getters something to refer to in a socket without boss data; a temporary would
// leave the caller with a dangling reference.
const std::string kEmpty;

}  // namespace

const std::string& AM_View_WireIn::getSequenceText() const { return bossData_ != nullptr ? bossData_->sequence : kEmpty; }
const std::string& AM_View_WireIn::getColourText() const { return bossData_ != nullptr ? bossData_->colourText : kEmpty; }
const KeyValueTextMap* AM_View_WireIn::getColourMap() const { return bossData_ != nullptr ? bossData_->colourMap.get() : nullptr; }

const std::vector<WireRegistryEntry>& AM_View_WireIn::getRegistry() const {
    static const std::vector<WireRegistryEntry> none;
    return bossData_ != nullptr ? bossData_->registry : none;
}

// Walks up the chain from the intended source; meeting the follower means that the new link would
// close a loop. If B is already chained from A, linking A to B is refused. A chain still going
// after 10000 steps counts as a loop too, so a damaged one cannot hang the walk.
bool AM_View_WireIn::wouldCycle(const AM_View_WireIn* follower, const AM_View_WireIn* from) {
    for (int32_t steps = 0; from != nullptr && steps < 10000; from = from->chainedFrom_, ++steps)
        if (from == follower)
            return true;
    return from != nullptr;
}

// ---- registry

void AM_View_WireIn::buildRegistry() {
    // Starts at 1 for this socket itself, which registers through its own receiveMessage below
    // instead of through sendMessage. Needs boss data, which is not checked here.
    int32_t count = 1;
    sendMessage(AM_ViewMessage::kControlMask, AM_WireMessage::kCount, 99, &count);
    // Old entries are wiped and the size is fixed before registration; registerWith fills empty
    // entries and does not grow the list.
    bossData_->registry.assign(size_t(std::max(1, count)), WireRegistryEntry{});
    std::vector<WireRegistryEntry>& registry = bossData_->registry;
    receiveMessage(this, AM_WireMessage::kRegister, int32_t(registry.size()), &registry);
    sendMessage(AM_ViewMessage::kControlMask, AM_WireMessage::kRegister, int32_t(registry.size()), &registry);
}

// Derives the key from the parameter's and the module's names, so the same names lead to the same
// starting hash. A socket without a parameter starts at 0, which is the key "000".
void AM_View_WireIn::computeKey(const std::vector<WireRegistryEntry>& registry) {
    uint32_t h = 0;
    if (const ParamInfo* param = getParamInfo(kWireParam)) {
        h = hashText(h, param->longNameText());
        AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
        // The length is limited to the array size, in case the name fills it without a terminator.
        if (const AM_ModuleEntry* module = vi != nullptr ? vi->getModuleEntry(param->ownerIndex) : nullptr)
            h = hashText(h, std::string_view(module->longName, strnlen(module->longName, sizeof(module->longName))));
    }
    // A taken key moves on to the next hash, so "000" is followed by "100". One attempt more than
    // there are entries is enough, because each entry can block only one key. Which of two
    // colliding sockets gets the first key depends on the order of registration.
    for (size_t attempt = 0; attempt <= registry.size(); ++attempt, ++h) {
        makeKey(h, key_);
        const bool taken = std::any_of(registry.begin(), registry.end(), [&](const WireRegistryEntry& entry) {
            return entry.socket != nullptr && entry.socket != this && std::strcmp(entry.key, key_) == 0;
        });
        if (!taken)
            return;
    }
}

// The boss is remembered even when no entry can be taken, so boss_ alone does not prove that the
// socket is in the registry.
void AM_View_WireIn::registerWith(AM_View_WireIn* boss, std::vector<WireRegistryEntry>& registry, int32_t size) {
    boss_ = boss;
    if (size_t(std::max(0, size)) != registry.size()) {
        AM_STD::log("%s: wire registry of %d entries announced as %d, ignored", getName(), int(registry.size()), int(size));
        return;
    }
    const auto free = std::find_if(registry.begin(), registry.end(), [](const WireRegistryEntry& entry) { return entry.socket == nullptr; });
    if (free == registry.end()) {
        // More sockets answered than were counted: the registry keeps the ones it has room for.
        AM_STD::log("%s: the wire registry is full, not registered", getName());
        return;
    }
    // The key must be chosen before the entry is filled, since it is compared with the entries
    // already there.
    computeKey(registry);
    std::memcpy(free->key, key_, sizeof(key_));
    free->socket = this;
}

AM_View_WireIn* AM_View_WireIn::findWireByKey(const char* key) const {
    if (bossData_ == nullptr || key == nullptr)
        return nullptr;
    for (const WireRegistryEntry& entry : bossData_->registry)
        if (entry.socket != nullptr && std::strcmp(entry.key, key) == 0)
            return entry.socket;
    return nullptr;
}

// ---- texts

bool AM_View_WireIn::sendText(int32_t port, const std::string& text) {
    // The capacity includes the terminator, so 500 holds a text of 499 characters. The text is
    // written whole or not at all. Any port other than kWireSeqText counts as the colour text, and
    // the caller must have boss data.
    const size_t capacity = port == kWireSeqText ? bossData_->sequenceCapacity : bossData_->colourCapacity;
    if (getParamInfo(port) == nullptr)
        return false;
    if (text.size() + 1 > capacity) {
        // A cut text would end inside an item and corrupt the chains or colours.
        AM_STD::log("%s: wire text of %d characters does not fit its parameter of %d, not written", getName(), int(text.size()),
                    int(capacity > 0 ? capacity - 1 : 0));
        return false;
    }
    // The value interface takes a float pointer; for a text port it carries the address of the
    // characters.
    setNormalisedValue(port, reinterpret_cast<const float*>(text.c_str()));
    if (port == kWireSeqText) {
        bossData_->sequence = text;
        sequenceTextArrived();
    } else {
        // The callers serialise this text from the map, so it is not parsed back as in
        // colourTextArrived.
        bossData_->colourText = text;
    }
    return true;
}

void AM_View_WireIn::sequenceTextArrived() {
    if (bossData_->sequence.empty())
        AM_STD::log("empty wire sequence set");
    // During a cable edit the sockets hold the newer state, so the text is not applied over them;
    // only wires left without a source are cleared.
    if (AM_WireState::shared().interacting) {
        removeOrphanWires();
        return;
    }
    // Applied on the next timer tick, so several texts that arrive before it cost one pass.
    bossData_->resequencePending = true;
}

void AM_View_WireIn::colourTextArrived() {
    // An empty text leaves the map as it was.
    if (bossData_->colourText.empty() || bossData_->colourMap == nullptr)
        return;
    const std::vector<WireRegistryEntry>& registry = bossData_->registry;
    // Queued image jobs of the registered sockets are dropped before the map changes.
    AM_WireCache::removeJobs([&](const AM_WireImageSlot* slot) {
        return std::any_of(registry.begin(), registry.end(),
                           [&](const WireRegistryEntry& entry) { return entry.socket != nullptr && &entry.socket->image_ == slot; });
    });
    bossData_->colourMap->parse(bossData_->colourText);
    if (AM_WireState::shared().interacting)
        return;
    bossData_->resequencePending = true;
}

// Tells the sockets chained directly from the changed one to rechain, then rebuilds both texts
// from the registry. With a null socket nobody is told, but the texts are still written.
void AM_View_WireIn::writeWireSequence(AM_View_WireIn* changed) {
    if (bossData_ == nullptr)
        return;
    // A rechained socket may call back into this method for its own followers; the limit ends such
    // nesting.
    if (bossData_->writeDepth > 64) {
        AM_STD::log("%s: wire chains nested too deep", getName());
        return;
    }
    ++bossData_->writeDepth;
    // Loops over a copy, because the message handlers may change the registry.
    for (const WireRegistryEntry& entry : std::vector<WireRegistryEntry>(bossData_->registry))
        if (entry.socket != nullptr && entry.socket != changed && entry.socket->chainedFrom_ == changed && changed != nullptr)
            entry.socket->receiveMessage(changed, AM_WireMessage::kRechain, 0, changed);
    --bossData_->writeDepth;
    if (bossData_->registry.empty() || !bossData_->hasSequence)
        return;
    std::string sequence;
    KeyValueTextMap* map = bossData_->colourMap.get();
    for (const WireRegistryEntry& entry : bossData_->registry) {
        const AM_View_WireIn* s = entry.socket;
        if (s == nullptr || s->chainedFrom_ == nullptr)
            continue;
        // One link is written as follower, '>', source, ':'. Socket "a1b" chained from "c2d" gives
        // "a1b>c2d:". With no links the sequence is empty, and that is sent as well and clears the
        // stored chains.
        sequence += s->key_;
        sequence += '>';
        sequence += s->chainedFrom_->key_;
        sequence += ':';
        if (map != nullptr)
            map->set(s->key_, std::to_string(s->colourIndex_));
    }
    AM_STD::log("%s", sequence.c_str());
    // The colours go first, so they are already stored when sendText acts on the new sequence.
    if (map != nullptr)
        sendText(kWireColourText, map->serialize());
    sendText(kWireSeqText, sequence);
}

void AM_View_WireIn::storeWireColour(AM_View_WireIn* socket) {
    KeyValueTextMap* map = bossData_ != nullptr ? bossData_->colourMap.get() : nullptr;
    if (map == nullptr || socket == nullptr)
        return;
    for (const WireRegistryEntry& entry : bossData_->registry) {
        AM_View_WireIn* q = entry.socket;
        // Only direct followers are recoloured here; sockets further down the chain keep their
        // entries.
        if (q == nullptr || q == socket || q->chainedFrom_ != socket)
            continue;
        map->set(q->key_, std::to_string(socket->colourIndex_));
        q->colourIndex_ = AM_WireState::currentColour();
        q->setWireColour(AM_WireState::cableColour(getViewMan(), q->colourIndex_));
    }
    map->set(socket->key_, std::to_string(socket->colourIndex_));
    sendText(kWireColourText, map->serialize());
}

void AM_View_WireIn::notifyBossAboutWireColourRemoval(AM_View_WireIn* socket) {
    AM_STD::log("AM_View_WireIn::notifyBossAboutWireColourRemoval");
    KeyValueTextMap* map = bossData_ != nullptr ? bossData_->colourMap.get() : nullptr;
    if (map == nullptr || socket == nullptr)
        return;
    // Only this socket's own entry goes; its followers keep theirs.
    map->remove(socket->key_);
    sendText(kWireColourText, map->serialize());
}

// ---- applying the texts

void AM_View_WireIn::reSequenceWires() {
    if (bossData_ == nullptr || !bossData_->hasSequence)
        return;
    const bool natural = AM_Wire::style().weight == AM_Wire::kNatural;
    // A copy, so the passes below do not depend on the registry staying unchanged while sockets
    // are updated.
    const std::vector<WireRegistryEntry> registry = bossData_->registry;
    for (const WireRegistryEntry& entry : registry) {
        AM_View_WireIn* s = entry.socket;
        if (s == nullptr)
            continue;
        if (const KeyValueTextMap* map = getColourMap(); map != nullptr && map->contains(entry.key))
            s->wireColor(map->get(entry.key).c_str());
        s->bossManaged_ = true;
        // All old links are cut before the text is read. Links missing from the text disappear
        // this way, and wouldCycle then sees only links made from this text. The cable is
        // invalidated before and after the change, because its old and its new area both need
        // repainting.
        if (s->chainedFrom_ != nullptr) {
            s->invalidateCable();
            s->chainedFrom_ = nullptr;
            s->updateCableGeometry(true);
            if (natural && bossManaged_)
                s->requestCableImage();
            s->invalidateCable();
        }
    }
    const std::string text = bossData_->sequence;
    if (text.size() > size_t(kMaximumSequenceLength)) {
        AM_STD::log("AM_View_WireIn::reSequenceWires exceeds max length of 10kB");
        return;
    }
    // Keys alternate between follower and source. In "a1b>c2d:" the '>' ends the follower "a1b",
    // and the ':' ends the source "c2d" and makes the link. A last key without its separator is
    // ignored.
    bool followerState = true;
    AM_View_WireIn* follower = nullptr;
    size_t tokenStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '>' && c != ':')
            continue;
        const std::string key = text.substr(tokenStart, i - tokenStart);
        tokenStart = i + 1;
        AM_View_WireIn* found = findWireByKey(key.c_str());
        if (found == nullptr && !key.empty())
            AM_STD::log("wire sequence: no socket with key '%s'", key.substr(0, 8).c_str());
        if (followerState) {
            // Also stores null for an unknown key, which makes the source that follows it be
            // skipped. A link is made only between two different sockets with the same value and
            // only if it closes no loop.
            follower = found;
        } else if (follower != nullptr && found != nullptr && follower != found && follower->value_ == found->value_ &&
                   !wouldCycle(follower, found)) {
            follower->chainedFrom_ = found;
            follower->updateCableGeometry(true);
            follower->invalidateCable();
            if (natural && follower->bossManaged_)
                follower->requestCableImage();
        }
        followerState = c == ':';
    }
    // Sockets without a stored colour get their present index applied again.
    for (const WireRegistryEntry& entry : registry) {
        AM_View_WireIn* s = entry.socket;
        const KeyValueTextMap* map = getColourMap();
        if (s == nullptr || (map != nullptr && map->contains(entry.key)))
            continue;
        const std::string index = std::to_string(s->colourIndex_);
        s->wireColor(index.c_str());
    }
}

// Removes everything downstream of key from a map of follower to source; key itself stays. With a
// from r and b from a, starting at r removes a, then b. The work list replaces recursion, so long
// chains do not use up the stack.
void AM_View_WireIn::removeChainedFrom(KeyValueTextMap& map, const std::string& key) {
    std::vector<std::string> pending{key};
    while (!pending.empty()) {
        const std::string k = pending.back();
        pending.pop_back();
        for (const std::string& candidate : map.keys())
            if (map.contains(candidate) && map.get(candidate) == k) {
                map.remove(candidate);
                pending.push_back(candidate);
            }
    }
}

void AM_View_WireIn::removeOrphanWires() {
    KeyValueTextMap chains(500);
    const std::vector<WireRegistryEntry> registry = bossData_->registry;
    // Collects the links as follower to source. The next loop strips those that lead back to an
    // unchained socket with a source, and what remains hangs on nothing. For b from a and c from
    // b, nothing remains while a has its source; once a has lost it, b and c do.
    for (const WireRegistryEntry& entry : registry)
        if (entry.socket != nullptr && entry.socket->chainedFrom_ != nullptr)
            chains.set(entry.socket->key_, entry.socket->chainedFrom_->key_);
    for (const WireRegistryEntry& entry : registry)
        if (entry.socket != nullptr && entry.socket->source_ != nullptr && entry.socket->chainedFrom_ == nullptr)
            removeChainedFrom(chains, entry.socket->key_);
    if (chains.size() == 0)
        return;
    AM_STD::log("orphan wires:\n");
    for (const std::string& key : chains.keys()) {
        AM_STD::log("will remove orphan wire: %s\n", key.c_str());
        if (AM_View_WireIn* socket = findWireByKey(key.c_str())) {
            // The undo entry is added before the value is cleared.
            socket->addUndo();
            socket->setValue(0, false);
            socket->wireColor(nullptr);
        }
    }
}

// ---- timer

void AM_View_WireIn::onTimer() {
    // Only a socket that holds boss data does this work.
    if (bossData_ == nullptr)
        return;
    if (bossData_->resequencePending) {
        // Cleared before the pass, so a request raised during it is kept for the next tick.
        bossData_->resequencePending = false;
        reSequenceWires();
    }
    AM_ViewMan* viewMan = getViewMan();
    if (AM_Wire::style().weight != AM_Wire::kNatural || viewMan == nullptr)
        return;
    for (const WireRegistryEntry& entry : bossData_->registry) {
        AM_View_WireIn* s = entry.socket;
        // Skips sockets with no source, not managed by the boss, under the mouse button or with
        // fewer than two cable points.
        if (s == nullptr || s->source_ == nullptr || !s->bossManaged_ || s->mouseIsDown_ || s->count_ < 2)
            continue;
        if (!s->isVisible(true) || !s->source_->isVisible(true))
            continue;
        // Repaints cables whose image is finished but has not been drawn yet; once it is drawn,
        // the test fails and the invalidating stops.
        if (s->image_.isValid() && !s->image_.isDrawn() && !s->image_.isImageBusy())
            viewMan->invalidate(AM_Wire::cableBounds(s->points_, s->count_));
    }
}
