#pragma once
// Parameters whose values changed outside the editor (the host's automation, a state load, a
// program change, MIDI learn, the engine's own changes), for the editor to show. Any thread marks
// a parameter, or every parameter at once; the editor's tick takes the marks on the GUI thread and
// tells the connected controls. One bit per internal index, set and taken without locks, so a host
// automating every parameter in every block costs the editor one pass per tick, not one per change.
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>

class AM_ViewChangeMarks {
public:
    // Sized for the engine's parameters; before any thread marks (the engine is being made).
    void resize(int32_t count) {
        words_ = count > 0 ? (count + 63) / 64 : 0;
        bits_ = std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(words_ > 0 ? words_ : 1));
        any_.store(false, std::memory_order_relaxed);
        all_.store(false, std::memory_order_relaxed);
    }
    // Any thread. An index outside the table is ignored.
    void mark(int32_t index) {
        if (index < 0 || index >= words_ * 64)
            return;
        bits_[static_cast<size_t>(index / 64)].fetch_or(uint64_t{1} << (index % 64), std::memory_order_relaxed);
        any_.store(true, std::memory_order_release);
    }
    // Any thread: every value may have changed (a state or program load).
    void markAll() {
        all_.store(true, std::memory_order_relaxed);
        any_.store(true, std::memory_order_release);
    }
    // GUI thread: forgets what was marked (the editor opens and reads every value itself).
    void clear() {
        take([](int32_t) {}, [] {});
    }
    // GUI thread: when everything was marked, all() once; else each(index) for every marked index,
    // lowest first. Marks made meanwhile wait for the next call.
    template <typename Each, typename All>
    void take(Each&& each, All&& all) {
        if (!any_.exchange(false, std::memory_order_acq_rel))
            return;
        const bool everything = all_.exchange(false, std::memory_order_relaxed);
        for (int32_t w = 0; w < words_; ++w) {
            uint64_t bits = bits_[static_cast<size_t>(w)].exchange(0, std::memory_order_relaxed);
            while (!everything && bits != 0) {
                const int32_t index = w * 64 + std::countr_zero(bits);
                bits &= bits - 1;
                each(index);
            }
        }
        if (everything)
            all();
    }

private:
    std::unique_ptr<std::atomic<uint64_t>[]> bits_;
    int32_t words_ = 0;
    std::atomic<bool> any_{false};
    std::atomic<bool> all_{false};
};
