// The MTS-ESP client: registration with the master, frequencies from a running master or equal
// temperament without one, and unusable master values.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>

#include "platform/AM_MtsClient.h"

namespace {

using AM_Platform::AM_MtsClient;

// Plays the master: it counts registrations and hands out a table of one frequency per key, which
// a test may alter while a client is attached.
struct FakeMaster : AM_Platform::AM_TuningMaster {
    std::array<double, 128> table{};
    bool running = true;
    int clients = 0;
    FakeMaster() {
        // Key 69 is 440 Hz and twelve keys double it, so key 81 is 880 Hz.
        for (int k = 0; k < 128; ++k)
            table[static_cast<size_t>(k)] = 440.0 * std::exp2((k - 69) / 12.0);
    }
    void registerClient() override { ++clients; }
    void deregisterClient() override { --clients; }
    bool hasMaster() override { return running; }
    const double* tuningTable() override { return table.data(); }
};

TEST(MtsClient, RegistersForItsLifetime) {
    FakeMaster master;
    {
        AM_MtsClient a(&master);
        AM_MtsClient b(&master);
        EXPECT_EQ(master.clients, 2);
    }
    // Both destructors have run by now, so the count returns to where it began.
    EXPECT_EQ(master.clients, 0);
}

TEST(MtsClient, FollowsARunningMasterAndFallsBackToEqualTemperament) {
    FakeMaster master;
    master.table[69] = 445.0;
    AM_MtsClient client(&master);
    EXPECT_TRUE(client.hasMaster());
    EXPECT_DOUBLE_EQ(client.frequency(69), 445.0);
    EXPECT_NEAR(client.retuningSemitones(69), 17.3123404906675 * std::log(445.0 / 440.0), 1e-12);
    // 445 / 440 has a natural logarithm of about 0.0113, and 17.3123 times that is about 0.196
    // semitones.
    EXPECT_NEAR(client.retuningSemitones(69), 0.196, 0.001);
    EXPECT_NEAR(client.retuningSemitones(60), 0.0, 1e-12);
    // The client is kept while its master stops, so it has to ask again on later calls rather than
    // remember the first answer.
    master.running = false;
    EXPECT_FALSE(client.hasMaster());
    EXPECT_DOUBLE_EQ(client.frequency(69), 440.0);
    EXPECT_DOUBLE_EQ(client.retuningSemitones(69), 0.0);
}

TEST(MtsClient, WithoutAMasterEveryKeyIsEqualTempered) {
    AM_MtsClient client(nullptr);
    EXPECT_FALSE(client.hasMaster());
    EXPECT_STREQ(client.scaleName(), "12-TET");
    for (int key : {0, 57, 69, 81, 127})
        EXPECT_NEAR(client.frequency(key), 440.0 * std::exp2((key - 69) / 12.0), 1e-9) << key;
    EXPECT_DOUBLE_EQ(client.frequency(-5), client.frequency(0)) << "keys are clamped";
    EXPECT_DOUBLE_EQ(client.frequency(500), client.frequency(127));
}

TEST(MtsClient, AMasterValueNoPitchCouldComeFromIsNotTaken) {
    FakeMaster master;
    // None of these three has a usable logarithm. The fallback works key by key: each bad entry is
    // replaced by its equal-tempered value while the master stays in use.
    master.table[60] = std::nan("");
    master.table[61] = 0.0;
    master.table[62] = -3.0;
    AM_MtsClient client(&master);
    for (int key : {60, 61, 62})
        EXPECT_NEAR(client.frequency(key), 440.0 * std::exp2((key - 69) / 12.0), 1e-9) << key;
}

TEST(MtsClient, TheLibraryIsLookedForInTheUsualFoldersOnly) {
    for (const std::filesystem::path& p : AM_Platform::mtsLibraryCandidates()) {
        EXPECT_TRUE(p.is_absolute()) << p;
        EXPECT_EQ(p.filename(), "libMTS.so");
    }
    // On a machine without the library there is no master; with it, asking twice gives the same.
    EXPECT_EQ(AM_Platform::mtsLibraryMaster(), AM_Platform::mtsLibraryMaster());
}

}  // namespace
