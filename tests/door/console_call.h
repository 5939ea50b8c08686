// A call for the console's whole-program tests: the door for a caller on a
// socket (DOOR32.SYS, node 1) at its menu, with the sysop's console on a
// terminal of the test's own (VELDRO_CONSOLE) when asked, and the keys a
// sysop's terminal sends.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "kit/console/attach_socket.h"

inline const char demo_name[] = "Demo Player";
inline const char* const game_files[] = {"TWDATA.DAT", "SHIPFILE.DAT", "ALIENS.DAT", "TWCORP.DAT",
                                  "AVOIDS.DAT", "TRAVELS.DAT", "TWSMF.DAT"};

// Keys as a terminal sends them.
inline const char alt_c[] = "\x1b" "c";
inline const char alt_j[] = "\x1b" "j";
inline const char alt_h[] = "\x1b" "h";
inline const char alt_d[] = "\x1b" "d";
inline const char up[] = "\x1b[A";
inline const char down[] = "\x1b[B";
inline const char lone_esc[] = "\x1b";

inline const char greeting[] = "You are now in chat with the sysop.";
inline const char chat_hint[] = "Press <Esc> to exit chat mode.";

// The demo universe, built once; every call gets a copy of its own, since
// the door writes its log and the read notice beside the game files.
inline const std::map<std::string, std::string>& universe()
{
    static const std::map<std::string, std::string> files = [] {
        std::map<std::string, std::string> built;
        NodeDir node;
        Door tool;
        LaunchOptions options;
        options.line = LaunchLine::pipes;
        options.args = {"--seed", "2002", "--player", demo_name, node.file("universe")};
        EXPECT_TRUE(tool.start(tool_path("make_universe"), node, options));
        EXPECT_EQ(0, tool.wait_exit(20000)) << tool.describe();
        for (const char* name : game_files) built[name] = node.read(std::string("universe/") + name);
        return built;
    }();
    return files;
}

// The row of screen that holds text, -1 when none does.
inline int row_of(const Screen& screen, const std::string& text)
{
    for (int row = 0; row < 25; ++row)
        if (screen.row(row).find(text) != std::string::npos) return row;
    return -1;
}

struct Call {
    NodeDir node;
    Door door;
    int line_send_buffer = 0;  // of the caller's line, as LaunchOptions has it

    bool write_game()
    {
        if (!node.make_dir("game")) return false;
        for (const auto& [name, bytes] : universe())
            if (!node.write("game/" + name, bytes)) return false;
        return true;
    }

    // A caller on a socket as DOOR32.SYS names it (38400 bps, 60 minutes,
    // node 1), with the sysop's console on a terminal of the test when
    // with_console; waits for the menu.
    bool start(bool with_console = true, const std::vector<std::string>& env = {})
    {
        LaunchOptions options;
        options.line = LaunchLine::socket_pair;
        options.sysop_console = with_console;
        options.line_send_buffer = line_send_buffer;
        options.env = env;
        return start_with("DOOR32.SYS",
                          "2\r\n5\r\n38400\r\nTest BBS\r\n1\r\nDemo Player\r\nDemo Player\r\n100\r\n60\r\n1\r\n1\r\n",
                          options);
    }

    // The same with a drop file and options of the test's own (the game
    // directory added to the options' arguments, the run directory to its
    // environment).
    bool start_with(const std::string& drop_name, const std::string& drop_file, LaunchOptions options)
    {
        if (!write_game() || !node.write(drop_name, drop_file)) return false;
        options.args.insert(options.args.end(), {"-tw", node.file("game")});
        options.env.push_back("VELDRO_RUN_DIR=" + run_dir());
        return door.start(door_path(), node, options) && door.wait_for("Your selection? ", 10000);
    }

    // A shell for the sysop that leaves a mark and ends at once.
    std::string write_shell()
    {
        node.write("shell.sh", "#!/bin/sh\necho ran >> shell-ran\n");
        chmod(node.file("shell.sh").c_str(), 0755);
        return "SHELL=" + node.file("shell.sh");
    }

    std::string log() const { return node.read("game/VELDRO.LOG"); }

    // Where the door offers its console to attach: a directory of the
    // call's own, unless it shares another call's.
    std::string shared_run_dir;
    std::string run_dir() const { return shared_run_dir.empty() ? node.file("run") : shared_run_dir; }

    // The door's socket for node in the run directory ("node<N>-<board>.sock"),
    // empty when there is none.
    std::string socket_path(int node_number = 1) const
    {
        std::string prefix = "node" + std::to_string(node_number) + "-";
        std::string found;
        if (DIR* dir = opendir(run_dir().c_str())) {
            while (struct dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 16 + 5 &&
                    name.compare(name.size() - 5, 5, ".sock") == 0)
                    found = run_dir() + "/" + name;
            }
            closedir(dir);
        }
        return found;
    }

    // Where the door will offer its console on node, before it runs.
    std::string planned_socket_path(int node_number = 1) const
    {
        // The game directory may not be there yet: its real path is its parent's and its name.
        std::string game = attach_board(node.path).path + "/game";
        return run_dir() + "/" + attach_socket_name(node_number, attach_board(game).key);
    }

    // The caller quits at the menu: errorlevel 50.
    void quit()
    {
        door.send("Q\r");
        EXPECT_EQ(50, door.wait_exit(10000));
    }

    // A chat the sysop starts and ends at once, seen through on both screens.
    void chat()
    {
        door.send_console(alt_c);
        EXPECT_TRUE(door.wait_for(greeting, 5000));
        EXPECT_TRUE(door.wait_for_console_screen(greeting, 5000));
        door.send_console(lone_esc);
    }
};

// Where a line of the log text appears, npos when it does not.
inline size_t log_line(const std::string& log, const std::string& text) { return log.find("  " + text + "\r\n"); }

// Whether text is the log's last line.
inline testing::AssertionResult ends_the_log(const std::string& log, const std::string& text)
{
    size_t line = log_line(log, text);
    if (line != std::string::npos && log.size() == line + text.size() + 4) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the log does not end with \"" << text << "\":\n" << log;
}

// The sysop keys that end the call, with the door's errorlevel and last log line.
struct EndCase {
    const char* name;
    const char* keys;
    int errorlevel;
    const char* log_line;
};

inline const EndCase end_cases[] = {
    {"HangUp", alt_h, 2, "System operator terminating call, exiting door"},
    {"BackToBbs", alt_d, 5, "System operator returning user to BBS, exiting door"},
};

