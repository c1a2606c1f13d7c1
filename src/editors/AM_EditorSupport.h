#pragma once
// Small helpers the editors of this folder share: reading and sending whole value records of
// complex parameters, the info line, and the process-wide random sources. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <span>

#include "gui/iView_PropertyInterface.h"

class AM_ViewControl;
struct ParamInfo;

namespace AM_EditorSupport {

// Records above this size are refused: no editor of this folder edits one that large.
inline constexpr size_t kMaximumRecord = size_t(1) << 20;

// The number of bytes the engine reads and writes for the parameter's value: its maximum when
// that is a finite number of bytes up to kMaximumRecord, else 0.
size_t recordCapacity(const ParamInfo* info);

// Copies the record the engine holds for the port's parameter into `out`, at most the record's
// size and at most out's size; answers the number of bytes copied (0 without a record).
size_t readRecord(const AM_ViewControl& control, int32_t port, std::span<uint8_t> out);

// Sends `data` as the port's whole value: a buffer of the parameter's capacity that starts as
// the engine's record (the bytes the editor does not know stay as they are) with `data` over
// it. Refused (false, with a log line naming the control) when the port has no record parameter
// or its capacity is below `minimumSize`, so that the engine never receives a cut record.
bool sendRecord(AM_ViewControl& control, int32_t port, std::span<const uint8_t> data, size_t minimumSize);
// Whether `value` is the buffer of the send running now (the control's own value coming back).
bool isOwnSend(const float* value);

// Info line 0 with a title and a text of the control.
void showInfo(AM_ViewControl& control, const char* title, const char* text);

// A property written from a script or a property editor brought into its entry's range, with a
// log line naming the control when it was outside.
void clampProperty(const AM_ViewControl& control, const iView_PropertyInterface::Descriptor& entry);

// The process-wide generator shared with the engine and the rest of the editor, as a value in
// [1, 2).
float sharedRandom();
// The editor's own uniform source of 0..32767 (the C run-time's sequence, seeded here so that a
// test can repeat a run).
int32_t runtimeRandom();
void seedRuntimeRandom(uint32_t seed);

}  // namespace AM_EditorSupport
