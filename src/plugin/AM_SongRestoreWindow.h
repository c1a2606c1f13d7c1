#pragma once

#include <chrono>
#include <cstdint>

// A host that opens a project makes the instance and hands it the project's state right away; a
// state handed over within the window after the instance's set-up is taken as the project's
// ("from song"). The window is measured in milliseconds on a steady clock from the moment the
// instance was set up, not by whole wall-clock seconds, so a restore 10 ms after the set-up
// counts whichever side of a second boundary it falls on. AAX keeps one second; VST 3 takes the
// VST 2.4 adapter's two (its whole seconds since the set-up below 2).
class AM_SongRestoreWindow {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kLength{1000};
    static constexpr std::chrono::milliseconds kVst2Length{2000};

    explicit AM_SongRestoreWindow(std::chrono::milliseconds length = kLength) : length_(length) {}

    void start() { created_ = Clock::now(); }
    bool isOpen() const { return isOpenAt(Clock::now()); }
    // Open from the set-up up to, not including, its length.
    bool isOpenAt(Clock::time_point now) const { return now - created_ < length_; }
    std::chrono::milliseconds getLength() const { return length_; }
    Clock::time_point getStart() const { return created_; }
    // For tests: as if the instance had been set up `age` ago.
    void setAge(Clock::duration age) { created_ = Clock::now() - age; }

private:
    std::chrono::milliseconds length_;
    Clock::time_point created_ = Clock::now();
};
