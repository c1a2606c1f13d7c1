#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// The last state a host handed over that the engine refused. Hosts hand one saved state over more
// than once (a VST 3 host sets a session's component state again after restoring it); the same
// refused bytes are then refused at once, without reading them again, so a damaged session is
// reported once in the log, not once per handover. A state the engine took forgets the refusal.
class AM_RefusedState {
public:
    bool isRepeat(const char* text, int32_t size) const {
        return text != nullptr && size > 0 && !bytes_.empty() && bytes_.size() == static_cast<size_t>(size) &&
               std::memcmp(bytes_.data(), text, bytes_.size()) == 0;
    }
    void remember(const char* text, int32_t size) {
        if (text != nullptr && size > 0)
            bytes_.assign(text, static_cast<size_t>(size));
    }
    void forget() { bytes_.clear(); }

private:
    std::string bytes_;
};
