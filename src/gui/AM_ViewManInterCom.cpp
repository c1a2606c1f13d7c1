// The view manager's InterCom: messages posted to the engine's channel, and the messages the
// channel collected for the editor, delivered on the tick to the view manager, to kinds of
// objects (message 8) and to controls by name.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/messages/AM_InterComObject.h"
#include "engine/messages/AM_InterComRing.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewManInternal.h"
#include "gui/AM_View_Interface.h"

namespace {

// One place is kept for the terminating zero. Null does not count as too long, so callers test for
// it themselves.
bool tooLong(const char* text) { return text != nullptr && std::strlen(text) > size_t(kInterComNameSize - 1); }

}  // namespace

// Checks the names, then writes the message as one string into the channel parameter. True means
// it was handed to the channel, not that an addressee received it.
bool AM_ViewMan::postInterComMessage(const char* addressees, const char* subject, const char* body) {
    if (addressees == nullptr || subject == nullptr) {
        AM_STD::logString("AM_ViewMan::postInterComMessage without addressee or subject");
        return false;
    }
    // Each addressee of the comma-separated list, and the subject, fit a name.
    for (const char *start = addressees, *comma = nullptr;; start = comma + 1) {
        comma = std::strchr(start, ',');
        const size_t length = comma != nullptr ? size_t(comma - start) : std::strlen(start);
        if (length > size_t(kInterComNameSize - 1)) {
            AM_STD::log("AM_ViewMan::postInterComMessage: addressee too long: %s", addressees);
            return false;
        }
        // Leaving here also keeps the loop step from computing comma + 1 on a null pointer.
        if (comma == nullptr)
            break;
    }
    if (tooLong(subject)) {
        AM_STD::log("AM_ViewMan::postInterComMessage: subject too long: %s", subject);
        return false;
    }
    const ParamInfo* channel = viewInterface_ != nullptr ? viewInterface_->findParameter("iCom", "iMSG") : nullptr;
    if (channel == nullptr) {
        AM_STD::logString("CAN'T FIND iCom:iMSG");
        return false;
    }
    // Addressee ViewMan, subject COM_WARNING_DIALOG and body Hi become
    // "\@ViewMan\#COM_WARNING_DIALOG\+Hi". A null body still gets its marker, followed by nothing.
    const std::string text = std::string("\\@") + addressees + "\\#" + subject + "\\+" + (body != nullptr ? body : "");
    viewInterface_->setStringParameter(channel, text.c_str());
    return true;
}

void AM_ViewMan::pollInterComQueue() {
    AM_InterComObject* channel = viewInterface_ != nullptr ? viewInterface_->getInterComObject() : nullptr;
    if (channel == nullptr) {
        // Polling repeats, so the missing channel is logged only the first time.
        if (!interComMissingLogged_)
            AM_STD::logString("can't find InterCom message queue parameter");
        interComMissingLogged_ = true;
        return;
    }
    channel->pollMessages([this](const char* text) { deliverInterCom(text); });
}

void AM_ViewMan::deliverInterCom(const char* text) {
    if (text == nullptr)
        return;
    // Addressees and subject are required, while a missing body marker is accepted. The log shows
    // at most 64 characters of the text.
    if (std::strstr(text, "\\@") == nullptr || std::strstr(text, "\\#") == nullptr) {
        AM_STD::log("AM_ViewMan: InterCom message without markers: %.64s", text);
        return;
    }
    // Zero-filled, so whatever the split leaves unwritten reads as an empty string.
    std::array<AM_InterComName, kInterComMaxAddressees> names{};
    std::vector<char> subject(kInterComNameSize, '\0');
    std::vector<char> body(kInterComBodySize, '\0');
    const int32_t count = splitInterComMessage(text, kInterComBodySize, names, subject, body);
    // Kinds are gathered as bits and sent once after the loop: kinds 1 and 3 give 10, and
    // sendMessage runs once for both.
    uint32_t kinds = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = names[size_t(i)].data();
        // The order of the tests decides who gets a name: the view manager first, then a kind,
        // then a control. A control named like either of the first two is not reached from here.
        if (std::strcmp(name, "ViewMan") == 0) {
            receiveCom(subject.data(), body.data());
            continue;
        }
        bool isKind = false;
        for (int k = 0; k < AM_Kind::kNameCount; ++k)
            if (AM_Kind::kNames[k] != nullptr && std::strcmp(AM_Kind::kNames[k], name) == 0) {
                kinds |= 1u << k;
                isKind = true;
            }
        if (isKind)
            continue;
        if (root_ != nullptr) {
            // A control that is not found and one that is no AM_GuiObject both end up null here,
            // so both are logged as not found.
            if (auto* target = dynamic_cast<AM_GuiObject*>(AM_GuiObject::findControl(root_, name)))
                target->receiveCom(subject.data(), body.data());
            else
                AM_STD::log("AM_ViewMan: InterCom addressee %s not found", name);
        }
    }
    if (kinds != 0) {
        // The message itself carries no data, so receivers find subject and body in these two
        // fields while sendMessage runs. They are reset afterwards because the buffers end with
        // this method.
        currentSubject_ = subject.data();
        currentBody_ = body.data();
        sendMessage(kinds, AM_TreeMsg::kInterCom, 0, nullptr);
        currentSubject_ = currentBody_ = "";
    }
}

// Handles the messages addressed to the view manager itself. A subject that matches none of the
// cases is ignored without a log entry.
void AM_ViewMan::receiveCom(const char* subject, const char* body) {
    if (subject == nullptr)
        return;
    const char* text = body != nullptr ? body : "";
    if (std::strcmp(subject, "COM_LATENCY_EMERGENCY") == 0) {
        // Only the body "reset" has an effect; any other body under this subject is dropped.
        if (std::strcmp(text, "reset") == 0) {
            queueNotice(AM_NoticeBoxFactory::kBaseLatencyEmergency, "Base Latency Reset",
                        "'Base Latency' was reset to the default setting of '16 samples' due to your host sending irregular buffer "
                        "sizes.\n\nFor more information refer to the manual section Configuration > Audio > Base Latency\n");
            // Passes true for save, unlike the state report below, which passes false.
            storeInterComPreference("AudioPrefs", "BaseLatencyBuffer16", "YES", true);
        }
        return;
    }
    if (std::strcmp(subject, "COM_AUDIO_PREF_STATE_REPORT") == 0) {
        const char* colon = std::strchr(text, ':');
        if (colon == nullptr) {
            AM_STD::log("AM_ViewMan: audio preference report without a value: %s", text);
            return;
        }
        // Splits at the first colon, so "Key:a:b" stores a:b under Key. The temporary key string
        // lives until the call returns, which keeps its c_str valid.
        storeInterComPreference("AudioPrefs", std::string(text, colon).c_str(), colon + 1, false);
        return;
    }
    if (std::strcmp(subject, "COM_WAVETABLE_MISSING") == 0) {
        queueNotice(AM_NoticeBoxFactory::kWavetableMissing, "Wavetable Missing", text);
        return;
    }
    if (std::strcmp(subject, "COM_WARNING_DIALOG") == 0) {
        queueNotice(AM_NoticeBoxFactory::kSimple, "Warning", text);
        return;
    }
}

void AM_ViewMan::storeInterComPreference(const char* group, const char* key, const char* value, bool save) {
    setPreference(group, key, value, 0, AM_PreferenceType::kAudio, save);
}
