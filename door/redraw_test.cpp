// Screens drawn again after a sysop chat: the main menu, the return prompt,
// the help viewer and, through the door's redraw, the protocol menu.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "door/door_state.h"
#include "door/help.h"
#include "door/menu.h"
#include "door/startup.h"
#include "kit/kit.h"
#include "kit/screen/ansi.h"
#include "output/download.h"
#include "output/menu_line.h"
#include "tests/support/screen_test_support.h"

namespace {

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class Redraw : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        baud_rate = 38400;
        menu_selection = 0;
        report_selection = {1, 1, 1, 1, 1, 1};
        redraw_pending = false;
    }
};

// How every drawing of the menu begins.
std::string menu_start()
{
    return "\r\n\n" + std::string(ansi_clear_screen) + colour(10) + std::string(18, ' ') + " VELDRO v1.10\r\n" +
           colour(7) + "\nReports to include in capture:\r\n";
}

TEST_F(Redraw, ChatWhileTheMenuIsDrawnDrawsItAgainFromTheTop)
{
    chat_when = [](const std::string& sent) { return sent.find("Game Status") != std::string::npos; };
    show_main_menu();
    std::string out = sent();
    EXPECT_EQ(2u, count(out, menu_start())) << out;
    EXPECT_EQ(2u, count(out, "Your selection? "));
    EXPECT_EQ(0u, out.find(menu_start()));
    // Only the second drawing runs to its end without the mark.
    EXPECT_LT(out.find("Your selection? "), out.rfind(menu_start()));
    EXPECT_EQ(reinterpret_cast<void*>(show_main_menu), reinterpret_cast<void*>(after_chat_hook));
    EXPECT_EQ(reinterpret_cast<void*>(show_main_menu), reinterpret_cast<void*>(after_shell_hook));
    EXPECT_FALSE(redraw_pending);
}

// A chat while the menu waits for the confirmation of a letter draws the
// menu again with the letter echoed, and Enter then acts on it.
TEST_F(Redraw, ChatWhileALetterWaitsForEnter)
{
    type("v");
    chat_when = [](const std::string& sent) {
        return after_chat_hook == show_main_menu && !sent.empty() && sent.back() == 'V';
    };
    type("\r");
    type("q\r");
    auto data = std::make_unique<GameData>();   // no capture runs: nothing loaded
    EXPECT_EXIT(run_menu_loop(*data), testing::ExitedWithCode(50), "");
    std::string out;
    char buffer[4096];
    fcntl(caller, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(caller, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    std::string prompt = "\r\nYour selection? " + colour(14);
    // The menu and the echo; the menu again with the echo; after Enter the
    // menu with the game status off.
    size_t first = out.find(prompt + "V");
    ASSERT_NE(std::string::npos, first) << out;
    size_t redrawn = out.find(menu_start(), first);
    ASSERT_NE(std::string::npos, redrawn) << out;
    size_t echoed = out.find(prompt + "V", redrawn);
    ASSERT_NE(std::string::npos, echoed) << out;
    size_t toggled = out.find("Status: No", redrawn);
    ASSERT_NE(std::string::npos, toggled) << out;
    EXPECT_GT(toggled, echoed);
    EXPECT_EQ(3u, count(out, menu_start()));
    EXPECT_EQ(1u, count(out, "Status: No")) << out;
}

TEST_F(Redraw, ChatAtTheReturnPromptShowsItAgain)
{
    prompt_return_to_menu();
    ASSERT_EQ(reinterpret_cast<void*>(prompt_return_to_menu), reinterpret_cast<void*>(after_chat_hook));
    ASSERT_EQ(reinterpret_cast<void*>(prompt_return_to_menu), reinterpret_cast<void*>(after_shell_hook));
    after_chat_hook();
    std::string prompt = colour(14) + "\r\nPress [Enter] to return to menu " + colour(7);
    EXPECT_EQ(prompt + prompt, sent());
}

// The protocol menu of a capture run takes the door's mark: a chat while it
// is drawn draws it again, and the hooks it then leaves draw it once more.
TEST_F(Redraw, ChatAtTheProtocolMenuOfACaptureRun)
{
    const std::string question = "\nUse which protocol? ";
    chat_when = [](const std::string& sent) { return sent.find(")modem") != std::string::npos; };
    show_protocol_menu(capture_settings().protocol_menu_redraw);
    EXPECT_TRUE(chat_when == nullptr) << "no chat happened";
    std::string out = sent();
    EXPECT_EQ(2u, count(out, "Available download protocols:")) << out;
    EXPECT_EQ(2u, count(out, question));
    // The chat came during the first drawing, which still ran to its end.
    EXPECT_LT(out.find(question), out.rfind("Available download protocols:"));
    EXPECT_FALSE(redraw_pending);
    ASSERT_NE(nullptr, after_chat_hook);
    EXPECT_EQ(reinterpret_cast<void*>(after_chat_hook), reinterpret_cast<void*>(after_shell_hook));
    after_chat_hook();
    out = sent();
    EXPECT_EQ(3u, count(out, "Available download protocols:")) << out;
    EXPECT_EQ(3u, count(out, question));
    EXPECT_FALSE(redraw_pending);
}

// A help file of count numbered lines, and what the viewer sends for lines
// first to last of it.
struct HelpFile {
    char path[32] = "/tmp/veldro-help-XXXXXX";
    explicit HelpFile(int count)
    {
        int fd = mkstemp(path);
        std::string text;
        for (int i = 1; i <= count; ++i) text += "help line " + std::to_string(i) + "\r\n";
        EXPECT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
        close(fd);
        snprintf(help_path, sizeof help_path, "%s", path);
    }
    ~HelpFile() { unlink(path); }
};

std::string shown(int first, int last)
{
    std::string text;
    for (int i = first; i <= last; ++i) text += "help line " + std::to_string(i) + "\n\r";
    return text;
}

// A chat while the "More" prompt waits shows the page again from its first
// line below a blank line, without clearing the screen; the key that came
// with it is dropped.
TEST_F(Redraw, ChatAtTheMorePromptShowsThePageAgain)
{
    HelpFile file(30);
    screen_lines = 10;
    page_pausing = true;
    type("cc");
    chat_when = [](const std::string& sent) { return sent.find("More? [Y/n/c] ") != std::string::npos; };
    EXPECT_EQ(1, view_help_file());
    std::string out = sent();
    std::string more = colour(14) + "More? [Y/n/c] " + colour(7);
    std::string page = std::string(ansi_clear_screen) + shown(1, 9) + more + "\r\n" + "\r\n\n" + shown(1, 9) + more +
                       "\r\n" + shown(10, 30);
    size_t start = out.find(ansi_clear_screen);
    ASSERT_NE(std::string::npos, start) << out;
    EXPECT_EQ(page, out.substr(start)) << out;
    EXPECT_EQ(1u, count(out, ansi_clear_screen));
}

// Without pauses nothing is shown again.
TEST_F(Redraw, ChatWithoutPausesShowsNothingAgain)
{
    HelpFile file(30);
    screen_lines = 10;
    page_pausing = false;
    chat_when = [](const std::string& sent) { return sent.find("help line 5\n") != std::string::npos; };
    EXPECT_EQ(1, view_help_file());
    std::string out = sent();
    EXPECT_TRUE(chat_when == nullptr) << "no chat happened";
    size_t start = out.find(ansi_clear_screen);
    ASSERT_NE(std::string::npos, start) << out;
    EXPECT_EQ(std::string(ansi_clear_screen) + shown(1, 30), out.substr(start));
}

}  // namespace
