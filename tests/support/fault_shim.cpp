// fault_shim: a library the end-to-end tests preload into the program (LD_PRELOAD) to make the
// calls it depends on fail or stall on purpose, or to make its long waits take no time. Every
// fault is chosen by an environment variable, and without any of them each call does exactly
// what it did without the shim.
//
//   FAULT_ALLOC_FAIL=N        the Nth allocation of the process (malloc, calloc, realloc,
//                             reallocarray, the aligned allocators, operator new) fails once,
//                             with ENOMEM; allocations are counted from the first one made.
//   FAULT_ALLOC_COUNT_FILE=p  at exit, the number of allocations made is written to file p.
//   FAULT_ALLOC_TRACE=p       the call stack of the failed allocation is written to file p, to
//                             find where it was made (addr2line turns the addresses into lines).
//   FAULT_FAST_CLOCK=1        waits of a second or more (ppoll, poll, nanosleep, clock_nanosleep)
//                             end at once and move the monotonic clocks on by the time waited.
//   FAULT_FAST_CLOCK_WHEN=p   the same once file p exists; until then long waits take their real
//                             time, and the one under way when p comes ends then.
//   FAULT_BLOCK_READ=name     a read of a file whose path ends in "/name" never returns; the
//                             file FAULT_BLOCKED_FILE, when set, is made as the read starts.
//   FAULT_WOULD_BLOCK=name    a read of a file whose path ends in "/name" behaves as a read of
//                             a device with nothing to give (/proc/kmsg, say): with O_NONBLOCK
//                             it fails with EAGAIN, without it never returns (as FAULT_BLOCK_READ,
//                             FAULT_BLOCKED_FILE included).
//   FAULT_TCSETATTR_FAIL=1    the first change of terminal modes (tcsetattr, ioctl TCSETS*)
//                             fails with EIO.
//   FAULT_WRITE_EIO_WHEN=p    once file p exists, every write to a terminal fails with EIO.
//   FAULT_READ_EIO_WHEN=p     once file p exists, every read of a terminal fails with EIO.
//
// Built with FAULT_SHIM_NO_ALLOC, the shim leaves the allocator alone and has no allocation
// faults: a sanitizer then still matches each operator new with its delete.
//
// The shim reaches the real functions with dlsym(RTLD_NEXT), which works both against glibc and
// against a sanitizer's allocator; what dlsym itself allocates meanwhile comes from a small
// arena of the shim's own. The shim is built without sanitizers.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern char** environ;

namespace {

// ---- The real functions ----------------------------------------------------------------------

struct Real {
  void* (*malloc)(size_t);
  void* (*calloc)(size_t, size_t);
  void* (*realloc)(void*, size_t);
  void (*free)(void*);
  void* (*memalign)(size_t, size_t);
  void* (*aligned_alloc)(size_t, size_t);
  int (*posix_memalign)(void**, size_t, size_t);
  void* (*valloc)(size_t);
  void* (*pvalloc)(size_t);
  int (*clock_gettime)(clockid_t, timespec*);
  int (*ppoll)(pollfd*, nfds_t, const timespec*, const sigset_t*);
  int (*poll)(pollfd*, nfds_t, int);
  int (*nanosleep)(const timespec*, timespec*);
  int (*clock_nanosleep)(clockid_t, int, const timespec*, timespec*);
  ssize_t (*read)(int, void*, size_t);
  ssize_t (*write)(int, const void*, size_t);
  int (*tcsetattr)(int, int, const termios*);
  int (*ioctl)(int, unsigned long, void*);
};

Real real;
bool resolving = false;

// A 32-bit build with 64-bit time on a C library whose own time is 32 bits: its headers give the
// functions that take a time other names, which the definitions below then have too, and the
// real functions are found by those names.
#if defined(__USE_TIME_BITS64) && __TIMESIZE == 32
#define TIME64_RENAMES 1
#endif

// The name the build's headers give a function that takes a time.
const char* timed([[maybe_unused]] const char* plain, [[maybe_unused]] const char* time64) {
#ifdef TIME64_RENAMES
  return time64;
#else
  return plain;
#endif
}

template <typename F>
void bind(F& f, const char* name) {
  f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void resolve() {
  if (real.malloc != nullptr || resolving) return;
  resolving = true;
  bind(real.calloc, "calloc");
  bind(real.realloc, "realloc");
  bind(real.free, "free");
  bind(real.memalign, "memalign");
  bind(real.aligned_alloc, "aligned_alloc");
  bind(real.posix_memalign, "posix_memalign");
  bind(real.valloc, "valloc");
  bind(real.pvalloc, "pvalloc");
  bind(real.clock_gettime, timed("clock_gettime", "__clock_gettime64"));
  bind(real.ppoll, timed("ppoll", "__ppoll64"));
  bind(real.poll, "poll");
  bind(real.nanosleep, timed("nanosleep", "__nanosleep64"));
  bind(real.clock_nanosleep, timed("clock_nanosleep", "__clock_nanosleep_time64"));
  bind(real.read, "read");
  bind(real.write, "write");
  bind(real.tcsetattr, "tcsetattr");
  bind(real.ioctl, timed("ioctl", "__ioctl_time64"));
  bind(real.malloc, "malloc");  // last: its being set means every other one is
  resolving = false;
}

// ---- Settings --------------------------------------------------------------------------------

struct Settings {
  long alloc_fail = 0;
  const char* count_file = nullptr;
  const char* trace_file = nullptr;
  bool fast_clock = false;
  const char* fast_clock_when = nullptr;
  const char* block_read = nullptr;
  const char* would_block = nullptr;
  const char* blocked_file = nullptr;
  bool tcsetattr_fail = false;
  const char* write_eio_when = nullptr;
  const char* read_eio_when = nullptr;
};

Settings settings;
bool configured = false;

// Reads the settings once the environment is there; allocations before that are only counted.
const Settings& config() {
  if (!configured && environ != nullptr) {
    configured = true;
    if (const char* n = getenv("FAULT_ALLOC_FAIL")) settings.alloc_fail = strtol(n, nullptr, 10);
    settings.count_file = getenv("FAULT_ALLOC_COUNT_FILE");
    settings.trace_file = getenv("FAULT_ALLOC_TRACE");
    const char* fast = getenv("FAULT_FAST_CLOCK");
    settings.fast_clock = fast != nullptr && *fast == '1';
    settings.fast_clock_when = getenv("FAULT_FAST_CLOCK_WHEN");
    settings.block_read = getenv("FAULT_BLOCK_READ");
    settings.would_block = getenv("FAULT_WOULD_BLOCK");
    settings.blocked_file = getenv("FAULT_BLOCKED_FILE");
    const char* tc = getenv("FAULT_TCSETATTR_FAIL");
    settings.tcsetattr_fail = tc != nullptr && *tc == '1';
    settings.write_eio_when = getenv("FAULT_WRITE_EIO_WHEN");
    settings.read_eio_when = getenv("FAULT_READ_EIO_WHEN");
  }
  return settings;
}

#ifndef FAULT_SHIM_NO_ALLOC

// ---- The arena for what dlsym allocates while the real allocator is not known yet -------------

alignas(16) unsigned char arena[64 * 1024];
size_t arena_used = 0;
constexpr size_t kArenaHeader = 16;  // each block starts with its size

void* arena_alloc(size_t n) {
  size_t need = (n + kArenaHeader + 15) & ~size_t{15};
  if (need > sizeof arena - arena_used) {
    errno = ENOMEM;
    return nullptr;
  }
  unsigned char* block = arena + arena_used;
  arena_used += need;
  std::memcpy(block, &n, sizeof n);
  return block + kArenaHeader;
}

bool in_arena(const void* p) {
  auto* b = static_cast<const unsigned char*>(p);
  return b >= arena && b < arena + sizeof arena;
}

size_t arena_size(const void* p) {
  size_t n;
  std::memcpy(&n, static_cast<const unsigned char*>(p) - kArenaHeader, sizeof n);
  return n;
}

// ---- Allocation ------------------------------------------------------------------------------

long allocations = 0;

// Writes the call stack to the trace file. backtrace may allocate the first time; those
// allocations are counted like any other, after the one that failed.
void write_trace() {
  int fd = open(config().trace_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), fd);
  close(fd);
}

// Counts one allocation; true if it is the one to fail, with errno set for it.
bool fail_this_allocation() {
  long n = __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED);
  if (n != config().alloc_fail) return false;
  if (config().trace_file != nullptr) write_trace();
  errno = ENOMEM;
  return true;
}

__attribute__((destructor)) void write_allocation_count() {
  const char* path = config().count_file;
  if (path == nullptr) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char text[32];
  int len = snprintf(text, sizeof text, "%ld\n", __atomic_load_n(&allocations, __ATOMIC_RELAXED));
  if (len > 0 && real.write != nullptr) real.write(fd, text, static_cast<size_t>(len));
  close(fd);
}

#endif  // FAULT_SHIM_NO_ALLOC

// ---- Files and terminals ---------------------------------------------------------------------

bool exists(const char* path) {
  return path != nullptr && access(path, F_OK) == 0;
}

// Whether the path of fd ends in "/name".
bool names(int fd, const char* name) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  size_t len = strlen(name);
  return static_cast<size_t>(n) > len && path[n - len - 1] == '/' &&
         strcmp(path + n - len, name) == 0;
}

[[noreturn]] void block_forever() {
  if (const char* note = config().blocked_file) {
    int fd = open(note, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  for (;;) pause();
}

bool terminal_modes_refused() {
  static bool done = false;
  if (!config().tcsetattr_fail || done) return false;
  done = true;
  errno = EIO;
  return true;
}

// ---- Time ------------------------------------------------------------------------------------

constexpr long long kBillion = 1000000000LL;
constexpr long long kLongWait = kBillion;     // waits of at least this many nanoseconds are skipped
constexpr long long kHeldSlice = 10000000LL;  // a held long wait looks for its file this often
long long clock_offset = 0;                   // nanoseconds the monotonic clocks are moved on

long long nanoseconds(const timespec& t) {
  return t.tv_sec * kBillion + t.tv_nsec;
}

timespec timespec_of(long long ns) {
  return {static_cast<time_t>(ns / kBillion), static_cast<long>(ns % kBillion)};
}

bool monotonic(clockid_t c) {
  return c == CLOCK_MONOTONIC || c == CLOCK_MONOTONIC_RAW || c == CLOCK_BOOTTIME ||
         c == CLOCK_MONOTONIC_COARSE;
}

// Whether the fast clock runs now: always with FAULT_FAST_CLOCK=1, once its file is there with
// FAULT_FAST_CLOCK_WHEN.
bool clock_fast() {
  return config().fast_clock || exists(config().fast_clock_when);
}

// A wait of ns nanoseconds made of real ones: wait(t, after) waits t nanoseconds with after still
// to come, and returns nonzero when something ended it early (a signal, a ready descriptor),
// which ends the whole. A long wait on the fast clock takes no time and moves the monotonic
// clocks on by what it would have taken; while the clock waits for its file, it waits in slices,
// and skips what is left once the file is there.
template <typename Wait>
int timed_wait(long long ns, Wait wait) {
  const Settings& s = config();
  if (ns < kLongWait || (!s.fast_clock && s.fast_clock_when == nullptr)) return wait(ns, 0);
  while (!clock_fast()) {
    const long long slice = std::min(ns, kHeldSlice);
    if (const int r = wait(slice, ns - slice); r != 0 || slice == ns) return r;
    ns -= slice;
  }
  const int r = wait(0, ns);
  if (r == 0) __atomic_add_fetch(&clock_offset, ns, __ATOMIC_RELAXED);
  return r;
}

}  // namespace

// ---- The interposed functions ----------------------------------------------------------------

extern "C" {

#ifndef FAULT_SHIM_NO_ALLOC

void* malloc(size_t n) {
  resolve();
  if (resolving) return arena_alloc(n);
  if (fail_this_allocation()) return nullptr;
  return real.malloc(n);
}

void* calloc(size_t count, size_t size) {
  resolve();
  if (resolving) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* p = arena_alloc(count * size);
    if (p != nullptr) std::memset(p, 0, count * size);
    return p;
  }
  if (fail_this_allocation()) return nullptr;
  return real.calloc(count, size);
}

void* realloc(void* p, size_t n) {
  resolve();
  if (resolving) {
    void* q = arena_alloc(n);
    if (q != nullptr && p != nullptr) std::memcpy(q, p, std::min(n, arena_size(p)));
    return q;
  }
  if (fail_this_allocation()) return nullptr;
  if (p != nullptr && in_arena(p)) {
    void* q = real.malloc(n);
    if (q != nullptr) std::memcpy(q, p, std::min(n, arena_size(p)));
    return q;
  }
  return real.realloc(p, n);
}

void* reallocarray(void* p, size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(p, count * size);
}

void free(void* p) {
  if (p == nullptr || in_arena(p)) return;
  resolve();
  if (real.free != nullptr) real.free(p);  // unknown only inside dlsym: kept, not freed
}

void* memalign(size_t align, size_t n) {
  resolve();
  if (fail_this_allocation()) return nullptr;
  return real.memalign(align, n);
}

void* aligned_alloc(size_t align, size_t n) {
  resolve();
  if (fail_this_allocation()) return nullptr;
  return real.aligned_alloc(align, n);
}

int posix_memalign(void** out, size_t align, size_t n) {
  resolve();
  if (fail_this_allocation()) return ENOMEM;
  return real.posix_memalign(out, align, n);
}

void* valloc(size_t n) {
  resolve();
  if (fail_this_allocation()) return nullptr;
  return real.valloc(n);
}

void* pvalloc(size_t n) {
  resolve();
  if (fail_this_allocation()) return nullptr;
  return real.pvalloc(n);
}

#endif  // FAULT_SHIM_NO_ALLOC

int clock_gettime(clockid_t clock, timespec* t) {
  resolve();
  int r = real.clock_gettime(clock, t);
  long long offset = __atomic_load_n(&clock_offset, __ATOMIC_RELAXED);
  if (r == 0 && offset != 0 && monotonic(clock)) {
    long long ns = nanoseconds(*t) + offset;
    t->tv_sec = static_cast<time_t>(ns / kBillion);
    t->tv_nsec = static_cast<long>(ns % kBillion);
  }
  return r;
}

#ifdef TIME64_RENAMES
// Libraries built for the C library's own 32-bit time (libstdc++'s steady_clock) still read the
// clock by its old name, with the old timespec: that clock moves on with the fast clock as well.
struct OldTimespec {
  int32_t tv_sec;
  int32_t tv_nsec;
};
int old_clock_gettime(clockid_t clock, OldTimespec* t) __asm__("clock_gettime");
int old_clock_gettime(clockid_t clock, OldTimespec* t) {
  timespec now;
  const int r = clock_gettime(clock, &now);  // the shim's own
  if (r == 0) *t = {static_cast<int32_t>(now.tv_sec), static_cast<int32_t>(now.tv_nsec)};
  return r;
}
#endif

// A long wait still lets pending signals in and reports ready descriptors: it only takes no time.
int ppoll(pollfd* fds, nfds_t n, const timespec* timeout, const sigset_t* mask) {
  resolve();
  if (timeout == nullptr) return real.ppoll(fds, n, timeout, mask);
  return timed_wait(nanoseconds(*timeout), [&](long long t, long long) {
    const timespec slice = timespec_of(t);
    return real.ppoll(fds, n, &slice, mask);
  });
}

int poll(pollfd* fds, nfds_t n, int timeout_ms) {
  resolve();
  if (timeout_ms < 0) return real.poll(fds, n, timeout_ms);
  return timed_wait(timeout_ms * 1000000LL, [&](long long t, long long) {
    return real.poll(fds, n, static_cast<int>(t / 1000000));
  });
}

int nanosleep(const timespec* req, timespec* rem) {
  resolve();
  return timed_wait(nanoseconds(*req), [&](long long t, long long after) {
    const timespec slice = timespec_of(t);
    const int r = real.nanosleep(&slice, rem);
    if (r != 0 && rem != nullptr) *rem = timespec_of(nanoseconds(*rem) + after);
    return r;
  });
}

// A sleep until a time on a monotonic clock sleeps for what is left of it by the shim's clock.
int clock_nanosleep(clockid_t clock, int flags, const timespec* req, timespec* rem) {
  resolve();
  const bool until = (flags & TIMER_ABSTIME) != 0;
  if (until && !monotonic(clock)) return real.clock_nanosleep(clock, flags, req, rem);
  long long ns = nanoseconds(*req);
  if (until) {
    timespec now;
    clock_gettime(clock, &now);  // the shim's own, so the deadline and now agree
    ns = std::max(0LL, ns - nanoseconds(now));
  }
  return timed_wait(ns, [&](long long t, long long after) {
    const timespec slice = timespec_of(t);
    const int r = real.clock_nanosleep(clock, 0, &slice, until ? nullptr : rem);
    if (r != 0 && !until && rem != nullptr) *rem = timespec_of(nanoseconds(*rem) + after);
    return r;
  });
}

ssize_t read(int fd, void* buf, size_t n) {
  resolve();
  const Settings& s = config();
  if (s.block_read != nullptr && names(fd, s.block_read)) block_forever();
  if (s.would_block != nullptr && names(fd, s.would_block)) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) == 0) block_forever();
    errno = EAGAIN;
    return -1;
  }
  if (s.read_eio_when != nullptr && isatty(fd) && exists(s.read_eio_when)) {
    errno = EIO;
    return -1;
  }
  return real.read(fd, buf, n);
}

ssize_t write(int fd, const void* buf, size_t n) {
  resolve();
  const Settings& s = config();
  if (s.write_eio_when != nullptr && isatty(fd) && exists(s.write_eio_when)) {
    errno = EIO;
    return -1;
  }
  return real.write(fd, buf, n);
}

int tcsetattr(int fd, int when, const termios* t) {
  resolve();
  if (terminal_modes_refused()) return -1;
  return real.tcsetattr(fd, when, t);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  resolve();
  if ((request == TCSETS || request == TCSETSW || request == TCSETSF) && terminal_modes_refused())
    return -1;
  return real.ioctl(fd, request, arg);
}

}  // extern "C"

#ifndef FAULT_SHIM_NO_ALLOC

// ---- operator new and delete -----------------------------------------------------------------
// Through malloc and free, so a sanitizer's own operator new, which would not come through malloc,
// fails in the same places as the C++ library's.

namespace {

void* new_or_throw(size_t n) {
  for (;;) {
    if (void* p = malloc(n == 0 ? 1 : n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* aligned_new_or_throw(size_t n, std::align_val_t align) {
  for (;;) {
    void* p = nullptr;
    if (posix_memalign(&p, static_cast<size_t>(align), n == 0 ? 1 : n) == 0) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(size_t n) {
  return new_or_throw(n);
}
void* operator new[](size_t n) {
  return new_or_throw(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return new_or_throw(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  return operator new(n, std::nothrow);
}
void* operator new(size_t n, std::align_val_t a) {
  return aligned_new_or_throw(n, a);
}
void* operator new[](size_t n, std::align_val_t a) {
  return aligned_new_or_throw(n, a);
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return aligned_new_or_throw(n, a);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return operator new(n, a, std::nothrow);
}

void operator delete(void* p) noexcept {
  free(p);
}
void operator delete[](void* p) noexcept {
  free(p);
}
void operator delete(void* p, size_t) noexcept {
  free(p);
}
void operator delete[](void* p, size_t) noexcept {
  free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  free(p);
}

#endif  // FAULT_SHIM_NO_ALLOC
