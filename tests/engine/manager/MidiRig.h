/*
 * Sets up an engine on which tests can map MIDI controllers to knobs and watch what arrives. A
 * test fills the assignment map with records from `assign` and `pageRecord`, sends controllers
 * with `cc`, and then renders through `run` or `events`, because queued events reach the recorder
 * only while a block renders. The map belongs to a preferences object that can outlive one
 * product, so `MidiProduct` empties it both when it is built and when it is destroyed. The data
 * folder is a member of the product and has to stay until pending writes are done.
 */
#pragma once
// The manager rig's product with a module of knobs to assign (ranges 1, 127 and 12, an integer,
// a pitch in semitones, a modulation-source selector), its own data folder, the product's assignment map emptied for each
// test, and a recorder that keeps the channel of every event.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/manager/ManagerRig.h"
#include "engine/messages/AM_PreferencesAudio.h"
#include "engine/params/AM_MidiAssignMap.h"
#include "engine/params/ParaManFixture.h"
#include "foundation/AM_FolderResolver.h"
#include "platform/AM_Settings.h"
#include "support/TempFolder.h"

namespace vexa_midi_test {

namespace fs = std::filesystem;
using vexa_params_test::param;

inline constexpr int32_t kPlugInId = 0x56654D4C;

// The order has to match the parameter list in `createModules`, because a knob's number is used as
// its position in that module.
enum Knob : int32_t { kCut, kWide, kTwelve, kSteps, kTune, kSource, kKnobCount };

// Stores the events it is sent until a test collects them with `taken`.
class ChannelRecorder : public AM_AudioObject {
public:
    struct Seen { int32_t type, channel; float key, value; };
    explicit ChannelRecorder(AM_AudioMan* owner) : AM_AudioObject(owner, "CHR: Channels") {
        // This category puts the recorder among the objects that receive MIDI events.
        addCategoryBits(AM_Kind::kMidiChain);
    }
    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 0; }
    void processEvent(int32_t type, int32_t channel, float key, float value, int32_t) override {
        // Events beyond the 256 reserved places are dropped, so the vector never grows while audio
        // renders.
        if (count < seen.size())
            seen[count++] = {type, channel, key, value};
    }
    // Copies only the filled part and sets the count back to 0. The storage keeps its size, and
    // the next call returns only newer events.
    std::vector<Seen> taken() {
        std::vector<Seen> out(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(count));
        count = 0;
        return out;
    }
    std::vector<Seen> seen = std::vector<Seen>(256);
    size_t count = 0;
};

// The product's data folder "VexaKT.data" in a temporary folder, stored as the user's data path
// while the object lives, so that the assignment file has a Support folder to go to.
class MidiDataFolder {
public:
    MidiDataFolder() {
        // `canonical` resolves symbolic links in the temporary path, which must already exist.
        root_ = fs::canonical(temp_.path()) / "VexaKT.data";
        fs::create_directories(root_ / "Data");
        SSetDataPath(root_, "VexaKT");
    }
    ~MidiDataFolder() {
        // The stored path would otherwise point later products at a folder that is gone.
        fs::remove(AM_Platform::settingsFile(AM_Platform::SettingsScope::CurrentUser, "Software\\OVRA\\VexaKT"));
    }

private:
    vexa_test::TempFolder temp_{"midi"};
    fs::path root_;
};

class MidiProduct : public vexa_manager_test::TestProduct {
public:
    MidiProduct() {
        std::strcpy(processDescription.makerName, "Ovra");
        setPlugInID(kPlugInId);
        engageAt48k();
        // A fallback for when engaging left no preferences object; `map()` dereferences this
        // pointer without a check.
        if (preferences_ == nullptr)
            preferences_ = AM_PreferencesAudio::findOrCreate(getProductNames(), true, false);
        map().removeAllAssigns();
        map().setPages({});
        // A file left by an earlier product would bring its assignments back. Removing one that
        // doesn't exist is no error.
        if (const auto path = assignPath())
            fs::remove(*path);
    }
    ~MidiProduct() override {
        // Pending writes go while the data folder is still there.
        beforeDelete();
        map().removeAllAssigns();
    }

    void createModules() override {
        TestProduct::createModules();
        const uint32_t learnable = AM_ParamFlag::kMidiLearn;
        // Each entry's place in this list is its `Knob` value: "Twelve" is third, so it answers to
        // `kTwelve`, which is 2.
        knobs = new vexa_params_test::ParamsModule(
            this, "KNB: Knobs",
            {param("Cut", AM_ParamType::kContinuous, 0, 1, 0, learnable),
             param("Wide", AM_ParamType::kContinuous, 0, 127, 0, learnable),
             param("Twelve", AM_ParamType::kContinuous, 0, 12, 0, learnable),
             param("Steps", AM_ParamType::kStepped, 0, 7, 0, learnable),
             param("Tune", AM_ParamType::kContinuous, -48, 48, 0, learnable),
             param("Src", AM_ParamType::kStepped, 0, 9, 0, learnable | AM_ParamFlag::kModSourceSelector)});
        addModule(knobs);
        channels = new ChannelRecorder(this);
        addModule(channels);
    }

    MidiAssignMap& map() { return preferences_->getMidiAssignMap(); }
    // Turns a knob's position within its module into the engine-wide parameter index.
    int32_t index(int32_t knob) { return getParameterIndex(knobs->getObjectIndex(), knob); }
    float value(int32_t knob) { return getParameterValue(index(knob)); }
    void setValue(int32_t knob, float v) { paraMan->setParam(index(knob), v, 48000.0f, true); }
    // The fixed parameters lie in one run, so `which` is an offset from the first of them.
    int32_t fixed(int32_t which) { return paraMan->getFirstFixedIndex() + which; }
    void setLearn(int32_t mode, int32_t type) {
        paraMan->setParam(fixed(AM_ParaMan::kMidiL), static_cast<float>(mode), 48000.0f, true);
        paraMan->setParam(fixed(AM_ParaMan::kMidiT), static_cast<float>(type), 48000.0f, true);
    }
    void cc(int32_t channel, int32_t controller, int32_t value) { handleControlChange(channel, controller, value, 0); }
    // Renders n frames: the queued events reach the recorders and the learn clock moves on.
    void run(int32_t frames = 64) {
        std::vector<float> l, r;
        block(frames, l, r);
    }
    // Renders 16 frames first, so that events still queued are included in the result.
    std::vector<ChannelRecorder::Seen> events() {
        run(16);
        return channels->taken();
    }
    // Empty when the product has no place for an assignment file.
    std::optional<fs::path> assignPath() {
        const AM_ProductNames n = getProductNames();
        return getMidiAssignPath(n.maker, n.product, n.folderProduct);
    }

    using AM_AudioMan::midiLearn_;
    // Members are destroyed after the destructor's body has run, which is why `beforeDelete` is
    // called there: the folder still exists at that point.
    MidiDataFolder dataFolder;
    vexa_params_test::ParamsModule* knobs = nullptr;
    ChannelRecorder* channels = nullptr;
};

// The casts keep only the low eight bits, so a channel of 256 would be stored as 0.
inline AM_MidiAssign assign(int channel, int controller, int parameter, int mode, int type, int page = 0,
                            int pageOnly = 0) {
    AM_MidiAssign a;
    a.channel = static_cast<uint8_t>(channel);
    a.controller = static_cast<uint8_t>(controller);
    a.parameterId = parameter;
    a.mode = static_cast<uint8_t>(mode);
    a.type = static_cast<uint8_t>(type);
    a.page = static_cast<uint8_t>(page);
    a.pageOnly = static_cast<uint8_t>(pageOnly);
    return a;
}

inline AM_MidiAssignPage pageRecord(const char* name, int id, int left, int right, int up, int down) {
    AM_MidiAssignPage p;
    // Copies at most one byte less than the field holds, so a long name is cut and never reaches
    // the last byte.
    std::strncpy(p.name, name, sizeof p.name - 1);
    p.id = static_cast<uint8_t>(id);
    p.left = static_cast<uint8_t>(left);
    p.right = static_cast<uint8_t>(right);
    p.up = static_cast<uint8_t>(up);
    p.down = static_cast<uint8_t>(down);
    return p;
}

}  // namespace vexa_midi_test
