#pragma once

#include <chrono>
#include <cstdint>

// A host that opens a project makes the instance and hands it the project's state right away; a
// state handed over within the first second of the instance's life is taken as the project's
// ("from song"). The second is measured on a steady clock from the moment the instance was set
// up, not by whole wall-clock seconds, so a restore 10 ms after the set-up counts whichever side
// of a second boundary it falls on.
class AM_SongRestoreWindow {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kLength{1000};

    void start() { created_ = Clock::now(); }
    bool isOpen() const { return Clock::now() - created_ < kLength; }
    // For tests: as if the instance had been set up `age` ago.
    void setAge(Clock::duration age) { created_ = Clock::now() - age; }

private:
    Clock::time_point created_ = Clock::now();
};
