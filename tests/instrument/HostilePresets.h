#pragma once
// Presets whose script code tries to take the load's time, memory or log: each is the starting
// sound's text with the code placed after its voice-circuit section, so the preset's own lines
// load around it. Shared by the behaviour tests and the load-time benchmark.
#include <string>
#include <vector>

namespace vexa_hostile_test {

struct HostilePreset {
    const char* what;
    std::string text;
};

// The text with code inserted before the section that follows "#cm=VCC".
inline std::string withCodeAfterVoiceSection(std::string text, const std::string& code) {
    const size_t vcc = text.find("#cm=VCC\n");
    const size_t next = vcc == std::string::npos ? std::string::npos : text.find("#cm=", vcc + 1);
    if (next == std::string::npos)
        return text;
    return text.insert(next, code);
}

inline std::string repeated(const std::string& block, int times) {
    std::string s;
    s.reserve(block.size() * static_cast<size_t>(times));
    for (int k = 0; k < times; ++k)
        s += block;
    return s;
}

inline std::vector<HostilePreset> hostilePresets(const std::string& startingSound) {
    std::vector<HostilePreset> table;
    auto add = [&](const char* what, const std::string& code) {
        table.push_back({what, withCodeAfterVoiceSection(startingSound, code)});
    };
    add("20000 small blocks", repeated("<? float x = 1; x += 2; ?>\n", 20000));
    add("20000 endless loops", repeated("<? int c = 0; for (;;) { c++; } ?>\n", 20000));
    add("10000 unknown characters", "<? " + std::string(10000, '~') + " ?>\n");
    add("deep recursion", "<? int down(int n) return down(n + 1); int two(int n) { if (n <= 0) return 0; "
                          "return two(n - 1) + two(n - 1); } ?>\n" +
                              repeated("<? int z = down(0); int y = two(40); ?>\n", 2000));
    std::string arrays = "<? ";
    for (int a = 0; a < 16; ++a)
        arrays += "float f" + std::to_string(a) + "[65536]; int i" + std::to_string(a) + "[65536]; ";
    arrays += "for (int k = 0; k < 65536; k++) { f0[k] = k; i15[k] = k; } ?>\n";
    add("huge arrays", arrays + repeated("<? float g[65536]; int h[65536]; ?>\n", 200));
    return table;
}

}  // namespace vexa_hostile_test
