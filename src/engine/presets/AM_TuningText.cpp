/*
 * Builds a table of key pitches in semitones and overwrites single entries from tuning text.
 * findSubstring gives the offset just past a section header, which is where the text for
 * parseTuningSection has to start. Accepted lines are written at once, so keys without a valid
 * line keep their earlier value and the last valid line for a key wins.
 */
#include "engine/presets/AM_TuningText.h"

#include <cmath>
#include <cstring>

#include "foundation/AM_Format.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_ReadLog.h"
#include "foundation/AM_TextReader.h"

namespace {

constexpr int32_t kMaxLineLength = 512;
// A key's pitch in cents above key 0: the keys' own range widened by an octave each way. Beyond
// it no oscillator sounds a usable pitch, and 1e38 cents would overflow every later step.
constexpr float kLowestCents = -1200.0f;
constexpr float kHighestCents = 13900.0f;

const char* skipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

}  // namespace

void initStandardTuning(AM_TuningTable table) {
    for (size_t k = 0; k < table.size(); ++k)
        table[k] = static_cast<float>(k);
}

std::optional<size_t> findSubstring(std::string_view text, std::string_view pattern) {
    text = text.substr(0, text.find('\0'));
    if (pattern.empty())
        return std::nullopt;
    const size_t at = text.find(pattern);
    if (at == std::string_view::npos)
        return std::nullopt;
    return at + pattern.size();
}

void parseTuningSection(AM_TuningTable table, std::string_view text) {
    AM_TextReader reader(text);
    AM_ReadLog readLog;
    char line[kMaxLineLength + 1];
    while (reader.readLine(line, kMaxLineLength) > 0) {
        const char* p = skipBlanks(line);
        if (*p == ';')
            continue;
        // A text that still began with its own header would stop here before any key was read.
        if (*p == '[')
            return;
        // A line that does not match "note %d" leaves key at -1, so the range test skips it
        // without a log entry.
        int32_t key = -1;
        AM_STD::SScanf(p, "note %d", &key);
        if (key < 0 || key >= static_cast<int32_t>(kTuningTableSize))
            continue;
        const char* equals = std::strchr(p, '=');
        if (equals == nullptr) {
            readLog.log("bad line! found vars: %d", 0);
            continue;
        }
        float cents = 0.0f;
        const int found = AM_STD::SScanf(skipBlanks(equals + 1), "%f", &cents);
        if (found != 1) {
            readLog.log("bad line! found vars: %d", found);
            continue;
        }
        // Has to come before the range test: NaN compares false against both limits and would pass
        // it.
        if (!std::isfinite(cents) || !std::isfinite(cents * 0.01f)) {
            readLog.log("bad line! pitch is not a finite number: %s", line);
            continue;
        }
        if (cents < kLowestCents || cents > kHighestCents) {
            readLog.log("bad line! pitch outside %.0f to %.0f cents: %s", kLowestCents, kHighestCents, line);
            continue;
        }
        // Cents become semitones, so 6950 is stored as 69.5.
        table[static_cast<size_t>(key)] = cents * 0.01f;
    }
}
