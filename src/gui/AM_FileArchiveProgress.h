#pragma once
// The progress of a sound-set operation (install, unpack, pack, verify) as the editor's info
// display reads it. The worker thread of the operation writes it and the GUI thread reads it, at
// the same time and without a lock: an implementation keeps every getter safe against a
// concurrent setter, and the stage text it returns stays valid for the progress's lifetime.
#include <cstdint>
#include <string>

namespace AM_FileArchive {

class Progress {
public:
    virtual ~Progress() = default;
    // Worker side.
    virtual void setStage(const std::string& text) = 0;
    virtual void setPercent(float value) = 0;  // completion of the current stage, 0 to 100
    virtual void setDone() = 0;
    virtual void setCurrent(int32_t n) = 0;  // the item being processed, counted from 1
    virtual void setTotal(int32_t n) = 0;
    // GUI side.
    virtual const char* getStage() const = 0;
    virtual float getPercent() const = 0;
    virtual bool isDone() const = 0;
    virtual int32_t getCurrent() const = 0;
    virtual int32_t getTotal() const = 0;
};

}  // namespace AM_FileArchive
