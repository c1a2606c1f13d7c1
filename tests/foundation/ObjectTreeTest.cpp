// Object host, tree and symbol chains: who receives a broadcast, how the host's table grows and
// shrinks, how tree nodes are linked, found, moved and deleted.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AM_Log.h"
#include "foundation/AM_Object.h"
#include "foundation/AM_ObjectHost.h"
#include "foundation/AM_Symbol.h"
#include "foundation/AM_Tree.h"
#include "support/LogCapture.h"

namespace {

// Collects every log piece written while it lives.
using vexa_test::LogCapture;

struct Received {
    AM_Object* sender;
    int32_t message;
    int32_t argument;
    void* out;
};

// An object that records what it receives and then behaves as the base does.
class Probe : public AM_Object {
public:
    explicit Probe(uint32_t mask = 0, std::string name = "probe") : AM_Object(mask), name_(std::move(name)) {}
    // Recording comes first, then the base handles the message unless passOn is cleared. The base
    // is what answers requests, so a probe that doesn't pass messages on gives no reply.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override {
        received.push_back({sender, message, argument, out});
        if (passOn)
            AM_Object::receiveMessage(sender, message, argument, out);
    }
    const char* getName() const override { return name_.c_str(); }

    std::vector<Received> received;
    bool passOn = true;

private:
    std::string name_;
};

std::vector<AM_Object*> tableOf(const AM_ObjectHost& host) {
    std::vector<AM_Object*> objects;
    for (int32_t i = 0; i < host.getNumObjects(); ++i)
        objects.push_back(host.getObject(i));
    return objects;
}

// ---------------------------------------------------------------------------------------------
// Object host

TEST(ObjectHost, BroadcastReachesMatchingObjectsButNeverTheSender) {
    // Mask 0 reaches all probes but the sender; another mask needs at least one common bit. 0x2 &
    // 0x3 is 2, so cc is reached, while 0x4 shares no bit with 1, 2, 3 or 0 and reaches none.
    struct Case { uint32_t mask; std::vector<bool> reached; };  // per probe: a(1) b(2) c(3) d(0)
    for (const Case& c : {Case{0, {false, true, true, true}}, Case{0x1, {false, false, true, false}},
                          Case{0x2, {false, true, true, false}}, Case{0x4, {false, false, false, false}}}) {
        // Declared before the probes, the host is destroyed after them, so each probe leaves a
        // host that still exists.
        AM_ObjectHost host(16);
        Probe a(0x1), b(0x2), cc(0x3), d(0x0);
        Probe* probes[] = {&a, &b, &cc, &d};
        for (Probe* p : probes)
            p->setHost(&host);
        int out = 0;
        a.sendMessage(c.mask, 42, 7, &out);  // a matches masks 0 and 1 itself
        for (size_t i = 0; i < 4; ++i) {
            ASSERT_EQ(probes[i]->received.size(), c.reached[i] ? 1u : 0u) << "mask " << c.mask << " probe " << i;
            if (c.reached[i]) {
                const Received& r = probes[i]->received[0];
                EXPECT_EQ(r.sender, &a);
                EXPECT_EQ(r.message, 42);
                EXPECT_EQ(r.argument, 7);
                EXPECT_EQ(r.out, &out);
            }
        }
    }
}

TEST(ObjectHost, MatchesTheMaskCopiedAtRegistrationUntilTheObjectRegistersAgain) {
    AM_ObjectHost host(16);
    Probe sender, late(0x1), other(0x8);
    sender.setHost(&host);
    late.setHost(&host);
    other.setHost(&host);
    // Only the object's own mask changes here; the host still matches against the 0x1 it copied in
    // setHost.
    late.setCategoryMask(0x2);

    sender.sendMessage(0x2, 5, 0, nullptr);
    EXPECT_TRUE(late.received.empty()) << "the changed mask must not be seen yet";
    sender.sendMessage(0x1, 5, 0, nullptr);
    EXPECT_EQ(late.received.size(), 1u);

    // Registering with the same host again copies the new mask and moves the entry to the end.
    late.setHost(&host);
    // The order is that of a removal followed by an append: other fills the gap in slot 1, then
    // late goes to slot 2.
    EXPECT_EQ(tableOf(host), (std::vector<AM_Object*>{&sender, &other, &late}));
    EXPECT_EQ(host.getObjectMask(2), 0x2u);
    sender.sendMessage(0x2, 6, 0, nullptr);
    ASSERT_EQ(late.received.size(), 2u);
    EXPECT_EQ(late.received[1].message, 6);
}

TEST(ObjectHost, AnswerRequestRepliesWithTheArgumentAsMessage) {
    AM_ObjectHost host(8);
    Probe asker, answerer;
    asker.setHost(&host);
    answerer.setHost(&host);
    int out = 0;
    // The base part of answerer sends the argument, 7, back to the asker as the message, with
    // argument 33 and the same out pointer. The asker sees just one message because its own
    // broadcast skips it.
    asker.sendMessage(0, AM_Object::kMsgAnswerRequest, 7, &out);
    ASSERT_EQ(asker.received.size(), 1u);
    EXPECT_EQ(asker.received[0].sender, &answerer);
    EXPECT_EQ(asker.received[0].message, 7);
    EXPECT_EQ(asker.received[0].argument, 33);
    EXPECT_EQ(asker.received[0].out, &out);
}

TEST(ObjectHost, RemoveMovesTheLastEntryIntoTheGapAndAlwaysClearsTheHostLink) {
    Probe stranger;
    AM_ObjectHost elsewhere(8);
    AM_ObjectHost host(8);
    Probe a, b, c, d;
    for (Probe* p : {&a, &b, &c, &d})
        p->setHost(&host);
    // Slot 1 is filled by the last entry, so a, b, c, d becomes a, d, c: a removal doesn't keep
    // the order.
    b.setHost(nullptr);
    EXPECT_EQ(tableOf(host), (std::vector<AM_Object*>{&a, &d, &c}));
    EXPECT_EQ(b.getHost(), nullptr);

    stranger.setHost(&elsewhere);
    // The stranger was never in this table, so nothing moves in it, but the object's link is
    // cleared all the same.
    host.removeObject(&stranger);
    EXPECT_EQ(stranger.getHost(), nullptr);
    EXPECT_EQ(tableOf(host), (std::vector<AM_Object*>{&a, &d, &c}));
    EXPECT_EQ(elsewhere.getNumObjects(), 1);
    // With its link gone, stranger no longer knows elsewhere, which still lists it; the entry has
    // to be taken out through that host itself.
    elsewhere.removeObject(&stranger);

    {
        Probe shortLived;
        shortLived.setHost(&host);
        EXPECT_EQ(host.getNumObjects(), 4);
    }
    EXPECT_EQ(tableOf(host), (std::vector<AM_Object*>{&a, &d, &c})) << "a destroyed object leaves its host";
}

TEST(ObjectHost, GrowsOneEntryBeforeTheTableIsFull) {
    // In these cases the step is the largest power of ten that fits into the capacity, with 10 as
    // the least: 95 grows by 10 to 105, 1000 by 1000 to 2000, and 0 by 10.
    struct Case { int32_t capacity; int32_t grown; };
    for (const Case& c : {Case{10, 20}, Case{95, 105}, Case{100, 200}, Case{1000, 2000}, Case{10000, 20000},
                          Case{0, 10}}) {
        AM_ObjectHost host(c.capacity);
        // With capacity 10, nine objects leave the table as it is and the tenth makes it 20. For
        // capacity 0, max keeps n from becoming -1, and the very first append has to grow the
        // table.
        const int32_t n = std::max(c.capacity - 1, 0);
        std::unique_ptr<AM_Object[]> objects(new AM_Object[n + 1]);
        for (int32_t i = 0; i < n; ++i)
            objects[i].setHost(&host);
        EXPECT_EQ(host.getCapacity(), c.capacity) << "capacity " << c.capacity;
        objects[n].setHost(&host);  // count = capacity - 1 before this append
        EXPECT_EQ(host.getCapacity(), c.grown) << "capacity " << c.capacity;
        ASSERT_EQ(host.getNumObjects(), n + 1);
        for (int32_t i = 0; i <= n; ++i)
            ASSERT_EQ(host.getObject(i), &objects[i]) << "entries are kept in order when the table grows";
        // Leave from the front: each removal then finds its entry at once.
        while (host.getNumObjects() > 0)
            host.getObject(0)->setHost(nullptr);
    }
}

TEST(ObjectHost, KeepsGrowingBeyondTheLargestStep) {
    // At 100000 entries the table must still make room instead of writing past its end.
    constexpr int32_t kCapacity = 100000;
    AM_ObjectHost host(kCapacity);
    // The append at count 99999 triggers the growth and the remaining objects fit into the new
    // room, so the capacity rises by exactly one kLargestStep.
    const int32_t n = kCapacity + 5;
    std::unique_ptr<AM_Object[]> objects(new AM_Object[n]);
    for (int32_t i = 0; i < n; ++i)
        objects[i].setHost(&host);
    EXPECT_EQ(host.getNumObjects(), n);
    EXPECT_EQ(host.getCapacity(), kCapacity + AM_ObjectHost::kLargestStep);
    EXPECT_EQ(host.getObject(n - 1), &objects[n - 1]);
    while (host.getNumObjects() > 0)
        host.getObject(0)->setHost(nullptr);
}

TEST(ObjectHost, DestroyedWhileObjectsLiveDetachesAndLogsThemButDeletesNone) {
    LogCapture log;
    Probe polite(0, "Polite"), deaf(0, "Deaf");
    deaf.passOn = false;  // a class that forgets to hand message 0 to its base
    auto host = std::make_unique<AM_ObjectHost>(8);
    AM_ObjectHost* hostAddress = host.get();
    polite.setHost(host.get());
    deaf.setHost(host.get());
    host.reset();

    // deaf never passes message 0 on to AM_Object, so its cleared link shows that detaching
    // doesn't depend on the object's cooperation.
    for (Probe* p : {&polite, &deaf}) {
        ASSERT_EQ(p->received.size(), 1u);
        EXPECT_EQ(p->received[0].sender, nullptr);
        EXPECT_EQ(p->received[0].message, 0);
        EXPECT_EQ(p->received[0].out, hostAddress);
        EXPECT_EQ(p->getHost(), nullptr);
    }
    EXPECT_TRUE(log.has("Object still alive while shutting down: Polite"));
    EXPECT_TRUE(log.has("Object still alive while shutting down: Deaf"));
    // Both probes are destroyed after their host: with a stale link this would touch freed memory.
}

TEST(ObjectHost, ObjectsThatLeaveDuringABroadcastDoNotBreakTheWalk) {
    // Leaves the host from inside its own receiveMessage, so the table changes while the sender's
    // broadcast is still walking it.
    struct Leaver : Probe {
        void receiveMessage(AM_Object* s, int32_t m, int32_t a, void* o) override {
            Probe::receiveMessage(s, m, a, o);
            setHost(nullptr);
        }
    };
    AM_ObjectHost host(8);
    Probe sender, first, last;
    Leaver leaver;
    // The element type is spelled out because Probe* and Leaver* are mixed, and a plain braced
    // list can't deduce a common type from them.
    for (AM_Object* o : std::initializer_list<AM_Object*>{&sender, &first, &leaver, &last})
        o->setHost(&host);
    sender.sendMessage(0, 1, 0, nullptr);
    EXPECT_EQ(leaver.received.size(), 1u);
    EXPECT_EQ(first.received.size(), 1u);
    EXPECT_EQ(tableOf(host), (std::vector<AM_Object*>{&sender, &first, &last}));
}

TEST(ObjectHost, NameIsKeptWithinItsField) {
    AM_ObjectHost host(4);
    EXPECT_STREQ(host.getName(), "ObjectHost");
    host.setName("AudioHost");
    EXPECT_STREQ(host.getName(), "AudioHost");
    host.setName(std::string(40, 'x').c_str());
    EXPECT_EQ(std::strlen(host.getName()), 31u);
}

// ---------------------------------------------------------------------------------------------
// Tree

// A named node that notes its own deletion.
class Node : public AM_Tree {
public:
    // deleted may be null for nodes whose end isn't checked; otherwise the list isn't owned and
    // must outlive the node.
    Node(std::string name, std::vector<std::string>* deleted = nullptr) : name_(std::move(name)), deleted_(deleted) {}
    // A derived destructor's body runs before the base destructor, so a node notes its name before
    // AM_Tree deletes its subtree and later siblings. That is why a parent comes before its
    // children in the lists compared below.
    ~Node() override {
        if (deleted_ != nullptr)
            deleted_->push_back(name_);
    }
    const char* getName() const override { return name_.c_str(); }

private:
    std::string name_;
    std::vector<std::string>* deleted_;
};

std::vector<std::string> namesOf(const AM_Tree* first) {
    std::vector<std::string> names;
    for (const AM_Tree* n = first; n != nullptr; n = n->getNextSibling())
        names.push_back(n->getName());
    return names;
}

// Checks that the child chain of parent is consistent in both directions.
void expectConsistent(const AM_Tree* parent) {
    const AM_Tree* previous = nullptr;
    for (const AM_Tree* n = parent->getFirstChild(); n != nullptr; n = n->getNextSibling()) {
        EXPECT_EQ(n->getParent(), parent) << n->getName();
        EXPECT_EQ(n->getPreviousSibling(), previous) << n->getName();
        previous = n;
    }
}

// Owns a tree made of one root and the named children in the order given. root is deleted in the
// destructor's body, while the deleted list still exists, because the nodes write to it as they
// go. Nodes added later belong to the tree too and must not be deleted separately while linked,
// unless the test is about that.
struct TreeFixture {
    std::vector<std::string> deleted;
    Node* root;
    explicit TreeFixture(std::initializer_list<const char*> children) : root(new Node("root", &deleted)) {
        for (const char* name : children)
            root->add(new Node(name, &deleted));
    }
    ~TreeFixture() { delete root; }
    // Counts from 0 and gives null past the end. It walks the chain as it is now, so the same
    // index can mean another node after a move or a deletion.
    AM_Tree* child(int index) const {
        AM_Tree* n = root->getFirstChild();
        for (int i = 0; i < index && n != nullptr; ++i)
            n = n->getNextSibling();
        return n;
    }
    std::vector<std::string> childNames() const { return namesOf(root->getFirstChild()); }
};

TEST(Tree, ChildrenKeepTheOrderOfAddingAndPointToTheirParent) {
    TreeFixture tree({"a", "b", "c"});
    EXPECT_EQ(tree.childNames(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(tree.root->countChildren(), 3);
    expectConsistent(tree.root);
    // Called on b, in the middle of the chain, yet d lands behind c and takes root as its parent.
    tree.child(1)->addSibling(new Node("d", &tree.deleted));  // appended at the chain's end
    EXPECT_EQ(tree.childNames(), (std::vector<std::string>{"a", "b", "c", "d"}));
    expectConsistent(tree.root);
    EXPECT_EQ(tree.child(0)->countChildren(), 0);
    EXPECT_STREQ(AM_Tree().getName(), "Tree Object");
    EXPECT_STREQ(AM_Object().getName(), "Object");
}

TEST(Tree, MoveToFrontKeepsTheOtherChildrenInOrder) {
    struct Case { int moved; std::vector<std::string> order; };
    for (const Case& c : {Case{3, {"d", "a", "b", "c"}}, Case{0, {"a", "b", "c", "d"}}, Case{2, {"c", "a", "b", "d"}}}) {
        TreeFixture tree({"a", "b", "c", "d"});
        tree.child(c.moved)->moveToFront();
        EXPECT_EQ(tree.childNames(), c.order) << "moved child " << c.moved;
        expectConsistent(tree.root);
    }
}

TEST(Tree, InsertBeforeRelinksBothPlaces) {
    // Both indices refer to the order before the move: {0, 2} puts a in front of c, giving b, a,
    // c, d. In {2, 3} c already stands before d, so nothing changes.
    struct Case { int moved; int target; std::vector<std::string> order; };
    for (const Case& c : {Case{3, 1, {"a", "d", "b", "c"}}, Case{0, 2, {"b", "a", "c", "d"}},
                          Case{1, 0, {"b", "a", "c", "d"}}, Case{2, 3, {"a", "b", "c", "d"}},
                          Case{0, 3, {"b", "c", "a", "d"}}}) {
        TreeFixture tree({"a", "b", "c", "d"});
        tree.child(c.moved)->insertBefore(tree.child(c.target));
        EXPECT_EQ(tree.childNames(), c.order) << c.moved << " before " << c.target;
        expectConsistent(tree.root);
    }
    // Into another parent: the node leaves its old chain and joins the target's.
    TreeFixture left({"a", "b"}), right({"x", "y"});
    // From here a is deleted with right's tree, but it still notes its name in left's list. That
    // works because left is declared first and so destroyed last.
    left.child(0)->insertBefore(right.child(1));
    EXPECT_EQ(left.childNames(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(right.childNames(), (std::vector<std::string>{"x", "a", "y"}));
    expectConsistent(left.root);
    expectConsistent(right.root);
}

TEST(Tree, FindSearchesDepthFirstThroughSubtreesAndLaterSiblings) {
    // root ─ VCC: Voices ─ VCF1: Filter1, VCA1: VoiceMix
    //      ─ VCF2: Filter2
    //      ─ VMas: Master
    Node* root = new Node("main: Main Output");
    Node* vcc = new Node("VCC: Voices");
    root->add(vcc);
    vcc->add(new Node("VCF1: Filter1"));
    vcc->add(new Node("VCA1: VoiceMix"));
    root->add(new Node("VCF2: Filter2"));
    root->add(new Node("VMas: Master"));

    // A negative length selects findByName. For findByNamePrefix, 0 takes the whole given text as
    // the prefix and a positive length just that many characters: "VCA1xyz" with 4 matches "VCA1:
    // VoiceMix", with 0 it matches nothing.
    struct Case { AM_Tree* start; const char* name; int32_t length; const char* found; };
    for (const Case& c : {Case{root, "VMas: Master", -1, "VMas: Master"},
                          Case{vcc, "VMas: Master", -1, "VMas: Master"},  // later siblings of the start
                          Case{vcc->getFirstChild(), "VCF2: Filter2", -1, nullptr},  // not the parent's siblings
                          Case{root, "VMas", -1, nullptr},                          // exact names only
                          Case{root, "VCF", 0, "VCF1: Filter1"},
                          Case{vcc->getNextSibling(), "VCF", 0, "VCF2: Filter2"},
                          Case{root, "VCA1xyz", 4, "VCA1: VoiceMix"},
                          Case{root, "VCA1xyz", 0, nullptr}}) {
        // From root, "VCF" gives VCF1 and not VCF2, since the subtree of VCC is searched before
        // VCC's next sibling.
        AM_Tree* found = c.length < 0 ? c.start->findByName(c.name) : c.start->findByNamePrefix(c.name, c.length);
        if (c.found == nullptr)
            EXPECT_EQ(found, nullptr) << c.name;
        else
            EXPECT_STREQ(found != nullptr ? found->getName() : "(none)", c.found) << c.name;
    }
    EXPECT_EQ(vcc->getFirstChild()->getNextSibling()->getRoot(), root);
    delete root;
}

TEST(Tree, RootOfATopLevelChainIsItsFirstNode) {
    Node* first = new Node("first");
    // These nodes have no parent, so the root is the start of their chain; from child the way
    // leads up to third and then back to first.
    first->addSibling(new Node("second"));
    first->addSibling(new Node("third"));
    AM_Tree* third = first->getNextSibling()->getNextSibling();
    third->add(new Node("child"));
    EXPECT_EQ(third->getFirstChild()->getRoot(), first);
    EXPECT_EQ(third->getRoot(), first);
    delete first;  // takes the later siblings with it
}

TEST(Tree, SetHostMovesTheSubtreeAndLaterSiblings) {
    AM_ObjectHost oldHost(16), newHost(16);
    TreeFixture tree({"a", "b", "c"});
    tree.child(1)->add(new Node("b1"));
    tree.root->setHost(&oldHost);
    EXPECT_EQ(oldHost.getNumObjects(), 5);

    tree.child(1)->setHost(&newHost);  // b, its child b1 and the later sibling c move; a stays
    EXPECT_EQ(oldHost.getNumObjects(), 2);
    EXPECT_EQ(newHost.getNumObjects(), 3);
    EXPECT_EQ(tree.child(0)->getHost(), &oldHost);
    EXPECT_EQ(tree.child(1)->getFirstChild()->getHost(), &newHost);
    EXPECT_EQ(tree.child(2)->getHost(), &newHost);

    // The same host again changes nothing (a plain object would move to the table's end).
    const std::vector<AM_Object*> before = tableOf(newHost);
    tree.child(1)->setHost(&newHost);
    EXPECT_EQ(tableOf(newHost), before);

    // A child added to a hosted node joins that host with its subtree.
    Node* d = new Node("d", &tree.deleted);
    // d and d1 have no host until add() links d under c. Then both register, which makes 3 + 2 = 5
    // entries.
    d->add(new Node("d1", &tree.deleted));
    tree.child(2)->add(d);
    EXPECT_EQ(d->getFirstChild()->getHost(), &newHost);
    EXPECT_EQ(newHost.getNumObjects(), 5);
}

TEST(Tree, DeletingANodeDeletesItsSubtreeAndLaterSiblingsAndLeavesTheHost) {
    AM_ObjectHost host(16);
    TreeFixture tree({"a", "b", "c"});
    tree.child(1)->add(new Node("b1", &tree.deleted));
    tree.root->setHost(&host);

    delete tree.child(1);  // still linked: b, b1 and c go, a stays the last child
    // b is noted before its child, and c, as a later sibling, after the whole subtree of b. Root
    // and a stay registered, hence the 2 below.
    EXPECT_EQ(tree.deleted, (std::vector<std::string>{"b", "b1", "c"}));
    EXPECT_EQ(tree.childNames(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(host.getNumObjects(), 2);

    delete tree.child(0);  // a linked first child: the parent has no children left
    EXPECT_EQ(tree.root->getFirstChild(), nullptr);
    EXPECT_EQ(host.getNumObjects(), 1);
}

TEST(Tree, AnUnlinkedNodeIsDeletedAloneAndItsSiblingsCloseUp) {
    struct Case { int removed; std::vector<std::string> left; };
    for (const Case& c : {Case{0, {"b", "c"}}, Case{1, {"a", "c"}}, Case{2, {"a", "b"}}}) {
        TreeFixture tree({"a", "b", "c"});
        AM_Tree* node = tree.child(c.removed);
        // Unlinking takes the node out of the sibling chain, so the delete that follows removes it
        // alone, where deleting a linked node would take its later siblings along. The tree no
        // longer deletes an unlinked node; the caller has to.
        node->unlink();
        EXPECT_EQ(node->getParent(), nullptr);
        EXPECT_EQ(node->getNextSibling(), nullptr);
        delete node;
        EXPECT_EQ(tree.deleted.size(), 1u);
        EXPECT_EQ(tree.childNames(), c.left);
        expectConsistent(tree.root);
    }
}

TEST(Tree, LongSiblingChainsAreSearchedAndDeletedWithoutDeepRecursion) {
    // A search or destructor that called itself once per sibling would go 200000 calls deep and
    // could overflow the stack, so siblings have to be handled in a loop.
    constexpr int kNodes = 200000;
    std::vector<std::string> deleted;
    Node* parent = new Node("parent");
    // This node stays at the far end while the others are put in front, so finding it means
    // passing all of them. Neither it nor parent has a list, so exactly kNodes names are noted.
    parent->add(new Node("last"));
    for (int i = 0; i < kNodes; ++i) {
        Node* n = new Node("n", &deleted);
        n->insertBefore(parent->getFirstChild());  // prepend: cheap and keeps the test fast
    }
    EXPECT_EQ(parent->countChildren(), kNodes + 1);
    EXPECT_NE(parent->findByName("last"), nullptr);
    delete parent;
    EXPECT_EQ(deleted.size(), static_cast<size_t>(kNodes));
}

// ---------------------------------------------------------------------------------------------
// Symbols

TEST(Symbol, FindWalksTheChainAndComparesAtMost63Characters) {
    // 62 characters are the most that find can match here: the name of 63 is stored whole, yet
    // looking it up gives no symbol, and neither does a longer name that starts with it.
    const std::string name63(63, 's'), name62(62, 't');
    auto* first = new AM_Symbol("main", 10);
    first->next = new AM_Symbol(name62.c_str(), 20);
    first->next->next = new AM_Symbol(name63.c_str(), 30);
    // A second "main" with another value shows that the first match wins: 10, not 40.
    first->next->next->next = new AM_Symbol("main", 40);

    struct Case { std::string name; int32_t value; };
    for (const Case& c : {Case{"main", 10}, Case{name62, 20}, Case{name63, -1}, Case{name63 + "x", -1},
                          Case{"mai", -1}, Case{"", -1}}) {
        const AM_Symbol* s = AM_Symbol::find(first, c.name.c_str());
        EXPECT_EQ(s != nullptr ? s->value : -1, c.value) << c.name;
    }
    EXPECT_EQ(std::strlen(first->next->next->name), 63u);
    EXPECT_EQ(first->argumentCount, 0);
    delete first;  // the whole chain
}

TEST(Symbol, DeletingTheHeadDeletesTheChain) {
    // Static because the member functions of a local class can't use the enclosing function's
    // ordinary local variables.
    static int alive = 0;
    struct Counted : AM_Symbol {
        Counted() : AM_Symbol("x", 0) { ++alive; }
        // The followers are deleted through AM_Symbol pointers, so the count returns to 0 only if
        // each of those deletions also runs this destructor.
        ~Counted() override { --alive; }
    };
    auto* head = new Counted;
    AM_Symbol* tail = head;
    // Appends 100000 symbols behind the head, with tail kept on the newest one; deleting such a
    // chain by one nested call per symbol would go just as deep.
    for (int i = 0; i < 100000; ++i)
        tail = tail->next = new Counted;
    EXPECT_EQ(alive, 100001);
    delete head;
    EXPECT_EQ(alive, 0);
}

}  // namespace
