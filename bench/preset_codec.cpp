// The binary section codec of text presets: encoding and decoding typical complex-parameter
// records (runs of zeros, repeated floats and tags), and the encoder's worst case, where every
// aligned word differs and the choice of frequent words compares each word with all later ones.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/presets/AM_BinaryCodec.h"

namespace {

// Each 64-byte record holds a tag in bytes 0 to 3 and eight floats in bytes 8 to 39; the rest
// stays zero, as does a tail shorter than 64 bytes. The fixed seed gives every run the same input.
std::vector<uint8_t> typicalRecords(size_t n) {
    std::vector<uint8_t> bytes(n, 0);
    std::mt19937 rng(5);
    const float values[] = {0.0f, 0.5f, 1.0f, 100.0f, -24.0f};
    for (size_t at = 0; at + 64 <= n; at += 64) {
        std::memcpy(&bytes[at], "cbMA", 4);
        for (size_t k = 8; k < 40; k += 4)
            std::memcpy(&bytes[at + k], &values[rng() % 5], 4);
    }
    return bytes;
}

std::vector<uint8_t> distinctWords(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i + 4 <= n; i += 4) {
        // No two words are equal: multiplying by an odd number is one-to-one in 32 bits, and since
        // i is a multiple of 4 the low bit is clear before it is set. For example, 0 gives 1 and 4
        // gives 2027808453.
        const uint32_t word = static_cast<uint32_t>(i) * 2654435761u | 1u;
        std::memcpy(&bytes[i], &word, 4);
    }
    return bytes;
}

void encodeBench(benchmark::State& state, const std::vector<uint8_t>& input) {
    // The buffer is allocated once, outside the timed loop.
    std::string text(AM_BinaryCodec::encodedCapacity(input.size()), '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(AM_BinaryCodec::encode(std::span<char>(text.data(), text.size()), input));
    // Throughput counts input bytes, not characters of text.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void Encode_Typical(benchmark::State& state) { encodeBench(state, typicalRecords(static_cast<size_t>(state.range(0)))); }
void Encode_DistinctWords(benchmark::State& state) {
    encodeBench(state, distinctWords(static_cast<size_t>(state.range(0))));
}

void Decode_Typical(benchmark::State& state) {
    const std::vector<uint8_t> input = typicalRecords(static_cast<size_t>(state.range(0)));
    std::string text(AM_BinaryCodec::encodedCapacity(input.size()), '\0');
    // Cuts the buffer to the encoded length, so that decode does not read the unused capacity.
    text.resize(AM_BinaryCodec::encode(std::span<char>(text.data(), text.size()), input));
    std::vector<uint8_t> out(input.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(AM_BinaryCodec::decode(out, text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

}  // namespace

BENCHMARK(Encode_Typical)->Arg(4096)->Arg(65536);
// Comparing all pairs grows with the square: 1,024 words make about 0.5 million pairs, 16,384
// about 134 million.
BENCHMARK(Encode_DistinctWords)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_Typical)->Arg(4096)->Arg(65536);

BENCHMARK_MAIN();
