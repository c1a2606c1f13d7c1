#pragma once
// Microtuning through MTS-ESP: a client of a tuning master (another plug-in that publishes a
// table of 128 key frequencies). The master is reached through the MTS-ESP library when one is
// installed (libMTS.so in the usual library folders, loaded once per process); without it, or
// while no master is running, the client answers twelve-tone equal temperament.
//
// Threads: construction and destruction on the thread that builds and destroys the engine;
// hasMaster and frequency on the audio thread (they take no lock and allocate nothing).
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

namespace AM_Platform {

// What a client needs of a tuning master. The library's entry points are one implementation;
// tests supply their own.
class AM_TuningMaster {
public:
    virtual ~AM_TuningMaster() = default;
    virtual void registerClient() = 0;
    virtual void deregisterClient() = 0;
    virtual bool hasMaster() = 0;
    // 128 frequencies in hertz, by key; null when the master has none.
    virtual const double* tuningTable() = 0;
};

// The MTS-ESP library of this machine, or null when none is installed or it lacks one of the
// four entry points (logged once). Loaded on first call; never unloaded.
AM_TuningMaster* mtsLibraryMaster();
// Where mtsLibraryMaster looks, in order.
std::span<const std::filesystem::path> mtsLibraryCandidates();

class AM_MtsClient {
public:
    static constexpr int32_t kKeys = 128;

    // Registers with the master (null: no master at all).
    explicit AM_MtsClient(AM_TuningMaster* master);
    ~AM_MtsClient();
    AM_MtsClient(const AM_MtsClient&) = delete;
    AM_MtsClient& operator=(const AM_MtsClient&) = delete;

    bool hasMaster() const;
    // The frequency of key 0..127 (clamped) in hertz: the master's when it runs and gives a
    // usable value, else 440 * 2^((key - 69) / 12).
    double frequency(int32_t key) const;
    // The retuning of a key against equal temperament, in semitones; 0 without a master.
    double retuningSemitones(int32_t key) const;
    const char* scaleName() const { return "12-TET"; }

private:
    AM_TuningMaster* master_;
    std::array<double, kKeys> equal_{};
};

}  // namespace AM_Platform
