/*
 * Checks a product's audio preferences: which options it installs, how a file or a message changes
 * them, how edits of the MIDI assignment map are saved and announced, and how one object is shared
 * per product. Options arrive as key:value text and must match a value name exactly; the sink then
 * receives numbers and the channel carries the replies. The fixture points the library path at a
 * temporary folder before a test builds its preferences, so files are looked up there. The table
 * test works on state shared by the whole process and therefore clears it first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/manager/AM_InstanceRecs.h"
#include "engine/messages/AM_InterComObject.h"
#include "engine/messages/AM_PreferencesAudio.h"
#include "engine/params/AM_MidiAssignMap.h"
#include "engine/params/ParameterProviderDouble.h"
#include "foundation/AM_Log.h"
#include "platform/AM_Library.h"
#include "support/TempFolder.h"
#include "support/LogCapture.h"

namespace fs = std::filesystem;

namespace {

// These names are part of the file names the tests spell out, com.OVRA.VexaKT.Preferences.txt and
// com.OVRA.VexaKT.midiassign.txt, so both must change together.
const AM_ProductNames kNames{"OVRA", "VexaKT", "VexaKT"};

using vexa_test::LogCapture;

// Keeps option number and value of each call in order, so {4, 0} means option 4 was set to 0.
struct RecordingSink : AM_AudioOptionSink {
    std::vector<std::pair<int32_t, int32_t>> calls;
    void setOption(int32_t option, int32_t value) override { calls.emplace_back(option, value); }
};

// Empties the channel, so each call returns just the messages sent since the one before.
std::vector<std::string> drain(AM_InterComObject& channel) {
    std::vector<std::string> out;
    channel.pollMessages([&](const char* text) { out.emplace_back(text); });
    return out;
}

// A data folder beside a pretend plug-in library, so that the Support folder resolves here.
class PreferencesAudioTest : public ::testing::Test {
protected:
    vexa_test::TempFolder root{"audioprefs"};
    fs::path support;

    void SetUp() override {
        // Resolves links and needs an existing folder, so all paths built from it share one form.
        const fs::path bundle = fs::canonical(root.path());
        root.write("VexaKT.so", "library");
        fs::create_directories(bundle / "VexaKT.data/Data");
        // Only the path is formed here. writePreferences creates the folder when it needs it; the
        // assignment map test leaves that to the code it tests.
        support = bundle / "VexaKT.data/Support";
        AM_Platform::setLibraryPathOverride(bundle / "VexaKT.so");
    }
    // The override is static and would otherwise reach later tests, pointing them at a folder of
    // this one.
    void TearDown() override { AM_Platform::setLibraryPathOverride({}); }

    // Name and id are the same on each line; the setting sits in the value alone, as
    // section:key:value. Call it before loadPreferences. Binary mode keeps the line ends as plain
    // \n on each platform.
    void writePreferences(const std::vector<std::string>& values) const {
        fs::create_directories(support);
        std::ofstream file(support / "com.OVRA.VexaKT.Preferences.txt", std::ios::binary);
        for (const std::string& v : values)
            file << "V_PROPERTY name='Preference' id='0' value='" << v << "'\n";
    }
    // Returns a text that is no value name when the option is missing, so a comparison fails with
    // a readable message instead of following a null pointer.
    static std::string installed(const AM_PreferencesAudio& prefs, const char* key) {
        const AudioPrefEnum* v = prefs.findOption(key);
        return v != nullptr ? v->getName() : "<not installed>";
    }
};

TEST_F(PreferencesAudioTest, InstalledOptionsFollowTheProductDescription) {
    struct Case {
        bool modulationSources, suppressCompensation;
        std::vector<std::pair<std::string, std::string>> options;
    };
    // Both flags flip between the rows: true, false installs five options, false, true just the
    // first two. The vectors are compared whole, so the order of installation counts as well.
    const Case cases[] = {
        {true, false,
         {{"SmoothMidiCtrls", "LIGHT"}, {"BaseLatencyBuffer16", "YES"}, {"Control A Default", "CC 2 Breath"},
          {"Control B Default", "CC 11 Expression"}, {"RT Latency Compensation", "NO"}}},
        {false, true, {{"SmoothMidiCtrls", "LIGHT"}, {"BaseLatencyBuffer16", "YES"}}},
    };
    for (const Case& c : cases) {
        AM_PreferencesAudio prefs(kNames, c.modulationSources, c.suppressCompensation);
        std::vector<std::pair<std::string, std::string>> got;
        for (const AudioPrefEnum* v : prefs.installedOptions())
            got.emplace_back(v->getKey(), v->getName());
        EXPECT_EQ(got, c.options);
        EXPECT_EQ(prefs.findOption("Auto Tag Features"), nullptr);
        EXPECT_STREQ(prefs.getName(), "Preferences");
    }
    AM_PreferencesAudio prefs(kNames, true, false);
    // For controller options the value is the controller number itself: "CC 2 Breath" gives 2.
    EXPECT_EQ(prefs.findOption("Control A Default")->getValue(), 2);
    EXPECT_EQ(prefs.findOption("Control B Default")->getValue(), 11);
    // The option number is what the sink receives. -1 marks an option without one, and setting it
    // makes no sink call, as the message test shows.
    EXPECT_EQ(prefs.findOption("SmoothMidiCtrls")->getOptionNumber(), 4);
    EXPECT_EQ(prefs.findOption("BaseLatencyBuffer16")->getOptionNumber(), 1);
    EXPECT_EQ(prefs.findOption("Control A Default")->getOptionNumber(), -1);
    // The preference menu offers the same controller names the options know.
    const AM_PreferenceDefinition* row = AM_PreferenceDefinitions::find("AudioPrefs", "Control A Default");
    // Stops the test here on a wrong count, before the first menu entry is read.
    ASSERT_EQ(row->valueCount, 120);
    EXPECT_STREQ(row->allowedValues()[0].data(), "None");
    EXPECT_EQ(prefs.findOption("Control A Default")->findValue(row->allowedValues()[0].data())->getName(), "None");
}

TEST_F(PreferencesAudioTest, OptionValueNamesAndTheirIntegers) {
    // One value of an option is enough to reach its whole list through getValues, so it does not
    // matter which one stands in the table.
    struct Case { const AudioPrefEnum* any; std::vector<std::pair<std::string, int32_t>> values; };
    const Case cases[] = {
        {MidiControlSmoothing::value("OFF"), {{"OFF", 0}, {"LIGHT", 1}, {"SMOOTH", 2}}},
        {XY_AutoSetup::values()[0].get(), {{"never", 0}, {"on load", 1}, {"if empty", 2}}},
        {Multicore_NumberOfThreads::values()[0].get(),
         {{"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}}},
        {Sleepy_On_By_Default::values()[0].get(), {{"NO", 0}, {"YES", 1}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, int32_t>> got;
        // getValues hands out pointers to the base type. The cast down is valid because the values
        // of these options are all AudioPrefEnum objects.
        for (const SmartEnum* v : c.any->getValues())
            got.emplace_back(v->getName(), static_cast<const AudioPrefEnum*>(v)->getValue());
        EXPECT_EQ(got, c.values) << c.any->getKey();
    }
    const auto& controllers = ControlADefaultCC::values();
    ASSERT_EQ(controllers.size(), 120u);
    // A controller without a descriptive name keeps the blank after its number. The blank belongs
    // to the name, so files must contain it too.
    EXPECT_EQ(controllers[9]->getName(), "CC 9 ");
    EXPECT_EQ(controllers[119]->getValue(), 119);
}

TEST_F(PreferencesAudioTest, PreferenceFileEntriesInstallExactValueNamesOnly) {
    // Each entry tests one rule. "no" differs from "NO" in case and is refused, leaving YES.
    // Number Of Threads has a value 8 but is not installed for this product. "CC 9 " needs its
    // trailing blank. The last entry belongs to another section; if sections were ignored it would
    // turn SMOOTH into OFF.
    writePreferences({"AudioPrefs:SmoothMidiCtrls:SMOOTH", "AudioPrefs:BaseLatencyBuffer16:no",
                      "AudioPrefs:Number Of Threads:8", "AudioPrefs:Control B Default:CC 9 ",
                      "AudioPrefs:Control A Default:None", "AllViews:SmoothMidiCtrls:OFF"});
    AM_PreferencesAudio prefs(kNames, true, false);
    LogCapture log;
    ASSERT_TRUE(prefs.loadPreferences());
    EXPECT_EQ(installed(prefs, "SmoothMidiCtrls"), "SMOOTH");
    EXPECT_EQ(installed(prefs, "BaseLatencyBuffer16"), "YES");
    EXPECT_EQ(installed(prefs, "Control B Default"), "CC 9 ");
    EXPECT_EQ(installed(prefs, "Control A Default"), "None");
    EXPECT_EQ(installed(prefs, "Number Of Threads"), "<not installed>");
    // An unknown value and an unknown key give different warnings, so the log tells which half of
    // an entry was wrong.
    EXPECT_TRUE(log.has(
        "Warning! AudioPreferenceExtractor::setPreference didn't find matching preference value for \"no\""));
    EXPECT_TRUE(
        log.has("Warning! AudioPreferenceExtractor::setPreference didn't find matching preference for \"Number Of Threads\""));
}

TEST_F(PreferencesAudioTest, AudioManagerMessagesSetAndReportOptions) {
    AM_PreferencesAudio prefs(kNames, true, false);
    AM_InterComObject channel(nullptr);
    RecordingSink sink;
    LogCapture log;
    EXPECT_TRUE(prefs.handleAudioManagerMessage("COM_SET_AUDIO_PREF", "SmoothMidiCtrls:OFF", &sink, &channel));
    EXPECT_TRUE(prefs.handleAudioManagerMessage("COM_SET_AUDIO_PREF", "BaseLatencyBuffer16:NO", &sink, &channel));
    EXPECT_TRUE(prefs.handleAudioManagerMessage("COM_SET_AUDIO_PREF", "Control A Default:CC 7 Volume", &sink, &channel));
    // Three settings but two calls: OFF is 0 for option 4, NO is 0 for option 1, and Control A
    // Default has option number -1, so it changes only the installed value.
    EXPECT_EQ(sink.calls, (std::vector<std::pair<int32_t, int32_t>>{{4, 0}, {1, 0}}));
    EXPECT_EQ(installed(prefs, "Control A Default"), "CC 7 Volume");

    prefs.handleAudioManagerMessage("COM_SET_AUDIO_PREF", "SmoothMidiCtrls", &sink, &channel);
    EXPECT_TRUE(log.has("error: AM_PreferencesAudio::decodeIntercomMessage no delimiter ':' found"));
    prefs.handleAudioManagerMessage("COM_SET_AUDIO_PREF", "SmoothMidiCtrls:smooth", &sink, &channel);
    EXPECT_TRUE(log.has("AM_AudioMan::setPreference called but didn't find matching preference value for \"smooth\""));
    // Neither the body without a colon nor the value in the wrong case got as far as the sink.
    EXPECT_EQ(sink.calls.size(), 2u);

    // The answer has the same key:value form as a setting and reports NO, the value set above, not
    // the initial YES.
    prefs.handleAudioManagerMessage("COM_REQUEST_AUDIO_PREF", "BaseLatencyBuffer16", &sink, &channel);
    prefs.handleAudioManagerMessage("COM_REQUEST_AUDIO_PREF", "HQ Default", &sink, &channel);
    EXPECT_TRUE(log.has("AM_AudioMan received INTERCOM_MESSAGE_REQUEST_AUDIO_PREF but didn't find matching "
                        "preference for message: HQ Default"));
    // One message for two requests: the unknown key is logged and gets no answer.
    EXPECT_EQ(drain(channel),
              (std::vector<std::string>{"\\@ViewMan\\#COM_AUDIO_PREF_STATE_REPORT\\+BaseLatencyBuffer16:NO"}));
    // False tells the caller that the subject is not one of the preference messages, so it can be
    // handled elsewhere.
    EXPECT_FALSE(prefs.handleAudioManagerMessage("COM_VIEW_INITIALIZED", "", &sink, &channel));
}

TEST_F(PreferencesAudioTest, EditorEditsOfTheAssignmentMapKeepTheFileInStep) {
    AM_PreferencesAudio prefs(kNames, true, false);
    vexa_test::ParameterProviderDouble provider;
    AM_InterComObject channel(nullptr);
    const fs::path file = support / "com.OVRA.VexaKT.midiassign.txt";

    prefs.receiveCom("ADD_MIDI_ASSIGN", "1:74=VCF1:Cut, normal, 0, Continuous7bit, No", &channel, &provider);
    prefs.receiveCom("ADD_MIDI_ASSIGN", "2:71=VCF1:Res, fine, 0, Continuous7bit, No", &channel, &provider);
    ASSERT_EQ(prefs.getMidiAssignMap().getCount(), 2);
    // The counter is static, so other tests may have moved it already and only differences can be
    // checked. It is read after both additions: the first announced counter - 1, the second
    // counter. Each addition sends one message to each of three addressees.
    const std::string counter = std::to_string(MidiAssignMap::changeCounter());
    EXPECT_EQ(drain(channel), (std::vector<std::string>{
                                  "\\@Preferences\\#MIDI_ASSIGN_MAP_CHANGED\\+" + std::to_string(std::stoi(counter) - 1),
                                  "\\@MidiLearnPane\\#MIDI_ASSIGN_MAP_CHANGED\\+" + std::to_string(std::stoi(counter) - 1),
                                  "\\@MidiAssignMenu\\#MIDI_ASSIGN_MAP_CHANGED\\+" + std::to_string(std::stoi(counter) - 1),
                                  "\\@Preferences\\#MIDI_ASSIGN_MAP_CHANGED\\+" + counter,
                                  "\\@MidiLearnPane\\#MIDI_ASSIGN_MAP_CHANGED\\+" + counter,
                                  "\\@MidiAssignMenu\\#MIDI_ASSIGN_MAP_CHANGED\\+" + counter}));

    // The number before -> is the index of the entry to replace, here the first. The text after it
    // is a whole new assignment, trailing comment included.
    prefs.receiveCom("SINGLE_MIDI_ASSIGN_CHANGED", "0->3:20=ENV1:Att, fine, 1, Encoder64, Yes //Env1:Attack", &channel,
                     &provider);
    // The body is an index as well: 1 removes the VCF1:Res entry and leaves the replaced one.
    prefs.receiveCom("SINGLE_MIDI_ASSIGN_DELETED", "1", &channel, &provider);
    ASSERT_EQ(prefs.getMidiAssignMap().getCount(), 1);
    // Two edits, announced to three addressees each.
    EXPECT_EQ(drain(channel).size(), 6u);
    // The file already shows both edits without any explicit save. The deleted line is gone and
    // the comment of the replaced one is kept.
    EXPECT_EQ(vexa_test::TempFolder::read(file),
              "// Global MidiCC Map\n\n\n3:20=ENV1:Att, fine, 1, Encoder64, Yes //Env1:Attack\n");

    struct Case { const char* subject; const char* body; bool withProvider; const char* logLine; };
    // The map holds one entry, so index 0 is the only valid one. The rows cover a missing arrow,
    // an index past the end, a missing provider, a deletion past the end, a text that is no
    // assignment, and an unknown subject. Each must leave the map alone and announce nothing.
    const Case refused[] = {
        {"SINGLE_MIDI_ASSIGN_CHANGED", "0 3:20=none, normal, 0, Encoder64, No", true,
         "ERROR: AM_PreferencesAudio::receiveCom no delimiter '->' found"},
        {"SINGLE_MIDI_ASSIGN_CHANGED", "1->3:20=none, normal, 0, Encoder64, No", true,
         "ERROR: AM_PreferencesAudio::receiveCom -> wtf are you sending me?"},
        {"SINGLE_MIDI_ASSIGN_CHANGED", "0->3:20=none, normal, 0, Encoder64, No", false,
         "ERROR: AM_PreferencesAudio::receiveCom -> no parameter provider set, can't update midi assign"},
        {"SINGLE_MIDI_ASSIGN_DELETED", "5", true, "AM_PreferencesAudio::receiveCom"},
        {"ADD_MIDI_ASSIGN", "gibberish", true, "ERROR: AM_PreferencesAudio::receiveCom -> can't use midi assign"},
        {"SOMETHING_ELSE", "x", true, "AM_PreferencesAudio::receiveCom"},
    };
    for (const Case& c : refused) {
        // A new capture for each row, because several rows look for the same beginning of a line
        // and an earlier row could otherwise satisfy a later one.
        LogCapture log;
        prefs.receiveCom(c.subject, c.body, &channel, c.withProvider ? &provider : nullptr);
        EXPECT_TRUE(log.has(c.logLine)) << c.subject << " " << c.body;
        EXPECT_EQ(prefs.getMidiAssignMap().getCount(), 1) << c.subject << " " << c.body;
        EXPECT_TRUE(drain(channel).empty()) << c.subject << " " << c.body;
    }
}

TEST_F(PreferencesAudioTest, AddingIsRefusedAt1023Assignments) {
    AM_PreferencesAudio prefs(kNames, true, false);
    vexa_test::ParameterProviderDouble provider;
    AM_InterComObject channel(nullptr);
    std::string text;
    for (int i = 0; i < 1023; ++i)
        text += "1:7=none, normal, 0, Continuous7bit, No\n";
    // Filling the map this way involves no channel, so a message found at the end could only come
    // from the refused addition.
    prefs.getMidiAssignMap().readText(text, &provider);
    LogCapture log;
    prefs.receiveCom("ADD_MIDI_ASSIGN", "1:74=VCF1:Cut, normal, 0, Continuous7bit, No", &channel, &provider);
    EXPECT_TRUE(log.has("error: too many midi assigns. cannot set any more!"));
    EXPECT_EQ(prefs.getMidiAssignMap().getCount(), 1023);
    EXPECT_TRUE(drain(channel).empty());
}

TEST_F(PreferencesAudioTest, UpdateMessageNeedsAChannel) {
    AM_PreferencesAudio prefs(kNames, false, true);
    LogCapture log;
    // A null channel is accepted: the call logs the reason and returns.
    prefs.sendUpdateMessage(nullptr);
    EXPECT_TRUE(log.has("AM_PreferencesAudio::sendUpdateMessage: can't send message because intercom pointer is NULL!"));
}

TEST(PreferencesAudioTable, OneObjectPerProductAndAtMost32) {
    // The engines of earlier tests leave their product's object in the table until the library
    // unloads: the table starts as a freshly loaded library has it.
    AM_InstanceRecs::unloadAll();
    // Lists the objects the test still has to destroy, so the table is not left full for later
    // tests.
    std::vector<AM_PreferencesAudio*> made;
    AM_PreferencesAudio* first = AM_PreferencesAudio::findOrCreate({"OVRA", "Table", "Table0"}, true, false);
    ASSERT_NE(first, nullptr);
    // The same names give the same object, not an equal copy, and take no second place in the
    // table.
    EXPECT_EQ(AM_PreferencesAudio::findOrCreate({"OVRA", "Table", "Table0"}, true, false), first);
    made.push_back(first);
    // Starts at 1 because Table0 already has a place; the loop fills the table to its last one.
    for (int i = 1; i < AM_PreferencesAudio::kMaxProducts; ++i) {
        AM_PreferencesAudio* p =
            AM_PreferencesAudio::findOrCreate({"OVRA", "Table", "Table" + std::to_string(i)}, true, false);
        ASSERT_NE(p, nullptr) << i;
        made.push_back(p);
    }
    LogCapture log;
    // A full table gives null, and nothing is pushed out to make room.
    EXPECT_EQ(AM_PreferencesAudio::findOrCreate({"OVRA", "Table", "One Too Many"}, true, false), nullptr);
    EXPECT_TRUE(log.has("ERROR more than 32 One Too Many AM_PreferencesAudio instances!"));
    AM_PreferencesAudio::destroy(made.back());
    // Removed from the list so that the clean-up loop does not destroy it a second time.
    made.pop_back();
    EXPECT_TRUE(log.has("AM_PreferencesAudio::destroy instance destroyed"));
    // The names refused a moment ago are accepted now, because destroy freed a place.
    AM_PreferencesAudio* again = AM_PreferencesAudio::findOrCreate({"OVRA", "Table", "One Too Many"}, true, false);
    ASSERT_NE(again, nullptr);
    made.push_back(again);
    for (AM_PreferencesAudio* p : made)
        AM_PreferencesAudio::destroy(p);
}

}  // namespace
