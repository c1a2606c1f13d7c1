/*
 * The tests drive a small WireEditor whose socket 0, when the text parameters are connected to it,
 * acts as boss: it holds the registry of sockets, the colour map and the chain text. Cables are
 * made with simulated mouse drags, while presetText stores a chain or colour text in the engine's
 * record. Such a text takes effect at the next tick, so the tests call tick before looking at its
 * result. Results are read from the sockets, the selector values, the engine's text and the log. A
 * LogCapture has to exist before the action whose log lines are checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/LogCapture.h"
#include "views/KeyValueTextMap.h"
#include "views/WireFixture.h"

namespace {

using vexa_test::LogCapture;
using vexa_test::WireEditor;

// Setting boss makes WireEditor add the sequence and colour text parameters. Three sockets are the
// smallest useful set here: the boss plus two that can be chained.
WireEditor::Options bossOptions(int32_t sockets = 3) {
    WireEditor::Options options;
    options.sockets = sockets;
    options.boss = true;
    return options;
}

// Returning a std::string lets the tests join keys with + and compare their characters; comparing
// two char pointers would compare addresses.
std::string keyOf(const AM_View_WireIn* socket) { return socket->getKey(); }

TEST(WireBoss, RegistersEverySocketWithADistinctKey) {
    WireEditor e(bossOptions());
    AM_View_WireIn& boss = *e.sockets[0];
    // The boss counts itself, so three sockets give three entries.
    ASSERT_EQ(boss.getRegistry().size(), 3u);
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(e.sockets[size_t(k)]->getBoss(), &boss);
        // Three characters per key make one chain item, such as "bbb>aaa:", 8 characters long. The
        // size limits tested further down rest on this.
        EXPECT_EQ(std::strlen(e.sockets[size_t(k)]->getKey()), 3u);
        EXPECT_EQ(boss.findWireByKey(e.sockets[size_t(k)]->getKey()), e.sockets[size_t(k)]);
        EXPECT_TRUE(e.sockets[size_t(k)]->isBossManaged());
    }
    EXPECT_NE(keyOf(e.sockets[1]), keyOf(e.sockets[2]));
    // Every socket's colour is in the colour map.
    ASSERT_NE(boss.getColourMap(), nullptr);
    for (const AM_View_WireIn* s : e.sockets)
        EXPECT_EQ(boss.getColourMap()->get(s->getKey()), std::to_string(s->getColourIndex()));
}

// WireEditor has five module names and starts over at index 5, so it takes six sockets to get two
// on an "Osc1" module.
TEST(WireBoss, CollidingNamesGetTheNextKey) {
    // Sockets on parameters of the same long names in modules of the same long name hash alike.
    WireEditor e(bossOptions(6));
    AM_View_WireIn& first = *e.sockets[0];   // Osc1
    AM_View_WireIn& second = *e.sockets[5];  // Osc1 again
    const std::string a = first.getKey(), b = second.getKey();
    EXPECT_NE(a, b);
    // Osc2's key is Osc1's hash plus one, so the second Osc1 socket takes the hash plus two.
    const std::string osc2 = e.sockets[1]->getKey();
    // The keys are counted up in their first character. If the first socket's key began with 'c',
    // Osc2's would begin with 'd' and the second Osc1's with 'e', with the other two characters
    // equal.
    EXPECT_EQ(a.substr(1), b.substr(1));
    EXPECT_EQ(a.substr(1), osc2.substr(1));
    EXPECT_EQ(osc2[0], char(a[0] + 1));
    EXPECT_EQ(b[0], char(a[0] + 2));
}

TEST(WireBoss, APresetsChainsApplyAtTheNextTick) {
    WireEditor e(bossOptions());
    // Both sockets take LFO1, because a chain holds only between sockets that select the same
    // source.
    e.dragFromTo(WireEditor::kLfo1, e.socketPoint(1));
    e.dragFromTo(WireEditor::kLfo1, e.socketPoint(2));
    AM_View_WireIn& a = *e.sockets[1];
    AM_View_WireIn& b = *e.sockets[2];
    ASSERT_EQ(b.getChainedFrom(), nullptr);
    // No chains: an empty sequence text.
    EXPECT_EQ(e.engineText(e.sequenceId), "");

    // In an item the left key is the socket that hangs on and the right key the one it hangs from:
    // here b is chained from a.
    e.presetText(e.sequenceId, keyOf(&b) + ">" + keyOf(&a) + ":");
    EXPECT_EQ(b.getChainedFrom(), nullptr) << "applied on the tick";
    e.tick();
    EXPECT_EQ(b.getChainedFrom(), &a);
    const vec2* points = nullptr;
    ASSERT_GE(b.getCablePoints(points), 2);
    // Socket 1's centre is (312, 102); an unchained cable would start at the LFO1 plug on the left
    // instead.
    EXPECT_EQ(points[0], e.socketPoint(1));  // from A's position

    // A user change writes the chains back.
    e.press(e.socketPoint(2));
    // Pressing and releasing on the same point, 400 ms apart, counts as a user change without
    // altering the chain.
    e.release(e.socketPoint(2), 0, 400);
    EXPECT_EQ(e.engineText(e.sequenceId), keyOf(&b) + ">" + keyOf(&a) + ":");

    // A pair whose sockets select different sources is ignored.
    e.hostSets(1, 2.0f);
    // Socket 1 now selects value 2 while socket 2 still selects 1, so the text that worked before
    // no longer fits the selectors.
    e.presetText(e.sequenceId, keyOf(&b) + ">" + keyOf(&a) + ":");
    e.tick();
    EXPECT_EQ(b.getChainedFrom(), nullptr);
}

TEST(WireBoss, MalformedTextsAreReportedAndSkipped) {
    WireEditor e(bossOptions());
    e.dragFromTo(WireEditor::kLfo1, e.socketPoint(1));
    e.dragFromTo(WireEditor::kLfo1, e.socketPoint(2));
    const std::string a = keyOf(e.sockets[1]), b = keyOf(e.sockets[2]);
    LogCapture log;
    // In turn: an unknown left key, an unknown right key, empty keys, a socket chained to itself,
    // and a long run of separators. The fixture cuts the last one to the size of the record.
    for (const std::string& text : {std::string("zzz>") + a + ":", b + ">qqqqqqqq:", std::string(">>::>"), b + ">" + b + ":",
                                    std::string(12000, '>')}) {
        e.presetText(e.sequenceId, text);
        e.tick();
        EXPECT_EQ(e.sockets[2]->getChainedFrom(), nullptr) << text.substr(0, 20);
    }
    EXPECT_TRUE(log.has("wire sequence: no socket with key 'zzz'"));
    // Colour texts: numbers that are no colour index are refused; the rest applies.
    const int32_t before = e.sockets[1]->getColourIndex();
    // The refused item comes first, which shows that parsing goes on after an error. For the
    // second item, -7 + 2 * 6 = 5. The last item has no '>' and ends in a parser error.
    e.presetText(e.colourId, a + ">zz:" + b + ">-7:nope");
    e.tick();
    EXPECT_EQ(e.sockets[1]->getColourIndex(), before);
    EXPECT_EQ(e.sockets[2]->getColourIndex(), 5);  // -7 wraps into 0..5
    EXPECT_TRUE(log.has("WireColor 'zz' is no colour index"));
    EXPECT_TRUE(log.has("parser error: can't find '>' in string nope"));
}

TEST(WireBoss, OrphanedChainsAreRemovedInOneUndoStep) {
    WireEditor e(bossOptions(4));
    // Socket 0 stays without a cable, so that the drag further down can change it.
    for (int32_t k = 1; k <= 3; ++k)
        e.dragFromTo(WireEditor::kLfo1, e.socketPoint(k));
    AM_View_WireIn& a = *e.sockets[1];
    AM_View_WireIn& b = *e.sockets[2];
    AM_View_WireIn& c = *e.sockets[3];
    // C hangs from B, B from A.
    e.presetText(e.sequenceId, keyOf(&b) + ">" + keyOf(&a) + ":" + keyOf(&c) + ">" + keyOf(&b) + ":");
    e.tick();
    ASSERT_EQ(c.getChainedFrom(), &b);
    ASSERT_EQ(b.getChainedFrom(), &a);
    // The host takes A's source away: B and C no longer reach a plug. The next cable change
    // removes them.
    e.hostSets(1, 0.0f);
    // The count is taken after the host's change, so the difference below belongs to the drag
    // alone.
    const int32_t groups = e.viewMan->getUndoStack().getGroupCount();
    LogCapture log;
    e.dragFromTo(WireEditor::kLfo2, e.socketPoint(0));
    EXPECT_TRUE(log.has("will remove orphan wire: " + keyOf(&b)));
    EXPECT_TRUE(log.has("will remove orphan wire: " + keyOf(&c)));
    EXPECT_FLOAT_EQ(e.selector(2), 0.0f);
    EXPECT_FLOAT_EQ(e.selector(3), 0.0f);
    EXPECT_FLOAT_EQ(e.selector(0), 2.0f);
    // The drag changes selector 0 and the orphan removal selectors 2 and 3, yet all three land in
    // a single undo group. Separate groups would make the user undo several times for one gesture.
    EXPECT_EQ(e.viewMan->getUndoStack().getGroupCount(), groups + 1);
    ASSERT_TRUE(e.viewMan->undo());
    EXPECT_FLOAT_EQ(e.selector(2), 1.0f);
    EXPECT_FLOAT_EQ(e.selector(3), 1.0f);
}

TEST(WireBoss, ATextThatDoesNotFitIsRefusedWhole) {
    WireEditor::Options options = bossOptions(4);
    // The record has 12 bytes, one of which ends the text, leaving 11 characters. One item of 8
    // fits; two need 16.
    options.sequenceBytes = 12;  // room for one item of 8 characters
    WireEditor e(options);
    e.dragFromTo(WireEditor::kLfo1, e.socketPoint(1));
    e.dragFromTo(WireEditor::kLfo1, e.socketPoint(2));
    const std::string a = keyOf(e.sockets[1]), b = keyOf(e.sockets[2]);
    e.presetText(e.sequenceId, b + ">" + a + ":");
    e.tick();
    ASSERT_EQ(e.sockets[2]->getChainedFrom(), e.sockets[1]);
    // Chaining C from B as well needs 16 characters: the text is refused, not cut.
    LogCapture log;
    e.dragFromTo(e.socketPoint(3), e.socketPoint(2));
    // The chain exists in the editor even though its text could not be stored.
    EXPECT_EQ(e.sockets[3]->getChainedFrom(), e.sockets[2]);
    EXPECT_FLOAT_EQ(e.selector(3), 1.0f);
    EXPECT_TRUE(log.has("wire text of 16 characters does not fit its parameter of 11, not written"));
    // The engine keeps the last text that did fit, so its content still parses.
    EXPECT_EQ(e.engineText(e.sequenceId), b + ">" + a + ":");
}

TEST(WireBoss, RegistrationsBeyondTheCountAreIgnored) {
    WireEditor e(bossOptions());
    // The registry is handed over by the caller and has one free entry, so the second registration
    // finds it full.
    std::vector<WireRegistryEntry> registry(1);
    LogCapture log;
    e.sockets[1]->receiveMessage(e.sockets[0], AM_WireMessage::kRegister, 1, &registry);
    e.sockets[2]->receiveMessage(e.sockets[0], AM_WireMessage::kRegister, 1, &registry);
    EXPECT_EQ(registry[0].socket, e.sockets[1]);
    EXPECT_TRUE(log.has("the wire registry is full, not registered"));
    // A size that does not match the registry is not trusted.
    std::vector<WireRegistryEntry> small(1);
    // The message announces 50 entries for a vector of one. The socket compares the two and writes
    // nothing, so the entry stays null.
    e.sockets[2]->receiveMessage(e.sockets[0], AM_WireMessage::kRegister, 50, &small);
    EXPECT_EQ(small[0].socket, nullptr);
}

TEST(WireBoss, ASecondBossIsReported) {
    WireEditor e(bossOptions());
    // Connecting the colour text alone is enough to make socket 1 answer as a boss too.
    e.sockets[1]->connectParameterPort(AM_View_WireIn::kWireColourText, e.viewInterface->getParameterInfo(e.colourId));
    LogCapture log;
    AM_View_WireIn* found = nullptr;
    e.root->sendMessage(AM_ViewMessage::kControlMask, AM_WireMessage::kFindBoss, 0, &found);
    EXPECT_TRUE(log.has("ALERT: Multiple Wirebosses!"));
    // The second answer is reported but does not replace the first.
    EXPECT_EQ(found, e.sockets[0]);
}

TEST(WireBoss, ASocketWithoutBossLooksForTheTextsByName) {
    struct Case {
        bool texts;
        const char* logLine;
    } cases[] = {{true, "Wireboss is "}, {false, "can't find wire parameters..."}};
    // Neither case connects the text ports. With the parameters present, the socket finds them by
    // name and becomes boss itself; without them it stays bossless.
    for (const Case& c : cases) {
        WireEditor::Options options;
        options.boss = c.texts;
        options.connectBoss = false;
        WireEditor e(options);
        LogCapture log;
        // The cable change is what starts the search for a boss.
        e.dragFromTo(WireEditor::kLfo1, e.socketPoint(0));
        EXPECT_TRUE(log.has("no wire boss found!!!"));
        EXPECT_TRUE(log.has(c.logLine)) << log.text();
        if (c.texts) {
            EXPECT_TRUE(log.has(std::string("You, ") + e.sockets[0]->getName() + " Wireboss is " + e.sockets[0]->getName()));
        }
        EXPECT_EQ(e.sockets[0]->getBoss() != nullptr, c.texts);
        // The cable is made in both cases: a missing boss does not block the selector.
        EXPECT_FLOAT_EQ(e.selector(0), 1.0f);
        if (c.texts) {
            // The new boss is made known to the other sockets, so they need no search of their
            // own.
            EXPECT_EQ(e.sockets[1]->getBoss(), e.sockets[0]);
        }
    }
}

}  // namespace
