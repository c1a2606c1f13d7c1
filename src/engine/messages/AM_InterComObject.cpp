/*
 * Takes a message text apart, hands it to its receivers before returning, and exposes the ring of
 * waiting messages as parameters. Setting parameter 0 leads to deliverMessage, which splits the
 * text, sends one tree message to the kinds it names and then calls receiveCom on the objects
 * found by name. The way back uses the ring alone: parameter 1 takes the next message out and
 * parameter 2 reads the count.
 */
#include "engine/messages/AM_InterComObject.h"

#include <cstring>

#include "engine/messages/AM_PreferencesAudio.h"
#include "foundation/AM_Log.h"

AM_InterComObject::AM_InterComObject(AM_AudioMan* owner, int32_t slotCount, int32_t slotSize)
    : AM_AudioObject(owner, "iCom"), ring_(slotCount, slotSize) {
    addCategoryBits(AM_Kind::kAudioMetaProcess | AM_Kind::kViewMan);
    parameterCount_ = kParameterCount;
    requiredChannels_ = 0;
    channelCount_ = 0;
    const auto text = [](const char* shortName, const char* longName, uint32_t flags) {
        ParamInfo p(shortName, longName, AM_ParamType::kComplexText, 0, 0, 1, "");
        p.flags |= flags;
        return p;
    };
    parameters_[kParamMessageIn] = text("iMSG", "intercom MSG", 0x8001180);
    parameters_[kParamMessageOut] = text("iMSGt", "MSG transmit", 0x8000180);
    parameters_[kParamQueued] = ParamInfo("MSGqd", "messages queued", AM_ParamType::kMeter, 0, 0, 0, "");
}

AM_InterComObject::~AM_InterComObject() = default;

const ParamInfo* AM_InterComObject::getParameterInfo(int32_t index) {
    // The limit is refreshed from the ring on each call, as the ring may have raised the requested
    // size. A slot of 512 bytes gives 511 characters, with one byte kept for the NUL.
    if (index == kParamMessageIn || index == kParamMessageOut) {
        parameters_[index].maxValue = static_cast<float>(ring_.slotSize() - 1);
        return &parameters_[index];
    }
    if (index == kParamQueued) {
        parameters_[index].maxValue = static_cast<float>(ring_.slotCount());
        return &parameters_[index];
    }
    return nullptr;
}

void* AM_InterComObject::getParameterPointer(int32_t index) {
    return index == kParamQueued ? ring_.queuedPointer() : nullptr;
}

float AM_InterComObject::getParameterValue(int32_t index) {
    return index == kParamQueued ? ring_.queued() : 0.0f;
}

const char* AM_InterComObject::popMessage(int32_t index) {
    return index == kParamMessageOut ? ring_.popMessage() : nullptr;
}

void AM_InterComObject::setParameterComplex(int32_t index, const void* data) {
    if (index == kParamMessageIn && data != nullptr)
        deliverMessage(static_cast<const char*>(data));
}

AM_AudioObject* AM_InterComObject::findByName(const char* name) {
    // The router's answer is final: a null from it is not followed by a search of the tree.
    if (router_ != nullptr)
        return router_->findObject(name);
    auto* root = asAudioObject(getRoot());
    if (root == nullptr)
        return nullptr;
    if (AM_AudioObject* found = root->findByFullName(name))
        return found;
    return root->findByShortName(name);
}

void AM_InterComObject::deliverMessage(const char* text) {
    // The parts live on this stack frame, so a receiver must copy whatever it wants to keep after
    // it returns.
    AM_InterComName names[kInterComMaxAddressees];
    char subject[kInterComNameSize];
    char body[kInterComBodySize];
    const int32_t count = splitInterComMessage(text, ring_.slotSize(), names, subject, body);
    // Receivers reached by kind read the delivery through getCurrentSubject / getCurrentBody; a
    // receiver may itself deliver a message, so the outer delivery is restored afterwards.
    const char* outerSubject = currentSubject_;
    const char* outerBody = currentBody_;
    currentSubject_ = subject;
    currentBody_ = body;

    uint32_t mask = 0;
    bool handled[kInterComMaxAddressees] = {};
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t bit = 0; bit < AM_Kind::kNameCount && AM_Kind::kNames[bit][0] != 0; ++bit) {
            if (std::strcmp(names[i].data(), AM_Kind::kNames[bit]) == 0) {
                mask |= 1u << bit;
                // Keeps a kind's name from being looked up as an object name as well. A kind named
                // twice still sets one bit, whereas an object named twice is called twice.
                handled[i] = true;
            }
        }
    }
    // One broadcast: an object that carries several of the named kinds hears the message once.
    if (mask != 0)
        sendMessage(mask, AM_TreeMsg::kInterCom, 0, nullptr);

    for (int32_t i = 0; i < count; ++i) {
        if (handled[i])
            continue;
        const char* name = names[i].data();
        if (AM_AudioObject* object = findByName(name)) {
            // Tried only when no object has that name, so an object called "Preferences" would
            // take the message instead.
            object->receiveCom(subject, body);
        } else if (std::strcmp(name, "Preferences") == 0 && router_ != nullptr &&
                   router_->getPreferencesAudio() != nullptr) {
            router_->getPreferencesAudio()->receiveCom(subject, body, this, router_->getParameterProvider());
        } else {
            AM_STD::log("AM_InterComObject::setParameterComplex addressee not found for name: \"%s\"", name);
        }
    }
    // After the outermost delivery both pointers are null again and no longer refer to this stack
    // frame.
    currentSubject_ = outerSubject;
    currentBody_ = outerBody;
}
