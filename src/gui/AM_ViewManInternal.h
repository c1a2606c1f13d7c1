#pragma once
// What the view manager's own files share: the open text entry and the command codes.
#include <cstdint>
#include <memory>
#include <string>

#include "gui/AM_TextEntry.h"
#include "gui/AM_ViewMan.h"

// A four-character command code, the first character in the most significant byte.
constexpr int32_t AM_commandCode(const char (&text)[5]) {
    return int32_t((uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
                   (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3])));
}

struct AM_ViewMan::TextEntry {
    AM_ViewControl* target = nullptr;
    char* buffer = nullptr;
    int32_t capacity = 0;  // bytes with the terminator
    bool multiLine = false;
    TextEntryPoint entry = TextEntryPoint::kBegin;
    int32_t inputId = 0;
    void* extra = nullptr;
    int32_t purpose = 0;
    AM_Rect bounds;
    std::unique_ptr<AM_TextEditBuffer> edit;
    bool caretShown = true;
    int32_t caretTicks = 0;
    std::string reported;  // the text the control was last told of
};
