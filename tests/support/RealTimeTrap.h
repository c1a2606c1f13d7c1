#pragma once
// A trap for what the audio thread must never do: it counts the heap, lock, file and sleep calls
// of the whole process made on a thread that the test marked as the host's audio thread, whoever
// makes them (the engine, the standard library, the log). The test program replaces the C
// library's functions with counting ones that call the real ones: include this header in exactly
// one source file of a test program. Under the sanitizers, which own these functions, the trap
// stays out (enabled() is false).
//
// Set VEXA_TRAP_ABORT=1 to abort at the first trapped call, for a backtrace in a debugger, or
// VEXA_TRAP_TRACE=1 to have the call stacks of the first trapped calls of each place written to
// standard error when the program ends.
#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEXA_REAL_TIME_TRAP 0
#else
#define VEXA_REAL_TIME_TRAP 1
#endif

namespace vexa_test {

struct RealTimeTrap {
    enum Kind { kHeap, kLock, kFile, kSleep, kKinds };

    static bool enabled() { return VEXA_REAL_TIME_TRAP != 0; }
    // Counts since the start of the program.
    static int count(Kind kind) { return counts()[kind].load(std::memory_order_relaxed); }

    // What the trap saw between two points of a test.
    struct Counts {
        int heap = 0, lock = 0, file = 0, sleep = 0;
        static Counts now() { return {count(kHeap), count(kLock), count(kFile), count(kSleep)}; }
        Counts operator-(const Counts& o) const { return {heap - o.heap, lock - o.lock, file - o.file, sleep - o.sleep}; }
        bool none() const { return heap == 0 && lock == 0 && file == 0 && sleep == 0; }
    };

    // Marks the calling thread as the audio thread for the scope's life.
    class AudioThread {
    public:
        AudioThread() { marked() = true; }
        ~AudioThread() { marked() = false; }
        AudioThread(const AudioThread&) = delete;
        AudioThread& operator=(const AudioThread&) = delete;
    };

    static std::atomic<int>* counts() {
        static std::atomic<int> table[kKinds] = {};
        return table;
    }
    static bool& marked() {
        static thread_local bool mark = false;
        return mark;
    }
};

inline std::ostream& operator<<(std::ostream& out, const RealTimeTrap::Counts& c) {
    return out << "heap " << c.heap << ", locks " << c.lock << ", file calls " << c.file << ", sleeps " << c.sleep;
}

}  // namespace vexa_test

#if VEXA_REAL_TIME_TRAP

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace vexa_test::trap_detail {

// The traced stacks: a fixed table, so that tracing allocates nothing while it traps.
struct Traces {
    static constexpr int kStacks = 64, kDepth = 12;
    void* frames[kStacks][kDepth] = {};
    int depth[kStacks] = {};
    std::atomic<int> used{0};
    static Traces& get() {
        static Traces traces;
        return traces;
    }
    static void write() {
        Traces& t = get();
        for (int i = 0; i < std::min(t.used.load(), kStacks); ++i) {
            static const char line[] = "---- trapped on the audio thread:\n";
            ::fwrite(line, 1, sizeof(line) - 1, stderr);
            ::fflush(stderr);
            ::backtrace_symbols_fd(t.frames[i], t.depth[i], 2);
        }
    }
    void add() {
        void* stack[kDepth];
        const int n = ::backtrace(stack, kDepth);
        // One stack per place the trapped call came from (the frame above the trap's own).
        for (int i = 0; i < std::min(used.load(), kStacks); ++i)
            if (depth[i] > 3 && n > 3 && frames[i][3] == stack[3] && frames[i][2] == stack[2])
                return;
        const int slot = used.fetch_add(1);
        if (slot >= kStacks)
            return;
        std::copy(stack, stack + n, frames[slot]);
        depth[slot] = n;
    }
};

inline bool& inTrace() {
    static thread_local bool busy = false;
    return busy;
}

inline void hit(RealTimeTrap::Kind kind) {
    if (!RealTimeTrap::marked() || inTrace())
        return;
    RealTimeTrap::counts()[kind].fetch_add(1, std::memory_order_relaxed);
    if (::getenv("VEXA_TRAP_ABORT") != nullptr)
        ::abort();
    if (::getenv("VEXA_TRAP_TRACE") != nullptr) {
        static const bool registered = [] {
            inTrace() = true;
            void* warm[2];
            ::backtrace(warm, 2);  // loads the unwinder before any trapped call is traced
            ::atexit(&Traces::write);
            inTrace() = false;
            return true;
        }();
        (void)registered;
        inTrace() = true;
        Traces::get().add();
        inTrace() = false;
    }
}

// The next definition of a function in the search order: the C library's.
template <typename F>
F real(F& slot, const char* name) {
    if (slot == nullptr)
        slot = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
    return slot;
}

}  // namespace vexa_test::trap_detail

#define VEXA_TRAP_FORWARD(kind, result, name, params, args)                                   \
    extern "C" result name params {                                                          \
        static result(*slot) params = nullptr;                                               \
        vexa_test::trap_detail::hit(vexa_test::RealTimeTrap::kind);                          \
        return vexa_test::trap_detail::real(slot, #name) args;                               \
    }

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t size) {
    vexa_test::trap_detail::hit(vexa_test::RealTimeTrap::kHeap);
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    vexa_test::trap_detail::hit(vexa_test::RealTimeTrap::kHeap);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    vexa_test::trap_detail::hit(vexa_test::RealTimeTrap::kHeap);
    return __libc_realloc(p, size);
}
void free(void* p) {
    if (p != nullptr)
        vexa_test::trap_detail::hit(vexa_test::RealTimeTrap::kHeap);
    __libc_free(p);
}
void* aligned_alloc(size_t alignment, size_t size) {
    vexa_test::trap_detail::hit(vexa_test::RealTimeTrap::kHeap);
    return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) {
    vexa_test::trap_detail::hit(vexa_test::RealTimeTrap::kHeap);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    vexa_test::trap_detail::hit(vexa_test::RealTimeTrap::kHeap);
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12;
}
}

VEXA_TRAP_FORWARD(kLock, int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
VEXA_TRAP_FORWARD(kLock, int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
VEXA_TRAP_FORWARD(kLock, int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t))
VEXA_TRAP_FORWARD(kLock, int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
VEXA_TRAP_FORWARD(kLock, int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
VEXA_TRAP_FORWARD(kLock, int, pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))
VEXA_TRAP_FORWARD(kLock, int, pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))
VEXA_TRAP_FORWARD(kLock, int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
VEXA_TRAP_FORWARD(kLock, int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t),
                  (c, m, t))
VEXA_TRAP_FORWARD(kLock, int, sem_wait, (sem_t * s), (s))
VEXA_TRAP_FORWARD(kLock, int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))

VEXA_TRAP_FORWARD(kFile, ssize_t, read, (int fd, void* buffer, size_t n), (fd, buffer, n))
VEXA_TRAP_FORWARD(kFile, ssize_t, write, (int fd, const void* buffer, size_t n), (fd, buffer, n))
VEXA_TRAP_FORWARD(kFile, ssize_t, pread64, (int fd, void* buffer, size_t n, off_t at), (fd, buffer, n, at))
VEXA_TRAP_FORWARD(kFile, ssize_t, pwrite64, (int fd, const void* buffer, size_t n, off_t at), (fd, buffer, n, at))
VEXA_TRAP_FORWARD(kFile, int, close, (int fd), (fd))
VEXA_TRAP_FORWARD(kFile, int, fsync, (int fd), (fd))
VEXA_TRAP_FORWARD(kFile, FILE*, fopen, (const char* path, const char* mode), (path, mode))
VEXA_TRAP_FORWARD(kFile, FILE*, fopen64, (const char* path, const char* mode), (path, mode))
VEXA_TRAP_FORWARD(kFile, size_t, fwrite, (const void* p, size_t size, size_t n, FILE* f), (p, size, n, f))
VEXA_TRAP_FORWARD(kFile, size_t, fread, (void* p, size_t size, size_t n, FILE* f), (p, size, n, f))
VEXA_TRAP_FORWARD(kFile, int, fflush, (FILE * f), (f))
VEXA_TRAP_FORWARD(kFile, int, stat, (const char* path, struct stat* s), (path, s))
VEXA_TRAP_FORWARD(kFile, int, stat64, (const char* path, struct stat64* s), (path, s))

VEXA_TRAP_FORWARD(kSleep, int, nanosleep, (const struct timespec* t, struct timespec* rest), (t, rest))
VEXA_TRAP_FORWARD(kSleep, int, clock_nanosleep, (clockid_t c, int flags, const struct timespec* t, struct timespec* rest),
                  (c, flags, t, rest))
VEXA_TRAP_FORWARD(kSleep, int, usleep, (useconds_t us), (us))
VEXA_TRAP_FORWARD(kSleep, unsigned, sleep, (unsigned s), (s))
VEXA_TRAP_FORWARD(kSleep, int, sched_yield, (), ())

// open and openat take the mode only with O_CREAT (or O_TMPFILE).
extern "C" int open(const char* path, int flags, ...) {
    static int (*slot)(const char*, int, ...) = nullptr;
    vexa_test::trap_detail::hit(vexa_test::RealTimeTrap::kFile);
    va_list list;
    va_start(list, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(list, mode_t) : 0;
    va_end(list);
    return vexa_test::trap_detail::real(slot, "open")(path, flags, mode);
}
extern "C" int open64(const char* path, int flags, ...) {
    static int (*slot)(const char*, int, ...) = nullptr;
    vexa_test::trap_detail::hit(vexa_test::RealTimeTrap::kFile);
    va_list list;
    va_start(list, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(list, mode_t) : 0;
    va_end(list);
    return vexa_test::trap_detail::real(slot, "open64")(path, flags, mode);
}
extern "C" int openat(int at, const char* path, int flags, ...) {
    static int (*slot)(int, const char*, int, ...) = nullptr;
    vexa_test::trap_detail::hit(vexa_test::RealTimeTrap::kFile);
    va_list list;
    va_start(list, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(list, mode_t) : 0;
    va_end(list);
    return vexa_test::trap_detail::real(slot, "openat")(at, path, flags, mode);
}

void* operator new(std::size_t size) {
    vexa_test::trap_detail::hit(vexa_test::RealTimeTrap::kHeap);
    if (void* p = __libc_malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    vexa_test::trap_detail::hit(vexa_test::RealTimeTrap::kHeap);
    if (void* p = __libc_memalign(static_cast<size_t>(alignment), size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { free(p); }

#undef VEXA_TRAP_FORWARD

#endif
