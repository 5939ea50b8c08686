#include "output/download.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "kit/kit.h"
#include "output/menu_line.h"
#include "tests/support/screen_test_support.h"

namespace {

// A sink whose run asks the protocol question with the inactivity time-out.
CaptureStorage capture_storage;
CaptureSink capture_sink = make_capture_sink(capture_storage);

TEST(EstimateTransferMinutes, TenBitsAByteTruncatedToWholeMinutes)
{
    struct Case {
        int32_t size;
        uint32_t baud;
        int16_t minutes;
    };
    const Case cases[] = {
        {30000, 2400, 2},             // 2.08 minutes
        {1000000, 14400, 11},         // 11.57
        {5000, 9600, 0},              // 0.87
        {144000, 2400, 10},           // exactly 10
        {143999, 2400, 9},            // a byte short of 10
        {1000000, 115200, 1},         // a telnet BBS's line speed, beyond 16 bits
        {0, 2400, 0},
        {123456, 0, 0},               // no caller line: no division
        {INT32_MAX, 300, INT16_MAX},  // too large to count: refused by any time left
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.minutes, estimate_transfer_minutes(c.size, c.baud)) << c.size << " bytes at " << c.baud;
    }
}

// The inactivity time-out in force while the sysop chats.
int16_t inactivity_during_chat;

// The redraw mark and hooks the protocol menu is handed, as the door's are.
bool menu_pending;
void mark_menu_pending() { menu_pending = true; }
void redraw_protocol_menu();
const ScreenRedraw protocol_menu_redraw = {&menu_pending, mark_menu_pending, redraw_protocol_menu};
void redraw_protocol_menu() { show_protocol_menu(protocol_menu_redraw); }

// The protocol menu as an ANSI caller receives it. The kit sends a colour
// only when it changes, so a drawing that follows one leaves out the grey it
// begins with.
std::string protocol_menu(bool after_a_drawing = false)
{
    std::string menu = (after_a_drawing ? "" : colour(7)) + "\r\n\nAvailable download protocols:\r\n";
    for (const char* line : {"X)modem\r\n", "Y)modem\r\n", "Z)modem\r\n", "A)bort download\r\n"})
        menu += "     (" + colour(11) + line[0] + colour(7) + (line + 1);
    return menu + "\nUse which protocol? ";
}

class ProtocolMenu : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        inactivity_during_chat = -1;
        baud_rate = 2400;
        time_left = 60;
        capture_sink.settings = {"", "DSZ", 240, nullptr, protocol_menu_redraw};
        menu_pending = false;
    }
};

// A chat while the menu is being drawn: the menu is drawn again, whole, and
// then waits with itself as the redraw hooks.
TEST_F(ProtocolMenu, ChatWhileDrawingDrawsItAgain)
{
    chat_when = [](const std::string& sent) { return sent.find(")modem") != std::string::npos; };
    show_protocol_menu(protocol_menu_redraw);
    EXPECT_TRUE(chat_when == nullptr) << "no chat happened";
    EXPECT_EQ(protocol_menu() + protocol_menu(true), sent());
    EXPECT_EQ(reinterpret_cast<void*>(redraw_protocol_menu), reinterpret_cast<void*>(after_chat_hook));
    EXPECT_EQ(reinterpret_cast<void*>(redraw_protocol_menu), reinterpret_cast<void*>(after_shell_hook));
    EXPECT_FALSE(menu_pending);
}

// A chat while the question waits (with the inactivity time-out on) draws
// the whole menu again and the question goes on waiting; the answer, in
// lower case, is echoed in upper case in yellow. Afterwards the hooks are
// cleared and the time-out is off again.
TEST_F(ProtocolMenu, ChatWhileTheQuestionWaits)
{
    chat_when = [](const std::string& sent) {
        if (after_chat_hook != redraw_protocol_menu || sent.find("protocol? ") == std::string::npos) return false;
        inactivity_during_chat = inactivity_seconds;
        return true;
    };
    type("qa");
    download_capture_file(capture_sink, 30000);
    std::string expected = "File VELDRO.TXT (30000 bytes) ready.\r\nEstimated transfer time 2 minutes.\r\n" +
                           protocol_menu() + protocol_menu(true) + colour(14) + "A\r\n" + colour(7);
    EXPECT_EQ(expected, sent());
    EXPECT_EQ(240, inactivity_during_chat);
    EXPECT_EQ(0, inactivity_seconds);
    EXPECT_EQ(nullptr, after_chat_hook);
    EXPECT_EQ(nullptr, after_shell_hook);
}

}  // namespace
