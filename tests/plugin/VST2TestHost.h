#pragma once
// A small VST 2.4 host for the tests: loads the built plug-in library, creates instances through
// VSTPluginMain only, answers the plug-in's callback from a scripted host state and counts what
// the plug-in asked for. One host at a time (the callback finds it through a global).
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugin/vst2/sdk/AM_VST2_Interface.h"

namespace vst2_test {

using EntryProc = AEffect* (*)(AM_VST2_HostCallback);

// The library stays mapped after dlclose (RTLD_NODELETE): its log keeps state on the heap for
// the life of the process, which the leak checker would otherwise report.
class PluginLibrary {
public:
    PluginLibrary() : handle_(::dlopen(VEXA_VST3_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {}
    ~PluginLibrary() {
        if (handle_ != nullptr)
            ::dlclose(handle_);
    }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    void* handle() const { return handle_; }
    EntryProc entry(const char* name = "VSTPluginMain") const {
        return handle_ != nullptr ? reinterpret_cast<EntryProc>(::dlsym(handle_, name)) : nullptr;
    }

private:
    void* handle_;
};

class TestHost {
public:
    TestHost() { current() = this; }
    ~TestHost() {
        closeAll();
        current() = nullptr;
    }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // ---- what the host answers ----
    intptr_t version = 2400;
    int32_t processLevel = AM_VST2::kProcessLevelRealtime;
    std::string productName = "VexaTestHost";
    bool givesProductName = true;
    bool givesTime = false;
    VstTimeInfo time{};

    // ---- what the plug-in asked ----
    std::array<std::atomic<int32_t>, 64> calls{};
    int32_t count(int32_t opcode) const { return calls[static_cast<size_t>(opcode)].load(); }
    void clearCounts() {
        for (auto& c : calls)
            c.store(0);
    }

    AEffect* open(const char* entryName = "VSTPluginMain") {
        EntryProc entry = library_.entry(entryName);
        if (entry == nullptr)
            return nullptr;
        AEffect* effect = entry(&TestHost::callback);
        if (effect != nullptr)
            effects_.push_back(effect);
        return effect;
    }
    // An instance opened and started the way hosts do: open, rate, block size, resume.
    AEffect* start(float rate = 48000.0f, int32_t block = 512) {
        AEffect* e = open();
        if (e == nullptr)
            return nullptr;
        dispatch(e, AM_VST2::kOpen);
        dispatch(e, AM_VST2::kSetSampleRate, 0, 0, nullptr, rate);
        dispatch(e, AM_VST2::kSetBlockSize, 0, block);
        dispatch(e, AM_VST2::kMainsChanged, 0, 1);
        dispatch(e, AM_VST2::kStartProcess);
        return e;
    }
    void close(AEffect* effect) {
        for (auto it = effects_.begin(); it != effects_.end(); ++it)
            if (*it == effect) {
                effects_.erase(it);
                effect->dispatcher(effect, AM_VST2::kClose, 0, 0, nullptr, 0.0f);
                return;
            }
    }
    void closeAll() {
        while (!effects_.empty())
            close(effects_.back());
    }
    bool loaded() const { return library_.handle() != nullptr; }
    const PluginLibrary& library() const { return library_; }

    static intptr_t dispatch(AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                             float opt = 0.0f) {
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    static std::string text(AEffect* e, int32_t opcode, int32_t index = 0) {
        char buffer[256] = {};
        dispatch(e, opcode, index, 0, buffer);
        return buffer;
    }

    // Renders frames in blocks of block frames into stereo buffers; returns the left channel
    // and right channel concatenated per block (L then R).
    struct Rendered {
        std::vector<float> left, right;
    };
    static Rendered render(AEffect* e, int32_t frames, int32_t block) {
        Rendered out;
        std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
        float* outputs[2] = {l.data(), r.data()};
        for (int32_t done = 0; done < frames; done += block) {
            const int32_t n = std::min(block, frames - done);
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            e->processReplacing(e, nullptr, outputs, n);
            out.left.insert(out.left.end(), l.begin(), l.begin() + n);
            out.right.insert(out.right.end(), r.begin(), r.begin() + n);
        }
        return out;
    }

    // Sends MIDI messages of three bytes at their frame offsets.
    struct Midi {
        uint8_t status, data1, data2;
        int32_t frame = 0;
    };
    static void sendMidi(AEffect* e, const std::vector<Midi>& messages) {
        std::vector<VstMidiEvent> events(messages.size());
        std::vector<VstEvent*> pointers(messages.size() + 2, nullptr);
        for (size_t i = 0; i < messages.size(); ++i) {
            VstMidiEvent& m = events[i];
            std::memset(&m, 0, sizeof(m));
            m.type = AM_VST2::kVstMidiType;
            m.byteSize = sizeof(VstMidiEvent);
            m.deltaFrames = messages[i].frame;
            m.midiData[0] = static_cast<char>(messages[i].status);
            m.midiData[1] = static_cast<char>(messages[i].data1);
            m.midiData[2] = static_cast<char>(messages[i].data2);
            pointers[i] = reinterpret_cast<VstEvent*>(&m);
        }
        // The record ends in an open array of pointers.
        std::vector<unsigned char> block(offsetof(VstEvents, events) + pointers.size() * sizeof(VstEvent*));
        auto* list = reinterpret_cast<VstEvents*>(block.data());
        list->numEvents = static_cast<int32_t>(messages.size());
        std::memcpy(block.data() + offsetof(VstEvents, events), pointers.data(), pointers.size() * sizeof(VstEvent*));
        dispatch(e, AM_VST2::kProcessEvents, 0, 0, list);
    }

private:
    static TestHost*& current() {
        static TestHost* host = nullptr;
        return host;
    }
    static intptr_t callback(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
        TestHost* host = current();
        if (host == nullptr)
            return 0;
        if (opcode >= 0 && opcode < static_cast<int32_t>(host->calls.size()))
            host->calls[static_cast<size_t>(opcode)].fetch_add(1);
        switch (opcode) {
        case AM_VST2::audioMasterVersion:
            return host->version;
        case AM_VST2::audioMasterGetCurrentProcessLevel:
            return host->processLevel;
        case AM_VST2::audioMasterGetProductString:
            if (!host->givesProductName || ptr == nullptr)
                return 0;
            std::strncpy(static_cast<char*>(ptr), host->productName.c_str(), AM_VST2::kMaxProductTextLength - 1);
            return 1;
        case AM_VST2::audioMasterGetTime:
            return host->givesTime ? reinterpret_cast<intptr_t>(&host->time) : 0;
        case AM_VST2::audioMasterWantMidi:
        case AM_VST2::audioMasterIOChanged:
        case AM_VST2::audioMasterUpdateDisplay:
            return 1;
        default:
            return 0;
        }
    }

    PluginLibrary library_;
    std::vector<AEffect*> effects_;
};

}  // namespace vst2_test
