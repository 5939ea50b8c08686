/*
 * Checks the exact text of headers and event lines, then a real log file that several processes
 * append to. The format tests pass fixed times straight to log_header and log_event, so they need
 * no clock or file. The file test goes through door_log_open and door_log_write, which stamp the
 * current time, so it matches only the text around the stamps.
 */
#include "kit/session/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/kit.h"
#include "tests/support/files_test_support.h"

namespace {

struct tm moment(int year, int month, int day, int weekday, int hour, int minute, int second)
{
    struct tm parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_wday = weekday;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return parts;
}

TEST(LogFormat, HeaderAsTheDosKitWroteIt)
{
    // The year is printed as tm_year: 2026 - 1900 gives 126, and 2000 gives 100.
    EXPECT_EQ("\n----------  Tue 22 Dec 126, OpenDoors 4.10\n", log_header(moment(2026, 12, 22, 2, 17, 0, 0)));
    EXPECT_EQ("\n----------  Sun 05 Jan 93, OpenDoors 4.10\n", log_header(moment(1993, 1, 5, 0, 9, 0, 0)));
    EXPECT_EQ("\n----------  Sat 01 Jan 100, OpenDoors 4.10\n", log_header(moment(2000, 1, 1, 6, 0, 0, 0)));
}

TEST(LogFormat, HourTakesTwoColumnsWithoutLeadingZero)
{
    struct {
        int hour, minute, second;
        const char* line;
    } cases[] = {
        {0, 0, 0, ">  0:00:00  x\n"},
        {9, 5, 7, ">  9:05:07  x\n"},
        {10, 0, 59, "> 10:00:59  x\n"},
        {23, 59, 9, "> 23:59:09  x\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line, log_event(moment(2026, 1, 1, 4, c.hour, c.minute, c.second), "x")) << c.hour;
}

TEST(LogFile, TextModeLinesAppendedWhole)
{
    char path[] = "/tmp/veldro-log-XXXXXX";
    // mkstemp's descriptor is closed at once because the log opens the path itself for each write.
    close(mkstemp(path));
    snprintf(log_path, sizeof log_path, "%s", path);
    snprintf(caller_name, sizeof caller_name, "%s", "Ann");

    // Several writers at once: no line may be split or interleaved.
    constexpr int writers = 4, lines = 200;
    std::string long_text(300, 'w');
    door_log_open();
    for (int w = 0; w < writers; ++w) {
        // The children inherit the opened state from door_log_open, without which door_log_write
        // does nothing. _exit keeps them from running the parent's exit handlers or flushing its
        // copied stdio buffers.
        if (fork() == 0) {
            for (int i = 0; i < lines; ++i) door_log_write((long_text + char('a' + w)).c_str());
            _exit(0);
        }
    }
    for (int w = 0; w < writers; ++w) wait(nullptr);
    door_log_write("two\nlines");

    std::string text = read_whole_file(path);
    unlink(path);
    log_path[0] = 0;
    ASSERT_EQ(0u, text.find("\r\n----------  "));
    EXPECT_NE(std::string::npos, text.find(", OpenDoors 4.10\r\n"));
    EXPECT_NE(std::string::npos, text.find("  Ann entering door\r\n"));
    EXPECT_NE(std::string::npos, text.find("  two\r\nlines\r\n"));
    int whole = 0;
    for (size_t at = 0; (at = text.find('>', at)) != std::string::npos; ++at) {
        size_t end = text.find("\r\n", at);
        std::string line = text.substr(at, end - at);
        // "> hh:mm:ss  " and ">  h:mm:ss  " are both 12 characters.
        if (line.size() == 12 + long_text.size() + 1 && line.compare(12, long_text.size(), long_text) == 0) ++whole;
    }
    EXPECT_EQ(writers * lines, whole);
}

}  // namespace
