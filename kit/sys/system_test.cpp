/*
 * Checks how long the real poll takes to hand back a failure. While a PollThatFails lives, the
 * process's descriptor limit is below the number of entries polled, so the kernel refuses the
 * call; milliseconds_of makes one such call and returns the time it took, with errno through its
 * pointer.
 */
#include "kit/sys/system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <sys/resource.h>

namespace {

// The kernel refuses a poll of more descriptors than the process may open,
// before it looks at any of them.
struct PollThatFails {
    rlimit saved = {};
    pollfd fds[9] = {};
    PollThatFails()
    {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit low = saved;
        // Only the soft limit drops; the hard one stays, so the destructor may raise it again
        // without privilege.
        low.rlim_cur = 8;
        setrlimit(RLIMIT_NOFILE, &low);
        // Poll skips negative descriptors, so only the count, 9 against a limit of 8, can cause
        // the EINVAL.
        for (pollfd& fd : fds) fd = {-1, POLLIN, 0};
    }
    ~PollThatFails() { setrlimit(RLIMIT_NOFILE, &saved); }
};

double milliseconds_of(int timeout_ms, int* error)
{
    PollThatFails failing;
    auto start = std::chrono::steady_clock::now();
    int result = real_kit_system.poll(failing.fds, 9, timeout_ms);
    *error = result < 0 ? errno : 0;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST(RealPoll, AFailureWaitsOutItsTimeoutUpToATenthOfASecond)
{
    const struct {
        int timeout_ms;
        double least_ms;
    } cases[] = {{30, 30}, {-1, 100}, {5000, 100}};
    for (const auto& c : cases) {
        int error = 0;
        double waited = milliseconds_of(c.timeout_ms, &error);
        EXPECT_EQ(EINVAL, error) << c.timeout_ms;
        EXPECT_GE(waited, c.least_ms) << "a failing poll with time-out " << c.timeout_ms << " returned at once";
        EXPECT_LT(waited, 4000) << "a failing poll with time-out " << c.timeout_ms << " waited it all";
    }
    int error = 0;
    milliseconds_of(0, &error);
    EXPECT_EQ(EINVAL, error) << "a look without waiting still fails as the kernel says";
}

}  // namespace
