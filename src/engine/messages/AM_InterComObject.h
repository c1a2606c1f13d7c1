#pragma once
// The engine's message channel "iCom": an audio object through which the editor and engine
// objects that do not know each other exchange short text messages. Towards the engine a message
// is set as the text parameter "iMSG" and delivered at once on the sender's thread, to object
// kinds (tree message 8), to objects by name and to the audio-preference object ("Preferences").
// Away from the engine messages wait in the ring (AM_InterComRing) until the editor collects
// them through "iMSGt" / pollMessages; "MSGqd" shows how many wait.
//
// Threads: see AM_InterComRing for storing and collecting. Delivery towards the engine takes no
// lock and runs on the caller's thread (normally the GUI thread), receivers with it. The
// render posts with queueMessageFromAudioThread, never with queueMessage.
#include <cstdint>

#include "engine/messages/AM_InterComRing.h"
#include "engine/objects/AM_AudioObject.h"

class AM_IParameterProvider;
class AM_PreferencesAudio;

// What delivery needs of the audio manager that owns the channel.
class AM_InterComRouter {
public:
    virtual ~AM_InterComRouter() = default;
    // The engine object of that name, or null.
    virtual AM_AudioObject* findObject(const char* name) = 0;
    // The product's audio-preference object from the instance record, or null.
    virtual AM_PreferencesAudio* getPreferencesAudio() = 0;
    virtual AM_IParameterProvider* getParameterProvider() = 0;
};

class AM_InterComObject : public AM_AudioObject, public AM_InterComSource {
public:
    static constexpr int32_t kParameterCount = 3;
    enum : int32_t { kParamMessageIn = 0, kParamMessageOut = 1, kParamQueued = 2 };

    // Named "iCom", kinds "AudioMetaProcess" and "ViewMan", 3 parameters, no audio channels.
    AM_InterComObject(AM_AudioMan* owner, int32_t slotCount = AM_InterComRing::kDefaultSlotCount,
                      int32_t slotSize = AM_InterComRing::kDefaultSlotSize);
    ~AM_InterComObject() override;

    // Without a router, names are looked up in the channel's own tree and "Preferences" reaches
    // nobody.
    void setRouter(AM_InterComRouter* router) { router_ = router; }

    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 0; }
    const ParamInfo* getParameterInfo(int32_t index) override;
    void* getParameterPointer(int32_t index) override;
    float getParameterValue(int32_t index) override;
    // Index 1: the next waiting message (see popMessage).
    void* getParameterData(int32_t index) override { return const_cast<char*>(popMessage(index)); }
    // Index 0: delivers the text towards the engine; other indices do nothing.
    void setParameterComplex(int32_t index, const void* data) override;

    // The next waiting message for index 1, else null. The caller holds the channel lock.
    const char* popMessage(int32_t index);
    void queueMessage(const char* addressees, const char* subject, const char* body) {
        ring_.queueMessage(addressees, subject, body);
    }
    bool queueMessageFromAudioThread(const char* addressees, const char* subject, const char* body) {
        return ring_.queueMessageFromAudioThread(addressees, subject, body);
    }
    template <typename Deliver>
    int32_t pollMessages(Deliver&& deliver) {
        return ring_.pollMessages(std::forward<Deliver>(deliver));
    }
    // Delivers one message text towards the engine (what setting "iMSG" does).
    void deliverMessage(const char* text);

    const char* getCurrentSubject() const override { return currentSubject_; }
    const char* getCurrentBody() const override { return currentBody_; }

    AM_InterComRing& ring() { return ring_; }

private:
    AM_AudioObject* findByName(const char* name);

    AM_InterComRing ring_;
    const char* currentSubject_ = nullptr;
    const char* currentBody_ = nullptr;
    AM_InterComRouter* router_ = nullptr;
    ParamInfo parameters_[kParameterCount];
};
