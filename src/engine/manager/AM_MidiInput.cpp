// The audio manager's MIDI input: raw bytes into events, control changes into controller events,
// MIDI learn with its 14-bit partner detection, and the controller assignments applied to
// parameters. Everything here may run on the audio thread: the map is only ever tried, never
// waited for, nothing is allocated but the rare log lines of a learn, and the assignment file is
// written later on the main thread (writeRequestedMidiAssigns) on the request left here.
#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_MidiLearn.h"
#include "engine/params/AM_MidiEvent.h"
#include "engine/params/AM_ParaMan.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Preferences.h"

namespace {

// Sizes the on-stack list of moved parameters, so that a controller message needs no heap memory
// for it.
constexpr int32_t kMaxNotifications = 64;
constexpr int32_t kMaxSources = 128;
// Time is counted in ticks of 16 frames, so the window stands still while nothing renders. At
// 44100 Hz, 27 ticks (9.8 ms) are still inside it and 28 ticks (10.2 ms) are not.
constexpr float kFourteenBitWindow = 0.01f;  // seconds of rendered audio

// A stateByte of 0 means the parameter takes any source. Otherwise links is a bit set with 32
// sources per word: source 37 is bit 5 of word 1.
bool sourceAllowed(const ParamInfo& info, int32_t source) {
    if (info.stateByte == 0)
        return true;
    // Keeps the word index below within 0 to 3.
    if (source < 0 || source >= 128)
        return false;
    return (static_cast<uint32_t>(info.links[source / 32]) & (1u << (source % 32))) != 0;
}

}  // namespace

// ---- raw bytes ----

int32_t AM_AudioMan::receiveMidiBytes(std::span<const uint8_t> bytes, int32_t time) {
    AM_RawMidiMessage m;
    const int32_t length = readMidiMessage(bytes, m);
    if (length == 0)
        return 0;
    const int32_t channel = m.channel, d1 = m.d1, d2 = m.d2;
    const uint8_t status = m.status;
    switch (status & 0xF0) {
    case 0xB0:
        // Control changes leave the common path because they also drive learning and the
        // assignments, besides producing events.
        handleControlChange(channel, d1, d2, time);
        return length;
    case 0xC0:
        // The wrapper hears of the program change only when setMidiProgram reports success; the
        // message counts as consumed either way.
        if (setMidiProgram(d1, nullptr))
            notifyWrapper(kNotifyProgram, 0);
        return length;
    default: {
        AM_MidiEventList events;
        decodeMidiMessage(bytes, time, AM_MidiControls{}, events);
        for (const AM_MidiEvent& e : events.view())
            processEvent(e.type, e.channel, e.key, e.value, e.time);
        return length;
    }
    }
}

// Splits a byte run into messages, where have counts the bytes collected and need is the full
// length. The bytes 90 3C 40 3E 40 deliver two note-ons, since the second takes its status 90 from
// running. All state is local: neither a partial message nor running status carries over to the
// next call.
int32_t AM_AudioMan::receiveMidiStream(std::span<const uint8_t> bytes, int32_t time) {
    int32_t delivered = 0;
    uint8_t running = 0;  // the status a data byte continues, 0 when none
    std::array<uint8_t, 3> message{};
    int32_t have = 0, need = 0;
    bool inSysEx = false;
    for (const uint8_t b : bytes) {
        if (b >= 0xF8)
            continue;  // real-time bytes may fall anywhere, even inside another message
        if (b >= 0x80) {
            if (have > 0 && have < need)
                AM_STD::log("MIDI stream: message with status 0x%X cut short by 0x%X", message[0], b);
            have = need = 0;
            // Only F0 opens a skipped stretch; any other status byte that reaches this line, F7
            // included, closes it.
            inSysEx = b == 0xF0;
            if (b >= 0xF0) {
                // System exclusive and system common messages end running status; their data
                // bytes are skipped below.
                running = 0;
                continue;
            }
            running = b;
            message[0] = b;
            have = 1;
            need = midiMessageLength(b);
            continue;
        }
        // Data bytes that belong to no channel message are dropped.
        if (inSysEx || running == 0)
            continue;
        // Running status: a data byte arriving after a complete message starts a new one with the
        // same status.
        if (have == 0) {
            message[0] = running;
            have = 1;
            need = midiMessageLength(running);
        }
        message[static_cast<size_t>(have++)] = b;
        if (have == need) {
            if (receiveMidiBytes(std::span<const uint8_t>(message.data(), static_cast<size_t>(need)), time) > 0)
                ++delivered;
            // running is kept, so the next data byte can begin another message.
            have = 0;
        }
    }
    if (have > 0 && have < need)
        AM_STD::log("MIDI stream: message with status 0x%X cut short at the end", message[0]);
    return delivered;
}

// ---- control changes ----

float AM_AudioMan::midiLearnSeconds() {
    if (hostInfo == nullptr)
        return 0.0f;
    // The fallback rate avoids a division by zero before the host has set one.
    const float rate = hostInfo->sampleRate > 0.0f ? hostInfo->sampleRate : 44100.0f;
    // 3000 ticks at 48000 Hz make 48000 frames, or one second. The division is done in double
    // because the tick count keeps growing.
    return static_cast<float>(static_cast<double>(hostInfo->tickCount) * 16.0 / rate);
}

MidiAssignMap* AM_AudioMan::midiAssignMapIfAny() {
    // The map is fetched only if one already exists; callers have to handle null.
    return preferences_ != nullptr && preferences_->hasMidiAssignMap() ? &preferences_->getMidiAssignMap() : nullptr;
}

void AM_AudioMan::handleControlChange(int32_t channel, int32_t controller, int32_t value, int32_t time) {
    // Later steps rely on these ranges: learning narrows channel + 1 and the controller number to
    // single bytes.
    if (channel < 0 || channel > 15 || controller < 0 || controller > 127 || value < 0 || value > 127) {
        AM_STD::log("control change out of range: channel %d, controller %d, value %d", channel, controller, value);
        return;
    }
    AM_MidiControls controls;
    if (paraMan != nullptr) {
        const int32_t fixed = paraMan->getFirstFixedIndex();
        controls.controlA = AM_truncateMidiValue(paraMan->getParamValue(fixed + AM_ParaMan::kCtrlA, false));
        controls.controlB = AM_truncateMidiValue(paraMan->getParamValue(fixed + AM_ParaMan::kCtrlB, false));
    }
    const AM_MidiEventList events = controlChangeEvents(channel, controller, value, time, controls);
    for (const AM_MidiEvent& e : events.view())
        processEvent(e.type, e.channel, e.key, e.value, e.time);
    // Controllers 0, 64 (sustain) and 123 (all notes off) end here once their events are queued,
    // so they can be neither learned nor used by an assignment.
    switch (controller) {
    case 0:
        midiBank.store(value, std::memory_order_relaxed);
        AM_STD::log("MidiBankSelect %d", value);
        return;
    case 64:
    case 123:
        return;
    default:
        break;
    }
    // The order matters. Learning comes first, so the message that teaches a controller also moves
    // its new parameter; the partner check comes before applying, so a detected second half is
    // already treated as the fine one.
    learnController(channel, controller);
    checkFourteenBitPartner(channel, controller);
    applyMidiAssigns(channel, controller, value);
}

void AM_AudioMan::learnController(int32_t channel, int32_t controller) {
    AM_MidiLearnState& s = midiLearn_;
    if (s.midiLearnTargets.count() == 0)
        return;
    MidiAssignMap* map = midiAssignMapIfAny();
    if (map == nullptr) {
        // Nowhere to keep an assignment: the targets are consumed, as with learning switched off.
        std::array<int32_t, AM_MidiLearnTargets::kMaxTargets> targets{};
        s.midiLearnTargets.take(targets);
        AM_STD::logString("Midi Learning: no MIDI assignment map, nothing learned");
        return;
    }
    const MidiAssignMap::MidiUse use(*map);
    if (!use)
        return;  // the editor holds the map for a moment: the next controller message learns
    std::array<int32_t, AM_MidiLearnTargets::kMaxTargets> targets{};
    // The targets are taken only once the map is held. Taken earlier, they would be lost whenever
    // the attempt to get the map failed.
    const int32_t n = s.midiLearnTargets.take(targets);
    const int32_t fixed = paraMan != nullptr ? paraMan->getFirstFixedIndex() : -1;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t target = targets[static_cast<size_t>(i)];
        if (target < 0)
            continue;
        // Set for each valid target, even when the mode or a duplicate means that no entry is
        // added below.
        s.writeRequested.store(true, std::memory_order_release);
        AM_STD::log("Midi Learning %d", target);
        if (paraMan == nullptr)
            continue;
        const int32_t mode = std::clamp(AM_truncateMidiValue(paraMan->getParamValue(fixed + AM_ParaMan::kMidiL, false)), 0,
                                        AM_MidiAssignMode::kFineSelected);
        AM_STD::log("mode %d", mode);
        if (mode == AM_MidiAssignMode::kNone)
            continue;
        const int32_t type = std::clamp(AM_truncateMidiValue(paraMan->getParamValue(fixed + AM_ParaMan::kMidiT, false)), 0,
                                        AM_MidiAssignType::kContinuous14bit);
        int32_t page = getPage();
        // Page 0 means bound to no page. It is also used when the current page does not fit the
        // entry's byte or the map has no pages.
        if (page < 0 || page > 255 || map->pagesLocked().empty())
            page = 0;
        AM_STD::log("ch %d, cc %d, page %d, mode %d, type %d, parameter %d", channel, controller, page, mode, type,
                    target);
        AM_MidiAssign learned{};
        // Stored counting from 1, because 0 in an entry matches every channel: incoming channel 0
        // is kept as 1.
        learned.channel = static_cast<uint8_t>(channel + 1);
        learned.controller = static_cast<uint8_t>(controller);
        learned.parameterId = target;
        learned.mode = static_cast<uint8_t>(mode);
        learned.page = static_cast<uint8_t>(page);
        learned.type = static_cast<uint8_t>(type);
        learned.pageOnly = page != 0 ? 1 : 0;
        // Fetched anew for each target, since an append in the previous round may have changed the
        // entries. Targets learned from the same message are thus compared with each other too.
        const std::span<AM_MidiAssign> entries = map->entriesLocked();
        if (std::any_of(entries.begin(), entries.end(),
                        [&](const AM_MidiAssign& e) { return AM_MidiLearn::sameLearned(e, learned); })) {
            AM_STD::logString("MIDI assign not added because controller is already used");
            continue;
        }
        if (!map->appendLocked(learned)) {
            AM_STD::logString("error: too many midi assigns. cannot set any more!");
            continue;
        }
        // Opens the window in which checkFourteenBitPartner accepts the other half. With several
        // targets in one message, the last one added is the one remembered.
        s.lastLearnTime = midiLearnSeconds();
        AM_STD::logString("updated timestamp for last MIDI learn");
        s.lastLearned = learned;
    }
}

void AM_AudioMan::checkFourteenBitPartner(int32_t channel, int32_t controller) {
    AM_MidiLearnState& s = midiLearn_;
    // A negative time means that no learn is waiting for a partner. The stored channel counts from
    // 1, hence the subtraction.
    if (s.lastLearnTime < 0.0f || AM_MidiLearn::partnerOf(s.lastLearned.controller) != controller ||
        channel != s.lastLearned.channel - 1)
        return;
    AM_STD::logString("checking for 14 bit midi cc!");
    const float elapsed = midiLearnSeconds() - s.lastLearnTime;
    if (elapsed > kFourteenBitWindow) {
        AM_STD::log("stop waiting for 14 bit cc. time passed since last learn %fs", static_cast<double>(elapsed));
        // Ends the wait, so later messages from the partner controller return at the first test.
        s.lastLearnTime = -1.0f;
        return;
    }
    MidiAssignMap* map = midiAssignMapIfAny();
    if (map == nullptr) {
        s.lastLearnTime = -1.0f;
        return;
    }
    const MidiAssignMap::MidiUse use(*map);
    if (!use)
        return;  // the partner's next message, still inside the window, tries again
    AM_STD::logString("14 bit midi cc detected!");
    // The pair is kept under its coarse (lower) controller, whichever half was learned first:
    // the lookup takes the other half as the fine one.
    const int32_t coarse = std::min<int32_t>(s.lastLearned.controller, controller);
    // Entries are matched against lastLearned as it was stored, so it may be updated only after
    // this loop. If 39 was learned and 7 follows, coarse is 7 and the entry moves from 39 to 7.
    for (AM_MidiAssign& e : map->entriesLocked()) {
        if (!AM_MidiLearn::sameLearned(e, s.lastLearned))
            continue;
        e.type = static_cast<uint8_t>(AM_MidiAssignType::kContinuous14bit);
        e.controller = static_cast<uint8_t>(coarse);
    }
    s.lastLearned.type = static_cast<uint8_t>(AM_MidiAssignType::kContinuous14bit);
    s.lastLearned.controller = static_cast<uint8_t>(coarse);
    s.lastLearnTime = -1.0f;
    s.writeRequested.store(true, std::memory_order_release);
}

void AM_AudioMan::applyMidiAssigns(int32_t channel, int32_t controller, int32_t value) {
    MidiAssignMap* map = midiAssignMapIfAny();
    if (map == nullptr)
        return;
    AM_MidiLearnState& s = midiLearn_;
    // Moved parameters are gathered here while the map is held and reported after it is released.
    std::array<int32_t, kMaxNotifications> changed{};
    int32_t changedCount = 0;
    const int32_t pageBefore = getPage();
    // A working copy: a page chosen by one entry already counts for the entries after it, while
    // setPage runs at most once, at the end.
    int32_t currentPage = pageBefore;
    {
        const MidiAssignMap::MidiUse use(*map);
        if (!use)
            return;  // the editor is changing the map this instant; this one message passes by
        const std::span<const AM_MidiAssignPage> pages = map->pagesLocked();
        for (AM_MidiAssign& a : map->entriesLocked()) {
            const bool fourteenBit = a.type == AM_MidiAssignType::kContinuous14bit;
            // A 14-bit entry answers to both halves: one stored under controller 7 also takes 39,
            // because 39 - 32 is 7.
            if (a.controller != controller && !(fourteenBit && a.controller == controller - 32))
                continue;
            if (a.channel != channel + 1 && a.channel != 0)
                continue;
            if (a.page != 0) {
                // An entry with pageOnly works only while its page is current. Without it, the
                // entry switches to its page and then acts.
                if (a.pageOnly != 0) {
                    if (currentPage != a.page) {
                        // Wanted and current page are packed into one number, for example 2 and 1
                        // into 131073, so the line is logged again only when the pair changes and
                        // not for every message.
                        if (s.lastPageNote != (a.page << 16 | (currentPage & 0xFFFF))) {
                            s.lastPageNote = a.page << 16 | (currentPage & 0xFFFF);
                            AM_STD::log("if page %d selected - it is %d", a.page, currentPage);
                        }
                        continue;
                    }
                } else {
                    currentPage = a.page;
                }
            }

            int32_t mode = a.mode;
            int32_t parameter = a.parameterId;
            // The fine half overrides the entry's own mode, so that it refines the value set by
            // the coarse half.
            if (fourteenBit && controller >= 32 && controller < 64) {
                mode = AM_MidiAssignMode::kFine;
                s.lastMidiParameter = parameter;
            } else if (mode == AM_MidiAssignMode::kSelected || mode == AM_MidiAssignMode::kFineSelected) {
                // The selected modes act on the parameter remembered from an earlier assignment; 0
                // counts as none remembered.
                if (s.lastMidiParameter == 0)
                    continue;
                parameter = s.lastMidiParameter;
                const ParamInfo* selected = getParamInfo(parameter, false);
                // A stepped parameter is moved in whole steps even by the fine mode.
                mode = mode == AM_MidiAssignMode::kSelected || (selected != nullptr && selected->kind() == AM_ParamType::kStepped)
                           ? AM_MidiAssignMode::kInteger
                           : AM_MidiAssignMode::kFine;
            } else {
                s.lastMidiParameter = parameter;
            }

            if (mode >= AM_MidiAssignMode::kPageLeft && mode <= AM_MidiAssignMode::kPageDown) {
                // A button that sends 127 when pressed and 0 when released therefore turns the
                // page once, not twice.
                if (value == 0)
                    continue;
                const auto record = std::find_if(pages.begin(), pages.end(),
                                                 [&](const AM_MidiAssignPage& p) { return p.id == currentPage; });
                int32_t next = 0;
                if (record != pages.end()) {
                    switch (mode) {
                    case AM_MidiAssignMode::kPageLeft:
                        next = record->left;
                        AM_STD::log("we are at page '%s' going LEFT to %d", record->name, next);
                        break;
                    case AM_MidiAssignMode::kPageRight:
                        next = record->right;
                        AM_STD::log("we are at page '%s' going RIGHT to %d", record->name, next);
                        break;
                    case AM_MidiAssignMode::kPageUp: next = record->up; break;
                    default: next = record->down; break;
                    }
                }
                // An unknown page, or one without a neighbour in that direction, leads to page 1.
                currentPage = next != 0 ? next : 1;
                continue;
            }
            // Modes outside this range do not set a value, and a negative index names no
            // parameter.
            if (mode < AM_MidiAssignMode::kNormal || mode > AM_MidiAssignMode::kSemitone || parameter < 0)
                continue;
            const ParamInfo* info = getParamInfo(parameter, false);
            if (info == nullptr)
                continue;
            const float minimum = info->minValue, maximum = info->maxValue;
            const float cur = getParameterValue(parameter);
            float v = AM_MidiLearn::moveValue(mode, a.type, value, cur, minimum, maximum, a.stepRemainder);
            // A selector of modulation sources may permit only some of the menu's entries. The
            // permitted ones are gathered in menu order and the pick is made among them, since the
            // plain value could name a source the parameter excludes.
            if ((info->flags & AM_ParamFlag::kModSourceSelector) != 0) {
                if (const AM_ValueList* list = AM_ValueList::find("ModulationMenu", processDescription.folderName)) {
                    std::array<int32_t, kMaxSources> allowed{};
                    int32_t n = 0;
                    for (const AM_ValueList::Entry& e : list->entries())
                        if (e.value >= 0 && n < kMaxSources && sourceAllowed(*info, e.value))
                            allowed[static_cast<size_t>(n++)] = e.value;
                    v = AM_MidiLearn::pickSource(allowed.data(), n, v, maximum);
                }
            }
            // An unchanged value is neither set nor reported, so a controller repeating itself
            // causes no notifications.
            if (v == cur)
                continue;
            setParameterValue(parameter, v, 0);
            // From the 65th change on, parameters are still set but no longer reported to the
            // wrapper.
            if (changedCount < kMaxNotifications) {
                changed[static_cast<size_t>(changedCount++)] = parameter;
            } else if (!s.overflowLogged) {
                s.overflowLogged = true;
                AM_STD::log("WARNING: one controller message moved more than %d parameters; the wrapper hears of the first %d",
                            kMaxNotifications, kMaxNotifications);
            }
        }
    }
    // The wrapper and setPage may call back into the engine: never with the map held.
    if (currentPage != pageBefore)
        setPage(currentPage);
    // Reports follow the order of the changes; a parameter moved by two entries is reported twice.
    for (int32_t i = 0; i < changedCount; ++i) {
        if (notifyHook != nullptr)
            callHookDirectly(kNotifyParameter, changed[static_cast<size_t>(i)]);
        else if (!s.missingHookLogged.exchange(true))
            AM_STD::logString("No Host-Callback!");
    }
}

// ---- learn list and writing ----

void AM_AudioMan::cancelMidiLearn() { midiLearn_.midiLearnTargets.clear(); }

bool AM_AudioMan::writeRequestedMidiAssigns() {
    // The request is cleared before the write. A learn that arrives during the write sets it
    // again, and the next call writes once more.
    if (!midiLearn_.writeRequested.exchange(false, std::memory_order_acq_rel))
        return false;
    writeMidiBankCache();
    return true;
}
