/*
 * Tests the plug-in factory from registration to the instance a host receives, including its
 * refusals and what it logs. Most tests build a private factory, register classes backed by small
 * creation functions and release it at the end. The Probe class counts its live objects and
 * references, which shows whether a failed creation leaks and who owns a successful one. The last
 * two tests cover the shared factory, which is built on demand, and the product's own entry point.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "plugin/vst3/AM_VST3_Factory.h"
#include "plugin/vst3/sdk/CPluginFactory.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "support/LogCapture.h"

using namespace Steinberg;
using vexa_test::LogCapture;

namespace {

// A counted object that answers only IPluginBase, and tells when it is gone.
class Probe : public IPluginBase {
public:
    // Must be back at 0 after each creation case; a higher value means an instance was left
    // without an owner.
    static inline int live = 0;
    Probe() { ++live; }
    virtual ~Probe() { --live; }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        // On a match the macro adds a reference, stores the pointer and returns kResultOk, so the
        // lines after both macros run only for an ID that is neither of these.
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IPluginBase)
        QUERY_INTERFACE(iid, obj, IPluginBase::iid, IPluginBase)
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override {
        if (--refs == 0) {
            // The object is gone after this, so the return value is a literal and not a read of
            // refs.
            delete this;
            return 0;
        }
        return refs;
    }
    tresult PLUGIN_API initialize(FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }
    // The creator holds the first reference. A successful query raises the count to 2, so the 1
    // expected by the creation test holds only if the factory gives up the creation reference.
    uint32 refs = 1;
};

FUnknown* makeProbe(void*) { return static_cast<IPluginBase*>(new Probe); }
FUnknown* makeNothing(void*) { return nullptr; }
FUnknown* throwBadAlloc(void*) { throw std::bad_alloc(); }
FUnknown* throwOther(void*) { throw std::runtime_error("broken"); }

// The first test registers only kProbeId, which makes kOtherId its unknown class; the record
// conversion test registers both.
const TUID kProbeId = INLINE_UID(0x11111111, 0x22222222, 0x33333333, 0x44444444);
const TUID kOtherId = INLINE_UID(0x55555555, 0x66666666, 0x77777777, 0x88888888);

// The factory's log quotes this name when a creation fails, so it has to agree with the 'Probe' in
// the expected messages.
PClassInfo2 classInfo(const TUID cid, const char* name) {
    return PClassInfo2(cid, PClassInfo::kManyInstances, kVstAudioEffectClass, name, 0, "Fx", "Maker", "2.0.0",
                       "VST 3.7.0");
}

// The caller owns the one reference and must release it. The refusal test expects that release to
// return 0, which also shows that its queries left no reference behind.
CPluginFactory* newFactory() { return new CPluginFactory(PFactoryInfo("Maker", "https://maker", "mailto:m@maker", 16)); }

}  // namespace

TEST(CPluginFactory, CreatesInstancesThroughTheRegisteredFunction) {
    struct Case {
        const char* what;
        CPluginFactory::CreateFunction create;
        const TUID* asked;
        const FUID* iid;
        tresult result;
        // Part of the message expected on failure; null only for the succeeding case, which does
        // not read it.
        const char* logged;
    };
    // A null creation function and one that returns null get the same answer. Exceptions come back
    // as result codes, with std::bad_alloc told apart from the rest; one that escaped
    // createInstance would fail the test.
    const Case cases[] = {
        {"the interface asked for", &makeProbe, &kProbeId, &IPluginBase::iid, kResultOk, nullptr},
        {"an interface the class lacks", &makeProbe, &kProbeId, &Vst::IEditController::iid, kNoInterface,
         "lacks the requested interface"},
        {"an unknown class", &makeProbe, &kOtherId, &IPluginBase::iid, kNoInterface, "no class with the requested ID"},
        {"no instance made", &makeNothing, &kProbeId, &IPluginBase::iid, kNotImplemented, "gave no instance"},
        {"no creation function", nullptr, &kProbeId, &IPluginBase::iid, kNotImplemented, "gave no instance"},
        {"out of memory", &throwBadAlloc, &kProbeId, &IPluginBase::iid, kOutOfMemory, "out of memory creating 'Probe'"},
        {"a failing constructor", &throwOther, &kProbeId, &IPluginBase::iid, kInternalError, "creating 'Probe' failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new factory for each case, because the same ID is registered every time and a second
        // registration in one factory is refused.
        CPluginFactory* factory = newFactory();
        const PClassInfo2 info = classInfo(kProbeId, "Probe");
        ASSERT_TRUE(factory->registerClass(&info, c.create));
        LogCapture log;
        void* obj = reinterpret_cast<void*>(1);
        // The class ID travels as 16 raw bytes behind a character pointer, not as text, so it must
        // not be treated as a terminated string.
        EXPECT_EQ(factory->createInstance(reinterpret_cast<FIDString>(*c.asked), c.iid->toTUID(),
                                          &obj),
                  c.result);
        if (c.result == kResultOk) {
            ASSERT_NE(obj, nullptr);
            // The void pointer holds an IPluginBase address, so it is turned back into that type
            // first and only then into Probe.
            auto* probe = static_cast<Probe*>(static_cast<IPluginBase*>(obj));
            EXPECT_EQ(probe->refs, 1u) << "the caller holds the only reference";
            probe->release();
        } else {
            EXPECT_EQ(obj, nullptr);
            EXPECT_TRUE(log.has(c.logged)) << log.text();
        }
        // Where the class lacks the interface, makeProbe has already run, so the count is 0 only
        // if the factory released the instance after the failed query.
        EXPECT_EQ(Probe::live, 0) << "no instance left behind";
        factory->release();
    }
}

TEST(CPluginFactory, RefusesBadArgumentsAndDuplicateClasses) {
    CPluginFactory* factory = newFactory();
    const PClassInfo2 info = classInfo(kProbeId, "Probe");
    EXPECT_TRUE(factory->registerClass(&info, &makeProbe));
    LogCapture log;
    EXPECT_FALSE(factory->registerClass(&info, &makeProbe));
    EXPECT_TRUE(log.has("has the ID of a registered class")) << log.text();
    // The cast selects the PClassInfo2 overload; a bare nullptr would fit several record types.
    EXPECT_FALSE(factory->registerClass(static_cast<const PClassInfo2*>(nullptr), &makeProbe));
    EXPECT_EQ(factory->countClasses(), 1);

    EXPECT_EQ(factory->createInstance(reinterpret_cast<FIDString>(kProbeId), IPluginBase::iid, nullptr),
              kInvalidArgument);
    void* obj = reinterpret_cast<void*>(1);
    // A missing class ID still clears the output, so the caller does not keep the old pointer
    // value.
    EXPECT_EQ(factory->createInstance(nullptr, IPluginBase::iid, &obj), kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
    PClassInfo2 out;
    EXPECT_EQ(factory->getClassInfo2(1, &out), kInvalidArgument);
    EXPECT_EQ(factory->setHostContext(nullptr), kNotImplemented);

    void* answered = nullptr;
    for (const FUID* iid : {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid}) {
        ASSERT_EQ(factory->queryInterface(*iid, &answered), kResultOk);
        static_cast<FUnknown*>(answered)->release();
    }
    // answered still holds the address from the last successful query, so the null check shows
    // that the refusal overwrote it.
    EXPECT_EQ(factory->queryInterface(Vst::IComponent::iid, &answered), kNoInterface);
    EXPECT_EQ(answered, nullptr);
    EXPECT_EQ(factory->release(), 0u);
}

TEST(CPluginFactory, EveryRecordKindGivesTheSameClassInAllThree) {
    // A UTF-16 registration with a non-ASCII name and a name that overflows the 8-bit field.
    PClassInfoW wide(kOtherId, 1, kVstAudioEffectClass, u"Vexa \u00c4\U0001F3B9", 2, "Instrument", u"Ovra",
                     u"1.2.3", u"VST 3.7.0");
    PClassInfo plain(kProbeId, 1, kVstAudioEffectClass, "Plain");
    CPluginFactory* factory = newFactory();
    // Registration order sets the index: plain is 0, wide is 1, and the cut record added later is
    // 2.
    ASSERT_TRUE(factory->registerClass(&plain, &makeProbe));
    ASSERT_TRUE(factory->registerClass(&wide, &makeProbe));

    PClassInfo2 info2;
    ASSERT_EQ(factory->getClassInfo2(0, &info2), kResultOk);
    EXPECT_STREQ(info2.name, "Plain");
    EXPECT_STREQ(info2.version, "") << "a plain record has no version";
    ASSERT_EQ(factory->getClassInfo2(1, &info2), kResultOk);
    // U+00C4 takes two UTF-8 bytes. U+1F3B9 is a surrogate pair in UTF-16 and must be joined
    // before encoding to give these four bytes.
    EXPECT_STREQ(info2.name, "Vexa \xC3\x84\xF0\x9F\x8E\xB9");
    EXPECT_STREQ(info2.vendor, "Ovra");
    EXPECT_STREQ(info2.version, "1.2.3");
    EXPECT_EQ(info2.classFlags, 2u);

    PClassInfoW back;
    ASSERT_EQ(factory->getClassInfoUnicode(1, &back), kResultOk);
    EXPECT_EQ(std::u16string(back.name), u"Vexa \u00c4\U0001F3B9");
    ASSERT_EQ(factory->getClassInfoUnicode(0, &back), kResultOk);
    EXPECT_EQ(std::u16string(back.name), u"Plain");

    // A 63-byte field cut inside a two-byte character loses the whole character.
    std::string nearlyFull(62, 'a');
    // 62 letters and 2 bytes make 64, the whole name field, so no terminator is stored. Keeping 63
    // bytes would leave 0xC3 without its second byte, so 62 remain.
    nearlyFull += "\xC3\x84";
    const TUID cutId = INLINE_UID(1, 2, 3, 4);
    PClassInfo2 cut = classInfo(cutId, "");
    std::memcpy(cut.name, nearlyFull.data(), sizeof(cut.name));  // unterminated on purpose
    ASSERT_TRUE(factory->registerClass(&cut, &makeProbe));
    ASSERT_EQ(factory->getClassInfo2(2, &info2), kResultOk);
    EXPECT_EQ(std::string(info2.name), std::string(62, 'a'));
    factory->release();
}

TEST(CPluginFactory, SharedFactoryLivesWhileReferenced) {
    // Static storage lets the lambda count without a capture; the reset matters when the test is
    // repeated in one process.
    static int builds = 0;
    builds = 0;
    auto build = []() -> CPluginFactory* {
        ++builds;
        return newFactory();
    };
    IPluginFactory* first = CPluginFactory::acquireShared(build);
    // The build function runs only when no shared factory is alive, so this call returns the first
    // one with another reference, and two releases are needed to end it.
    IPluginFactory* second = CPluginFactory::acquireShared(build);
    EXPECT_EQ(first, second);
    EXPECT_EQ(builds, 1);
    second->release();
    first->release();
    IPluginFactory* third = CPluginFactory::acquireShared(build);
    EXPECT_EQ(builds, 2) << "the last release ends the shared factory";
    third->release();

    LogCapture log;
    // The third reference has to be released before this, or the living factory would be returned
    // and the throwing function would not run.
    EXPECT_EQ(CPluginFactory::acquireShared([]() -> CPluginFactory* { throw std::bad_alloc(); }), nullptr);
    EXPECT_TRUE(log.has("the factory could not be built")) << log.text();
    IPluginFactory* fourth = CPluginFactory::acquireShared(build);
    EXPECT_NE(fourth, nullptr) << "a failed build leaves no broken factory behind";
    fourth->release();
}

TEST(CPluginFactory, ProductFactoryCreatesTheInstrumentByItsClassId) {
    IPluginFactory* factory = GetPluginFactory();
    ASSERT_NE(factory, nullptr);
    PClassInfo info;
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    EXPECT_EQ(AM_VST3::kProcessorClassId, FUID::fromTUID(info.cid));
    void* obj = nullptr;
    // The controller interface is requested under the processor's class ID, so one class has to
    // answer for both roles.
    ASSERT_EQ(factory->createInstance(info.cid, Vst::IEditController::iid, &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    // A result of 0 shows that createInstance handed over the sole reference.
    EXPECT_EQ(static_cast<Vst::IEditController*>(obj)->release(), 0u);
    factory->release();
}
