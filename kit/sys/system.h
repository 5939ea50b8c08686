// The kit's seam to the operating system for the caller's line and the
// clock: a plain record of function pointers that every read, write and wait
// of the kit goes through. The program runs on the real one; in-process tests
// swap in scripted caller bytes, captured output and a clock that moves only
// when a wait lets it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <sys/types.h>

struct KitSystem {
    ssize_t (*read)(int fd, void* buffer, size_t size);         // as read(2)
    ssize_t (*write)(int fd, const void* buffer, size_t size);  // as write(2)
    ssize_t (*send)(int fd, const void* buffer, size_t size, int flags);  // as send(2)
    int (*poll)(struct pollfd* fds, nfds_t count, int timeout_ms);  // as poll(2)
    int64_t (*monotonic_ms)();  // milliseconds on a clock that never jumps
};

// The seam in use; starts as the real system.
extern KitSystem kit_system;

// The real system, for restoring kit_system after a test.
extern const KitSystem real_kit_system;
