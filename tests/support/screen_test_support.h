// In-process tests of a screen that draws itself again after a sysop chat:
// the kit runs over a socket pair, what it writes to the caller is recorded,
// and the chat is played the way the kit plays it, by calling its after-chat
// hook from inside a kit operation.
//
// Every kit operation reads the clock for its checks: that is where the chat
// is run, once chat_when holds for the text sent so far.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "kit/kit.h"
#include "kit/screen/ansi.h"
#include "kit/session/session.h"
#include "kit/sys/system.h"
#include "output/menu_line.h"

// The escape sequence the kit sends to an ANSI caller for a colour change.
inline std::string colour(uint8_t attribute)
{
    char text[ansi_colour_size];
    ansi_colour(attribute, text);
    return text;
}

class ScreenTest : public testing::Test {
protected:
    // When the sysop's chat ends: the first kit operation at which this holds
    // for the text sent so far (nullptr: no chat). Cleared once the chat ran.
    static inline std::function<bool(const std::string& sent)> chat_when;
    // What the kit wrote to the caller's line.
    static inline std::string written;

    int caller = -1;  // the caller's end of the line
    // The kit settings the tests change, given back afterwards.
    bool saved_ansi = caller_ansi;
    uint32_t saved_baud = baud_rate;
    int16_t saved_time_left = time_left;
    int16_t saved_inactivity = inactivity_seconds;
    uint16_t saved_skip = skip_flags;
    int16_t saved_lines = screen_lines;
    bool saved_pausing = page_pausing;

    // An ANSI caller without the inactivity time-out, the kit's checks all on
    // and no redraw hooks.
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        caller = fds[1];
        Line line;
        line.kind = LineKind::plain;
        line.input_fd = line.output_fd = fds[0];
        written.clear();
        chat_when = nullptr;
        kit_system = {real_kit_system.read, recording_write, real_kit_system.send, real_kit_system.poll, chatting_clock};
        caller_ansi = true;
        inactivity_seconds = 0;
        skip_flags = 0;
        SessionSetup setup = {line, ConsoleKind::none, -1};
        kit_session_start(&setup);
        set_redraw_hooks(nullptr);
    }
    void TearDown() override
    {
        close(kit_session.line.input_fd);
        kit_session = KitSession{};
        kit_system = real_kit_system;
        chat_when = nullptr;
        close(caller);
        set_redraw_hooks(nullptr);
        caller_ansi = saved_ansi;
        baud_rate = saved_baud;
        time_left = saved_time_left;
        inactivity_seconds = saved_inactivity;
        skip_flags = saved_skip;
        screen_lines = saved_lines;
        page_pausing = saved_pausing;
    }
    // The caller types keys.
    void type(const std::string& keys)
    {
        ASSERT_EQ(static_cast<ssize_t>(keys.size()), write(caller, keys.data(), keys.size()));
    }
    // What the caller has been sent so far.
    std::string sent()
    {
        kit_flush();
        return written;
    }

private:
    static ssize_t recording_write(int fd, const void* buffer, size_t size)
    {
        ssize_t result = real_kit_system.write(fd, buffer, size);
        if (result > 0) written.append(static_cast<const char*>(buffer), static_cast<size_t>(result));
        return result;
    }
    static int64_t chatting_clock()
    {
        if (chat_when) {
            std::string sent = written + std::string(reinterpret_cast<const char*>(kit_session.output),
                                                      kit_session.output_length);
            if (chat_when(sent)) {
                chat_when = nullptr;  // one chat; the redraw it causes reads the clock again
                if (after_chat_hook) after_chat_hook();
            }
        }
        return real_kit_system.monotonic_ms();
    }
};
