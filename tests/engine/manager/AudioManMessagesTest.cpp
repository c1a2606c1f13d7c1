// The audio manager's option table, audio preferences, editor page and messages: tree messages
// and the InterCom subjects the editor sends to "AudioMan", delivered the way the editor does it
// (by setting the message channel's complex parameter).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ProviderRig.h"
#include "engine/manager/AM_InstanceRecs.h"
#include "engine/messages/AM_InterComObject.h"
#include "engine/params/AM_MidiAssignMap.h"
#include "foundation/AM_ObjectHost.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

using namespace vexa_provider_test;

namespace {

// Drives an engaged product from outside, as a host and an editor would, and checks what comes
// back. Input goes in as option and preference calls, as tree messages, or as text written into
// the InterCom message parameter. Results are read from the host info record, the option table,
// the captured log, the replies polled from the InterCom and the calls a registered hook has
// stored. Latency changes reach that hook at the next timer tick, so those tests tick and clear
// the stored calls before they act, and tick again before they look. Audio preferences outlive a
// product, which is why teardown restores them.
constexpr int32_t kId = 0x4D534754;  // "MSGT"

struct HookLog {
    struct Call { int32_t code, value; };
    std::vector<Call> calls;
    // A plain static function, since the callback carries its context as an integer: user is the
    // address of the HookLog that was registered with it.
    static int32_t hook(int32_t code, int32_t value, intptr_t user) {
        reinterpret_cast<HookLog*>(user)->calls.push_back({code, value});
        return 0;
    }
};

// An engaged product with an instance record (so with audio preferences) and a hook.
struct MessagesProduct : ProviderProduct {
    MessagesProduct() {
        setPlugInID(kId);
        engage();
        // Registered after engage(), so calls made while engaging are not recorded. The address of
        // hooks is handed over as an integer, so the product must stay where it was built.
        setNotifyCallback(&HookLog::hook, reinterpret_cast<intptr_t>(&hooks));
    }
    ~MessagesProduct() override {
        // The preference object outlives the test: leave it as the next test expects it.
        if (AM_PreferencesAudio* p = getPreferencesAudio()) {
            p->installValue("BaseLatencyBuffer16", "YES");
            p->installValue("SmoothMidiCtrls", "LIGHT");
        }
    }
    // What the editor does: sets the channel's message parameter.
    void fromEditor(const std::string& subject, const std::string& body, const std::string& to = "AudioMan") {
        // The InterCom text is receiver, subject and body, each behind its own two-character mark.
        // Subject COM_SET_AUDIO_PREF with body BaseLatencyBuffer16:NO becomes
        // \@AudioMan\#COM_SET_AUDIO_PREF\+BaseLatencyBuffer16:NO.
        const std::string text = "\\@" + to + "\\#" + subject + "\\+" + body;
        const int32_t index = findParameterIndex(getInterCom()->getObjectIndex(), AM_InterComObject::kParamMessageIn);
        // A fatal assertion leaves only this helper, so the calling test goes on and fails at its
        // own checks.
        ASSERT_GE(index, 0);
        // The size passed counts the terminating null.
        setParameterValueComplex(index, text.c_str(), static_cast<int32_t>(text.size()) + 1);
    }
    // Polling takes the waiting messages out, so a second call returns just what was stored since
    // the first. Tests call it once up front to drop earlier messages.
    std::vector<std::string> toEditor() {
        std::vector<std::string> messages;
        getInterCom()->pollMessages([&](const char* text) { messages.emplace_back(text); });
        return messages;
    }
    HookLog hooks;
};

// Records the messages every other engine object hears.
struct Listener : AM_Object {
    Listener() : AM_Object(AM_Kind::kAudioObject) {}
    const char* getName() const override { return "Listener"; }
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override {
        // Just these two messages are kept, so other traffic in the tree does not disturb the
        // counts. The out pointer is read as text for 197 alone; for 90 the stored text stays
        // empty.
        if (message == 90 || message == 197)
            heard.push_back({message, message == 197 && out != nullptr ? static_cast<const char*>(out) : ""});
        // Passed on to the base class so that recording does not replace the normal handling.
        AM_Object::receiveMessage(sender, message, argument, out);
    }
    struct Heard { int32_t message; std::string text; };
    std::vector<Heard> heard;
};

}  // namespace

// The records and the preference objects are process-wide: each test leaves none behind.
class RecordsReleased : public testing::Test {
protected:
    // Runs after the test body, when its local product is already destroyed. That order matters,
    // because the product's destructor still writes to the preferences.
    void TearDown() override { AM_InstanceRecs::unloadAll(); }
};
class AudioManOptions : public RecordsReleased {};
class AudioManPreferences : public RecordsReleased {};
class AudioManInterCom : public RecordsReleased {};
class AudioManMessages : public RecordsReleased {};
class AudioManPage : public RecordsReleased {};

TEST_F(AudioManOptions, TheTableKeepsSixOptionsAndActsOnTwo) {
    MessagesProduct p;
    // Option 1: the reported latency gains or loses the FIFO's 16 frames.
    EXPECT_EQ(p.setLatency(0), 16);
    // Delivers the notification still pending from setLatency, so that after the clear the single
    // call counted below can come only from the option.
    p.timerTick();
    p.hooks.calls.clear();
    // The process description changes at once, but the hook hears of it only at the next tick.
    p.setOption(1, 0);
    EXPECT_EQ(p.getProcessDescription()->latency, 0);
    p.timerTick();
    ASSERT_EQ(p.hooks.calls.size(), 1u);
    EXPECT_EQ(p.hooks.calls[0].code, AM_AudioMan::kNotifyLatency);
    EXPECT_EQ(p.hooks.calls[0].value, 0);

    // Option 4: the controller smoothing reaches the per-block record.
    EXPECT_EQ(p.getHostInfo()->midiSmoothing, 2);
    p.setOption(4, 1);
    EXPECT_EQ(p.getHostInfo()->midiSmoothing, 1);

    // These options simply store what they are given: 0 holds 40, 3 holds 43 and 5 holds 45.
    for (int32_t option : {0, 3, 5}) {
        p.setOption(option, 40 + option);
        EXPECT_EQ(p.getOption(option), 40 + option);
    }
    // Valid indices are 0 to 5. A write on either side of that range is dropped, and reading there
    // gives 0.
    p.setOption(6, 1);
    p.setOption(-1, 1);
    EXPECT_EQ(p.getOption(6), 0);
    EXPECT_EQ(p.getOption(-1), 0);
}

TEST_F(AudioManOptions, OptionTwoListsThePublishedParameters) {
    vexa_test::LogCapture logged;
    MessagesProduct p;
    // Drops what building and engaging the product logged, leaving just the listing that the
    // option write itself prints.
    logged.clear();
    p.setOption(2, 1);
    const std::string out = logged.text();
    // The index is looked up rather than written out, so the expected line stays right when the
    // order of published parameters changes.
    const int32_t tune = p.getPublishedIndex(p.osc(kTune));
    const std::string line = std::to_string(tune) + ": OSC:Tune:\"Tune\"\t\t//OSC: Oscillator->Tune\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find("WRONG!"), std::string::npos);
}

TEST_F(AudioManPreferences, SettingAPreferenceReachesTheOptionTable) {
    MessagesProduct p;
    ASSERT_NE(p.getPreferencesAudio(), nullptr);
    ASSERT_NE(p.findAudioPreference("SmoothMidiCtrls"), nullptr);
    EXPECT_EQ(p.findAudioPreference("SmoothMidiCtrls")->getName(), "LIGHT");

    // One call has to change three places together: the option table, the per-block record and the
    // selected value of the preference.
    EXPECT_TRUE(p.setPreference("SmoothMidiCtrls", "OFF"));
    EXPECT_EQ(p.getOption(4), 0);
    EXPECT_EQ(p.getHostInfo()->midiSmoothing, 0);
    EXPECT_EQ(p.findAudioPreference("SmoothMidiCtrls")->getName(), "OFF");

    vexa_test::LogCapture log;
    EXPECT_FALSE(p.setPreference("SmoothMidiCtrls", "smooth"));
    EXPECT_TRUE(log.contains("AM_AudioMan::setPreference called but didn't find matching preference value for \"smooth\""));
    // The name was found and just the value is unknown, so the complaint about the name must not
    // appear. An unknown name, tested below, logs both lines.
    EXPECT_FALSE(log.has("didn't find matching preference for"));
    EXPECT_EQ(p.getOption(4), 0) << "nothing changes";
    log.clear();
    EXPECT_FALSE(p.setPreference("Nonsense", "ON"));
    EXPECT_TRUE(log.contains("AM_AudioMan::setPreference called but didn't find matching preference value for \"ON\""));
    EXPECT_TRUE(log.contains("AM_AudioMan setPreference called but didn't find matching preference for \"Nonsense\""));
}

TEST_F(AudioManInterCom, SetAudioPrefSwitchesTheBaseLatency) {
    MessagesProduct p;
    p.setLatency(0);
    p.timerTick();
    p.hooks.calls.clear();
    p.fromEditor("COM_SET_AUDIO_PREF", "BaseLatencyBuffer16:NO");
    // The body is split at the colon into name and value, and NO becomes 0 in option 1.
    EXPECT_EQ(p.getOption(1), 0);
    EXPECT_EQ(p.findAudioPreference("BaseLatencyBuffer16")->getName(), "NO");
    p.timerTick();
    ASSERT_EQ(p.hooks.calls.size(), 1u);
    EXPECT_EQ(p.hooks.calls[0].code, AM_AudioMan::kNotifyLatency);
    EXPECT_EQ(p.hooks.calls[0].value, 0) << "the latency without the 16 frames";

    vexa_test::LogCapture log;
    p.fromEditor("COM_SET_AUDIO_PREF", "BaseLatencyBuffer16=YES");
    EXPECT_TRUE(log.contains("error: AM_PreferencesAudio::decodeIntercomMessage no delimiter ':' found"));
    EXPECT_EQ(p.getOption(1), 0) << "a body without a colon changes nothing";
}

TEST_F(AudioManInterCom, RequestAudioPrefIsAnswered) {
    MessagesProduct p;
    p.toEditor();
    p.fromEditor("COM_REQUEST_AUDIO_PREF", "SmoothMidiCtrls");
    const std::vector<std::string> replies = p.toEditor();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(replies[0].find("ViewMan"), std::string::npos);
    EXPECT_NE(replies[0].find("COM_AUDIO_PREF_STATE_REPORT"), std::string::npos);
    EXPECT_NE(replies[0].find("SmoothMidiCtrls:LIGHT"), std::string::npos);

    vexa_test::LogCapture log;
    p.fromEditor("COM_REQUEST_AUDIO_PREF", "Nonsense");
    EXPECT_TRUE(log.contains("AM_AudioMan received INTERCOM_MESSAGE_REQUEST_AUDIO_PREF but didn't find matching "
                             "preference for message: Nonsense"));
    // An unknown name gets a log line but no reply, so an editor must not wait for one.
    EXPECT_TRUE(p.toEditor().empty());
}

TEST_F(AudioManInterCom, AnswersAndTheRendersMessagesArriveTogetherAndWhole) {
    // The editor's answers and the audio thread's messages are stored at the same time by two
    // threads: every one of them arrives, each producer's in order.
    MessagesProduct p;
    p.toEditor();
    constexpr int kEach = 25;
    std::thread audio([&p] {
        // Marks this thread as the audio thread for as long as the object lives, so the messages
        // below are sent the way the render sends them.
        AM_STD::RealTimeThread rt;
        for (int i = 0; i < kEach; ++i) {
            p.messageToInterCom("ViewMan", "COM_LATENCY_EMERGENCY", std::to_string(i).c_str());
            // One message a block, as the render sends them.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    for (int i = 0; i < kEach; ++i)
        p.fromEditor("COM_REQUEST_AUDIO_PREF", "SmoothMidiCtrls");
    // Joined before polling, so that all 50 messages are stored and a single poll must return
    // them.
    audio.join();
    // next is both the count of audio messages and the number the following one must carry, so a
    // lost, repeated or swapped message shows up at once.
    int answers = 0, next = 0;
    for (const std::string& m : p.toEditor()) {
        if (m.find("COM_AUDIO_PREF_STATE_REPORT") != std::string::npos && m.find("SmoothMidiCtrls:LIGHT") != std::string::npos) {
            ++answers;
        } else if (m.find("COM_LATENCY_EMERGENCY") != std::string::npos) {
            // The body is whatever follows the last plus sign. It is a bare number here, so it
            // cannot contain a plus itself.
            EXPECT_EQ(m.substr(m.rfind('+') + 1), std::to_string(next)) << m;
            ++next;
        } else {
            ADD_FAILURE() << "unexpected " << m;
        }
    }
    EXPECT_EQ(answers, kEach);
    EXPECT_EQ(next, kEach);
}

TEST_F(AudioManInterCom, InitStateReachesTheProductAndTheTree) {
    MessagesProduct p;
    Listener listener;
    // Joins the product's tree through its host; without this the listener would hear nothing.
    listener.setHost(p.getOwnHost());
    p.fromEditor("SET_PLUGIN_INIT_STATE", "Jane Doe");
    EXPECT_EQ(p.authors, (std::vector<std::string>{"Jane Doe"})) << "once, through tree message 197";
    ASSERT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(listener.heard[0].message, 197);
    EXPECT_EQ(listener.heard[0].text, "Jane Doe");

    p.fromEditor("PRESET_CHANGED_VIA_GUI", "");
    ASSERT_EQ(listener.heard.size(), 2u);
    EXPECT_EQ(listener.heard[1].message, 90);

    // Other subjects are ignored; subjects are compared exactly.
    p.fromEditor("set_plugin_init_state", "X");
    p.fromEditor("SOMETHING_ELSE", "X");
    EXPECT_EQ(p.authors.size(), 1u);
    EXPECT_EQ(listener.heard.size(), 2u);
    // Leaves the tree before the listener is destroyed, which happens ahead of the product because
    // it was declared later.
    listener.setHost(nullptr);
}

TEST_F(AudioManInterCom, ViewInitializedAsksOnlyForAMissingDataFolder) {
    MessagesProduct p;
    // The test's home has no data folder.
    p.fromEditor("COM_VIEW_INITIALIZED", "");
    EXPECT_EQ(p.dialogs, 1);

    vexa_test::TempFolder temp;
    const std::filesystem::path data = std::filesystem::canonical(temp.path()) / "ProviderTest.data";
    // Creates the data folder and the Data folder inside it in one call; both must exist for the
    // dialog to stay away.
    std::filesystem::create_directories(data / "Data");
    ASSERT_TRUE(SSetDataPath(data, "ProviderTest"));
    p.fromEditor("COM_VIEW_INITIALIZED", "");
    EXPECT_EQ(p.dialogs, 1) << "both folders are found";
    // Removes the current user's settings file for this product, since the first half of this test
    // relies on no data folder being known.
    std::filesystem::remove(
        AM_Platform::settingsFile(AM_Platform::SettingsScope::CurrentUser, "Software\\OVRA\\ProviderTest"));
}

TEST_F(AudioManMessages, TreeMessagesOfTheManager) {
    MessagesProduct p;
    AM_HostInfo* h = p.getHostInfo();

    // 82: the voice circuit re-anchors the swing clock.
    h->currentQuarter = 7.5;
    h->swingStep = 3.0;
    h->swingAnchor = 0.0;
    h->swingAnchorSet = 0;
    // The flag decides: with swingAnchorSet at 0 the message leaves the anchor at 0. With it at 1
    // the anchor takes the current quarter, 7.5, and the step goes from 3 back to 0.
    p.receiveMessage(nullptr, 82, 0, nullptr);
    EXPECT_EQ(h->swingAnchor, 0.0) << "no anchor while none is set";
    h->swingAnchorSet = 1;
    p.receiveMessage(nullptr, 82, 0, nullptr);
    EXPECT_EQ(h->swingAnchor, 7.5);
    EXPECT_EQ(h->swingStep, 0.0);

    // 191: the assignment map changed.
    p.hooks.calls.clear();
    p.receiveMessage(nullptr, 191, 0, nullptr);
    ASSERT_EQ(p.hooks.calls.size(), 1u);
    EXPECT_EQ(p.hooks.calls[0].code, AM_AudioMan::kNotifyMidiAssign);

    // 33: the manager answers the asking object.
    struct Asker : AM_Object {
        Asker() : AM_Object(AM_Kind::kAudioObject) {}
        const char* getName() const override { return "Asker"; }
        void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void*) override {
            from = sender, got = message, arg = argument;
        }
        AM_Object* from = nullptr;
        int32_t got = 0, arg = 0;
    } asker;
    // The argument names the message wanted in return: asking 33 with argument 44 brings back
    // message 44 with argument 33, sent by the manager.
    p.receiveMessage(&asker, 33, 44, nullptr);
    EXPECT_EQ(asker.from, &p);
    EXPECT_EQ(asker.got, 44);
    EXPECT_EQ(asker.arg, 33);

    // 32, 55 and 65 reach the hook; 197 the product.
    for (int32_t message : {32, 55, 65})
        p.receiveMessage(nullptr, message, 0, nullptr);
    EXPECT_EQ(p.hooked, (std::vector<int32_t>{32, 55, 65}));
    // Without a text the product is still told, and receives the placeholder (null) instead of a
    // null pointer.
    p.receiveMessage(nullptr, 197, 0, nullptr);
    EXPECT_EQ(p.authors, (std::vector<std::string>{"(null)"}));
}

TEST_F(AudioManPage, ANewPageSetsPageAndTellsTheWrapper) {
    MessagesProduct p;
    // The page is one of the fixed parameters, whose published indices begin at
    // getFirstFixedIndex(), so kPAGE is an offset from there.
    const int32_t pageParameter = p.getParaMan()->getFirstFixedIndex() + AM_ParaMan::kPAGE;
    p.setPage(3);
    EXPECT_EQ(p.getPage(), 3);
    EXPECT_EQ(p.getParameterValue(pageParameter, false), 3.0f);
    // Both calls arrive inside setPage, without a tick, and in this order: first the changed
    // parameter by its index, then the page by its number.
    ASSERT_EQ(p.hooks.calls.size(), 2u);
    EXPECT_EQ(p.hooks.calls[0].code, AM_AudioMan::kNotifyParameter);
    EXPECT_EQ(p.hooks.calls[0].value, pageParameter);
    EXPECT_EQ(p.hooks.calls[1].code, AM_AudioMan::kNotifyPage);
    EXPECT_EQ(p.hooks.calls[1].value, 3);
    p.hooks.calls.clear();
    p.setPage(3);
    EXPECT_TRUE(p.hooks.calls.empty()) << "the current page sends nothing";
}

TEST_F(AudioManPage, MidiAssignPagesByNumber) {
    MessagesProduct p;
    AM_MidiAssignPage page;
    std::strcpy(page.name, "Filter");
    page.id = 4;
    p.getPreferencesAudio()->getMidiAssignMap().setPages(std::span<const AM_MidiAssignPage>(&page, 1));
    // The lookup goes by the page's id, not its position: the only page sits at position 0 and is
    // found as 4.
    const std::optional<AM_MidiAssignPage> found = p.findMidiAssignPage(4);
    ASSERT_TRUE(found.has_value());
    EXPECT_STREQ(found->name, "Filter");
    vexa_test::LogCapture log;
    EXPECT_FALSE(p.findMidiAssignPage(5).has_value());
    EXPECT_TRUE(log.contains("can't find page 5"));
    // The map belongs to the preference object, which outlives the product, so the page is taken
    // out again.
    p.getPreferencesAudio()->getMidiAssignMap().setPages({});
}
