/*
 * Answers key frequencies from a tuning master if there is one, and from a precomputed
 * equal-tempered table otherwise. mtsLibraryMaster searches the candidate paths once and wraps the
 * four functions it finds in a LibraryMaster, which a client can then be given. A client registers
 * on construction and deregisters on destruction, so the master must outlive it.
 */
#include "platform/AM_MtsClient.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/AM_DebugOutput.h"

namespace AM_Platform {

namespace {

// The library's entry points take no arguments: the library keeps the client count itself.
using VoidEntry = void (*)();
using BoolEntry = bool (*)();
using TableEntry = const double* (*)();

class LibraryMaster final : public AM_TuningMaster {
public:
    LibraryMaster(VoidEntry reg, VoidEntry dereg, BoolEntry has, TableEntry table)
        : register_(reg), deregister_(dereg), has_(has), table_(table) {}
    void registerClient() override { register_(); }
    void deregisterClient() override { deregister_(); }
    bool hasMaster() override { return has_(); }
    const double* tuningTable() override { return table_(); }

private:
    VoidEntry register_;
    VoidEntry deregister_;
    BoolEntry has_;
    TableEntry table_;
};

AM_TuningMaster* loadLibrary() {
    for (const std::filesystem::path& candidate : mtsLibraryCandidates()) {
        std::error_code ec;
        // The error_code overload reports a failed lookup as false instead of throwing.
        if (!std::filesystem::is_regular_file(candidate, ec))
            continue;
        // RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_LOCAL
        // keeps the library's symbols from resolving those of libraries loaded afterwards.
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            logLine(("MTS-ESP: " + candidate.string() + " could not be loaded: " + (why != nullptr ? why : "")).c_str());
            continue;
        }
        auto reg = reinterpret_cast<VoidEntry>(::dlsym(handle, "MTS_RegisterClient"));
        auto dereg = reinterpret_cast<VoidEntry>(::dlsym(handle, "MTS_DeregisterClient"));
        auto has = reinterpret_cast<BoolEntry>(::dlsym(handle, "MTS_HasMaster"));
        auto table = reinterpret_cast<TableEntry>(::dlsym(handle, "MTS_GetTuningTable"));
        // A library is taken only with all four functions, so LibraryMaster can call its pointers
        // unchecked.
        if (reg == nullptr || dereg == nullptr || has == nullptr || table == nullptr) {
            logLine(("MTS-ESP: " + candidate.string() + " lacks the client entry points, not used").c_str());
            ::dlclose(handle);
            continue;
        }
        // The library stays loaded for the life of the process, as clients may still call it.
        static LibraryMaster master(reg, dereg, has, table);
        return &master;
    }
    return nullptr;
}

}  // namespace

std::span<const std::filesystem::path> mtsLibraryCandidates() {
    static const std::filesystem::path kCandidates[] = {
        "/usr/local/lib/libMTS.so", "/usr/lib/libMTS.so", "/usr/lib/x86_64-linux-gnu/libMTS.so",
        "/usr/local/lib64/libMTS.so", "/usr/lib64/libMTS.so"};
    return kCandidates;
}

AM_TuningMaster* mtsLibraryMaster() {
    static AM_TuningMaster* master = nullptr;
    static std::once_flag once;
    // A null result is kept too: a library installed later is not noticed until the process
    // restarts. Threads that arrive during the search wait for it.
    std::call_once(once, [] { master = loadLibrary(); });
    return master;
}

AM_MtsClient::AM_MtsClient(AM_TuningMaster* master) : master_(master) {
    // Key 69 gets 440 Hz, and twelve keys up or down double or halve it: 81 gives 880, 57 gives
    // 220.
    for (int32_t k = 0; k < kKeys; ++k)
        equal_[static_cast<size_t>(k)] = 440.0 * std::exp2((k - 69) / 12.0);
    if (master_ != nullptr)
        master_->registerClient();
}

AM_MtsClient::~AM_MtsClient() {
    if (master_ != nullptr)
        master_->deregisterClient();
}

bool AM_MtsClient::hasMaster() const { return master_ != nullptr && master_->hasMaster(); }

double AM_MtsClient::frequency(int32_t key) const {
    const size_t k = static_cast<size_t>(std::clamp(key, 0, kKeys - 1));
    // Asked on every call, so a master that starts or stops takes effect at the next lookup.
    if (hasMaster()) {
        const double* table = master_->tuningTable();
        // A master's value that no pitch could come from is not taken.
        if (table != nullptr && std::isfinite(table[k]) && table[k] > 0.0)
            return table[k];
    }
    return equal_[k];
}

double AM_MtsClient::retuningSemitones(int32_t key) const {
    const int32_t k = std::clamp(key, 0, kKeys - 1);
    // Twice the equal-tempered frequency gives 17.3123 * ln 2 = 12 semitones. Without a usable
    // master value the ratio is exactly 1 and the result 0.
    return 17.312340490667562 * std::log(frequency(k) / equal_[static_cast<size_t>(k)]);
}

}  // namespace AM_Platform
