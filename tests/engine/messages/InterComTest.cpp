/*
 * Drives the message ring and its channel object with texts of the form \@name\#subject\+body,
 * which travel between engine, editor and audio thread. The ring is tested alone first, then the
 * splitter that takes such a text apart, then delivery into a small object tree, and last the same
 * paths with several threads at once. popMessage and getParameterData are called with the channel
 * lock held, pollMessages and queueMessage without it. Receivers write into one shared vector, so
 * a test can compare the order of delivery across objects.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/messages/AM_InterComObject.h"
#include "engine/messages/AM_InterComRing.h"
#include "engine/messages/AM_PreferencesAudio.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_ObjectHost.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::LogCapture;

// Skips the two characters of the first \+ marker and returns the rest, so "\@ViewMan\#S\+7" gives
// "7". A text without the marker gives an empty string, the same as an empty body.
std::string body(const char* message) {
    const char* plus = std::strstr(message, "\\+");
    return plus != nullptr ? plus + 2 : "";
}

// Copies each text inside the callback, so the result does not depend on how long the ring leaves
// the slot untouched.
std::vector<std::string> takeAll(AM_InterComRing& ring) {
    std::vector<std::string> out;
    ring.pollMessages([&](const char* text) { out.emplace_back(text); });
    return out;
}

TEST(InterComRing, FirstMessageLandsInSlotOneAndEmptyRingGivesNothing) {
    AM_InterComRing ring;
    {
        // The block gives the lock back before queueMessage is called; a std::mutex is not
        // recursive, so a thread that still held it could not take it again.
        std::lock_guard<std::mutex> guard(AM_InterComRing::channelLock());
        EXPECT_EQ(ring.popMessage(), nullptr);
    }
    EXPECT_EQ(ring.queued(), 0.0f);
    ring.queueMessage("ViewMan", "COM_LATENCY_EMERGENCY", "reset");
    // The position moves on before the text is stored, so the first message skips slot 0. After
    // the pop both positions stand at 1, which again means empty.
    EXPECT_EQ(ring.writePosition(), 1);
    EXPECT_STREQ(ring.slot(1), "\\@ViewMan\\#COM_LATENCY_EMERGENCY\\+reset");
    EXPECT_EQ(ring.queued(), 1.0f);
    std::lock_guard<std::mutex> guard(AM_InterComRing::channelLock());
    EXPECT_STREQ(ring.popMessage(), "\\@ViewMan\\#COM_LATENCY_EMERGENCY\\+reset");
    EXPECT_EQ(ring.readPosition(), 1);
    EXPECT_EQ(ring.popMessage(), nullptr);
    EXPECT_EQ(ring.queued(), 0.0f);
}

TEST(InterComRing, AFullRingDropsTheOldestWithOneLogLinePerOverflow) {
    AM_InterComRing ring;
    // Opened before the loop because the overflow line is written during the 64th call.
    LogCapture log;
    for (int i = 1; i <= 64; ++i)
        ring.queueMessage("ViewMan", "S", std::to_string(i).c_str());
    // The ring holds 63 messages, so number 64 pushes out "1". What remains is "2" to "64", hence
    // the i + 2 below.
    EXPECT_EQ(ring.queued(), 63.0f);
    EXPECT_EQ(log.countLines("Too many messages queued"), 1);
    const std::vector<std::string> taken = takeAll(ring);
    ASSERT_EQ(taken.size(), 63u);
    for (size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(body(taken[i].c_str()), std::to_string(i + 2));
}

TEST(InterComRing, LongMessagesAreCutToTheSlot) {
    AM_InterComRing ring;
    const std::string longBody(2000, 'b');
    ring.queueMessage("ViewMan", "S", longBody.c_str());
    const std::vector<std::string> taken = takeAll(ring);
    ASSERT_EQ(taken.size(), 1u);
    // The limit counts the whole text, not the body: the prefix \@ViewMan\#S\+ takes 14
    // characters, so 497 of the 2000 letters survive.
    EXPECT_EQ(taken[0].size(), 511u);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(taken[0].rfind("\\@ViewMan\\#S\\+bbb", 0), 0u);
}

// Owned copies of what the splitter wrote, so they outlive its fixed buffers and compare directly
// with the expected vectors and strings.
struct Split {
    std::vector<std::string> names;
    std::string subject, body;
};

Split split(const std::string& text, int32_t maxLength = 1024) {
    AM_InterComName names[kInterComMaxAddressees];
    char subject[kInterComNameSize];
    char bodyText[kInterComBodySize];
    // The return value is the number of addressees kept. Only that many entries of names are read,
    // as the rest need not have been written.
    const int32_t count = splitInterComMessage(text.c_str(), maxLength, names, subject, bodyText);
    Split s;
    for (int32_t i = 0; i < count; ++i)
        s.names.emplace_back(names[i].data());
    s.subject = subject;
    s.body = bodyText;
    return s;
}

TEST(InterComSplit, MarkersCommasAndBackslashes) {
    struct Case {
        std::string text;
        std::vector<std::string> names;
        std::string subject, body;
    };
    const std::string longName(40, 'n');
    // Commas and repeated \@ both separate addressees, but a comma in the body is plain text. Text
    // before the first marker joins the body, giving "leadB". A backslash that starts no marker
    // stays, even as the last character. Names and subjects are cut to 31 characters, and of ten
    // addressees the first eight are kept.
    const Case cases[] = {
        {"\\@AudioMan,ViewMan\\#S\\+B", {"AudioMan", "ViewMan"}, "S", "B"},
        {"\\@AudioMan\\@ViewMan\\#S\\+B", {"AudioMan", "ViewMan"}, "S", "B"},
        {"\\@ViewMan\\#S\\+x,y", {"ViewMan"}, "S", "x,y"},
        {"lead\\@A\\+B", {"A"}, "", "leadB"},
        {"\\@A\\#COM_X\\+a\\nb\\", {"A"}, "COM_X", "a\\nb\\"},
        {"\\@A\\#S\\+", {"A"}, "S", ""},
        {"\\@" + longName + "\\#" + longName + "\\+b", {longName.substr(0, 31)}, longName.substr(0, 31), "b"},
        {"\\@1,2,3,4,5,6,7,8,9,10\\#S\\+B", {"1", "2", "3", "4", "5", "6", "7", "8"}, "S", "B"},
    };
    // One capture spans the whole table, so the count of 1 also proves that the rows with fewer
    // addressees do not log the line.
    LogCapture log;
    for (const Case& c : cases) {
        const Split s = split(c.text);
        EXPECT_EQ(s.names, c.names) << c.text;
        EXPECT_EQ(s.subject, c.subject) << c.text;
        EXPECT_EQ(s.body, c.body) << c.text;
    }
    EXPECT_EQ(log.countLines("splitInterComMessage: more than 8 addressees, the others are left out"), 1);
    // Two separate limits: with 4096 allowed the body buffer cuts at 1023 characters, while a
    // maxLength of 10 counts from the start of the text, so the 8 characters of prefix leave room
    // for "ab".
    EXPECT_EQ(split(std::string("\\@A\\#S\\+") + std::string(3000, 'x'), 4096).body.size(), 1023u);
    EXPECT_EQ(split("\\@A\\#S\\+abcdef", 10).body, "ab");
}

// An engine object that records what it hears.
class Receiver : public AM_AudioObject {
public:
    // The vector is borrowed and must outlive the receiver. The kinds decide which group
    // addressees, such as AudioEffect, reach this object.
    Receiver(const char* name, uint32_t kinds, std::vector<std::string>* heard)
        : AM_AudioObject(nullptr, name), heard_(heard) {
        setCategoryMask(kinds);
    }
    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 0; }
    void receiveCom(const char* subject, const char* bodyText) override {
        // Recorded before the hook runs, so a hook that posts again finds this entry already in
        // place. An entry reads like "VCF1:S/B".
        heard_->push_back(std::string(getShortName()) + ":" + subject + "/" + bodyText);
        if (onReceive)
            onReceive();
    }
    // Optional reaction to a message. It is tested before the call because calling an empty
    // std::function throws.
    std::function<void()> onReceive;

private:
    std::vector<std::string>* heard_;
};

class Router : public AM_InterComRouter {
public:
    explicit Router(AM_AudioObject* root, AM_PreferencesAudio* prefs) : root_(root), prefs_(prefs) {}
    // The full name wins over the short one. An object called "Preferences" can be found only this
    // way, since its short name is cut to "Prefere".
    AM_AudioObject* findObject(const char* name) override {
        AM_AudioObject* found = root_->findByFullName(name);
        return found != nullptr ? found : root_->findByShortName(name);
    }
    AM_PreferencesAudio* getPreferencesAudio() override { return prefs_; }
    AM_IParameterProvider* getParameterProvider() override { return nullptr; }

private:
    AM_AudioObject* root_;
    AM_PreferencesAudio* prefs_;
};

// The root owns the objects added to it, so TearDown deletes only the root. That happens before
// the members are destroyed, while the host and the vector still exist.
class InterComDelivery : public ::testing::Test {
protected:
    std::vector<std::string> heard;
    AM_ObjectHost host{16};
    Receiver* root = new Receiver("main: Main Output", AM_Kind::kAudioObject | AM_Kind::kAudioCircuit, &heard);
    AM_InterComObject* channel = new AM_InterComObject(nullptr);
    Receiver* filter = new Receiver("VCF1: Filter1", AM_Kind::kAudioObject | AM_Kind::kAudioEffect, &heard);
    // Has two kinds, so a message addressed to both of them would arrive twice if delivery did not
    // filter repeats.
    Receiver* both = new Receiver("Both: Both", AM_Kind::kAudioMixer | AM_Kind::kAudioEffect, &heard);

    void SetUp() override {
        root->add(channel);
        root->add(filter);
        root->add(both);
        root->setHost(&host);
    }
    void TearDown() override { delete root; }
    // Delivery is complete when this returns; the tests look at heard straight afterwards.
    void deliver(const std::string& text) {
        channel->setParameterComplex(AM_InterComObject::kParamMessageIn, text.c_str());
    }
};

TEST_F(InterComDelivery, KindsReachEachMatchingObjectOnceAndNamesReachTheirObject) {
    // AudioEffect matches VCF1 and Both, AudioMixer matches Both again, and the third name repeats
    // the first, yet each object hears the message once.
    deliver("\\@AudioEffect,AudioMixer,AudioEffect\\#S\\+B");
    EXPECT_EQ(heard, (std::vector<std::string>{"VCF1:S/B", "Both:S/B"}));
    heard.clear();
    deliver("\\@VCF1\\@AudioCircuit\\#T\\+x, y");
    // The circuit is heard first although VCF1 is addressed first: delivery does not follow the
    // order of the addressees.
    EXPECT_EQ(heard, (std::vector<std::string>{"main:T/x, y", "VCF1:T/x, y"}));
    // Subject and body are held only while a delivery runs.
    EXPECT_EQ(channel->getCurrentSubject(), nullptr);
    EXPECT_EQ(channel->getCurrentBody(), nullptr);
}

TEST_F(InterComDelivery, UnknownAddresseesAreLoggedAndTheOthersStillServed) {
    LogCapture log;
    deliver("\\@Nobody,VCF1,Preferences\\#S\\+B");
    EXPECT_EQ(heard, (std::vector<std::string>{"VCF1:S/B"}));
    EXPECT_EQ(log.countLines("AM_InterComObject::setParameterComplex addressee not found for name: \"Nobody\""), 1);
    // Without a router nothing stands for "Preferences".
    EXPECT_EQ(log.countLines("AM_InterComObject::setParameterComplex addressee not found for name: \"Preferences\""), 1);
    heard.clear();
    // The outgoing parameter is no way in: the text that would reach VCF1 through the other
    // parameter delivers nothing here.
    channel->setParameterComplex(AM_InterComObject::kParamMessageOut, "\\@VCF1\\#S\\+B");
    EXPECT_TRUE(heard.empty());
}

TEST_F(InterComDelivery, PreferencesReachesTheAudioPreferencesUnlessAnObjectHasThatName) {
    AM_PreferencesAudio prefs({"OVRA", "VexaKT", "VexaKT"}, true, false);
    Router router(root, &prefs);
    channel->setRouter(&router);
    LogCapture log;
    deliver("\\@Preferences\\#SOMETHING_ELSE\\+B");
    // The log line has a varying middle, so its beginning and its end are matched separately.
    bool reached = false;
    for (const std::string& l : log.lines())
        reached = reached || (l.rfind("AM_PreferencesAudio::receiveCom ", 0) == 0 &&
                              l.find(", SOMETHING_ELSE B") != std::string::npos);
    EXPECT_TRUE(reached);
    EXPECT_TRUE(heard.empty());

    auto* impostor = new Receiver("Preferences", AM_Kind::kAudioObject, &heard);
    root->add(impostor);
    // Without this the line from the first delivery would still be there and fail the check below.
    log.clear();
    deliver("\\@Preferences\\#S\\+B");
    EXPECT_EQ(heard, (std::vector<std::string>{"Prefere:S/B"}));
    for (const std::string& l : log.lines())
        EXPECT_NE(l.find("AM_PreferencesAudio::receiveCom"), 0u) << l;
    // The router is a local and ends before the channel, which lives until TearDown, so the
    // channel must let go of it here.
    channel->setRouter(nullptr);
}

TEST_F(InterComDelivery, ParametersDescribeTheRing) {
    struct Case { int32_t index; const char* name; uint32_t type; float max; };
    for (const Case& c : {Case{0, "iMSG", AM_ParamType::kComplexText, 511}, Case{1, "iMSGt", AM_ParamType::kComplexText, 511},
                          Case{2, "MSGqd", AM_ParamType::kMeter, 64}}) {
        const ParamInfo* info = channel->getParameterInfo(c.index);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->shortNameText(), c.name);
        EXPECT_EQ(info->type, c.type);
        EXPECT_EQ(info->maxValue, c.max);
    }
    // The two text parameters differ in the single bit 0x1000, set on the incoming one only.
    EXPECT_EQ(channel->getParameterInfo(0)->flags, 0x8001180u);
    EXPECT_EQ(channel->getParameterInfo(1)->flags, 0x8000180u);
    EXPECT_EQ(channel->getParameterInfo(3), nullptr);
    EXPECT_STREQ(channel->getName(), "iCom");
    EXPECT_EQ(channel->getCategoryMask() & 0x108u, 0x108u);

    channel->queueMessage("ViewMan", "S", "B");
    EXPECT_EQ(*static_cast<float*>(channel->getParameterPointer(2)), 1.0f);
    EXPECT_EQ(channel->getParameterPointer(0), nullptr);
    std::lock_guard<std::mutex> guard(AM_InterComRing::channelLock());
    // Reading parameter 1 takes the message out of the ring, so the second read gives null.
    // Parameter 0 has nothing to read. The lock is held as for popMessage.
    EXPECT_EQ(channel->getParameterData(0), nullptr);
    EXPECT_STREQ(static_cast<const char*>(channel->getParameterData(1)), "\\@ViewMan\\#S\\+B");
    EXPECT_EQ(channel->getParameterData(1), nullptr);
}

TEST(InterComThreads, TheAudioThreadNeverWaitsForTheLock) {
    AM_InterComRing ring;
    ring.queueMessage("ViewMan", "S", "1");
    // A unique_lock, because it has to be released halfway through the test by the thread that
    // took it.
    std::unique_lock<std::mutex> editorHoldsTheLock(AM_InterComRing::channelLock());
    bool stored = false;
    std::thread audio([&] {
        for (int i = 2; i <= 3; ++i)
            stored = ring.queueMessageFromAudioThread("ViewMan", "S", std::to_string(i).c_str());
    });
    audio.join();  // would hang here if the audio thread waited for the lock
    EXPECT_TRUE(stored);
    // Messages 2 and 3 were accepted while the lock was taken and wait outside the ring. They must
    // enter it before 4 and 5, or the order below breaks.
    editorHoldsTheLock.unlock();
    ring.queueMessageFromAudioThread("ViewMan", "S", "4");
    ring.queueMessage("ViewMan", "S", "5");
    std::vector<std::string> bodies;
    for (const std::string& m : takeAll(ring))
        bodies.push_back(body(m.c_str()));
    EXPECT_EQ(bodies, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST(InterComThreads, AFullHandOverDropsAndReportsOffTheAudioThread) {
    AM_InterComRing ring;
    LogCapture log;
    int refused = 0;
    {
        std::lock_guard<std::mutex> guard(AM_InterComRing::channelLock());
        // A second thread is needed: the thread that owns a std::mutex must not try to lock it
        // again.
        std::thread audio([&] {
            for (int i = 0; i < AM_InterComRing::kHandOverSlots + 3; ++i)
                refused += ring.queueMessageFromAudioThread("ViewMan", "S", "x") ? 0 : 1;
        });
        audio.join();
    }
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(takeAll(ring).size(), static_cast<size_t>(AM_InterComRing::kHandOverSlots));
    // Counted after takeAll, since the audio thread itself writes no log. The three losses are
    // summed up in one line.
    EXPECT_EQ(log.countLines("AM_InterComObject: 3 messages from the audio thread were dropped"), 1);
}

TEST_F(InterComDelivery, AReceiverThatPostsWhileTheEditorPollsDoesNotDeadlock) {
    // The editor's side delivers "VCF1" messages towards the engine; the engine object answers
    // at once through the channel, as the audio manager answers COM_REQUEST_AUDIO_PREF.
    filter->onReceive = [&] { channel->queueMessage("ViewMan", "COM_AUDIO_PREF_STATE_REPORT", "answer"); };
    channel->queueMessage("VCF1", "COM_REQUEST_AUDIO_PREF", "SmoothMidiCtrls");
    std::atomic<bool> finished{false};
    // The poll gets its own thread so that the test can stop waiting after 500 rounds of 10 ms,
    // about five seconds.
    std::thread editor([&] {
        channel->pollMessages([&](const char* text) { channel->setParameterComplex(0, text); });
        finished = true;
    });
    for (int i = 0; i < 500 && !finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(finished) << "the poll deadlocked";
    editor.join();
    EXPECT_EQ(heard, (std::vector<std::string>{"VCF1:COM_REQUEST_AUDIO_PREF/SmoothMidiCtrls"}));
    std::vector<std::string> answers;
    // The answer was posted during the first poll and is still queued, so a poll leaves messages
    // added while it runs for the next one.
    channel->pollMessages([&](const char* text) { answers.emplace_back(text); });
    EXPECT_EQ(answers, (std::vector<std::string>{"\\@ViewMan\\#COM_AUDIO_PREF_STATE_REPORT\\+answer"}));
}

TEST(InterComThreads, AudioPostsArriveInOrderWhileTheEditorPollsAndPosts) {
    AM_InterComRing ring;
    LogCapture log;
    constexpr int kMessages = 3000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 1; i <= kMessages; ++i) {
            ring.queueMessageFromAudioThread("ViewMan", "TICK", std::to_string(i).c_str());
            if (i % 50 == 0)
                std::this_thread::yield();
        }
        done = true;
    });
    // Keeps a second poster competing for the lock and the ring, so audio posts meet both a free
    // and a taken lock.
    std::thread timer([&] {
        while (!done)
            ring.queueMessage("ViewMan", "TIMER", "t");
    });
    std::vector<int> ticks;
    // Runs on the test's own thread only, so ticks needs no lock.
    const auto collect = [&] {
        ring.pollMessages([&](const char* text) {
            if (std::strstr(text, "\\#TICK") != nullptr)
                ticks.push_back(std::stoi(body(text)));
            else
                ring.queueMessage("ViewMan", "REPLY", "r");  // posting from inside the delivery
        });
    };
    while (!done)
        collect();
    audio.join();
    timer.join();
    // Picks up what was posted after the last poll of the loop; both posters have ended, so
    // nothing can follow.
    collect();
    ASSERT_FALSE(ticks.empty());
    // Gaps are allowed, because a full ring drops its oldest messages, but a repeated or swapped
    // number is not.
    for (size_t i = 1; i < ticks.size(); ++i)
        ASSERT_LT(ticks[i - 1], ticks[i]);
    // The newest message is lost only when the hand-over overflowed, which the log then says.
    const bool dropped = log.has("messages from the audio thread were dropped");
    EXPECT_TRUE(ticks.back() == kMessages || dropped);
}

}  // namespace
