// A BBS node set up for the door, shared by the door's whole-program tests.
//
// The door reads VELDRO.CFG and VELDRO.hlp beside its own executable, so
// every test gets its own door directory inside its node directory: a hard
// link (or copy) of the built door, the help file and the configuration the
// test writes. The node directory itself is the door's working directory,
// where the drop files go, as a BBS starts it.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.h"

struct DoorNode {
    NodeDir node;
    std::string door_dir = node.path + "/door";
    std::string program = door_dir + "/veldro";

    DoorNode()
    {
        EXPECT_TRUE(node.make_dir("door"));
        if (link(door_path().c_str(), program.c_str()) != 0) {
            EXPECT_TRUE(node.write("door/veldro", read_file(door_path())));
            EXPECT_EQ(0, chmod(program.c_str(), 0755));
        }
        EXPECT_TRUE(node.write("door/VELDRO.hlp", read_file(std::string(VELDRO_BINARY_DIR) + "/VELDRO.hlp")));
    }

    // Writes a door directory file (VELDRO.CFG, VELDRO.hlp) or removes it.
    bool write_door_file(const std::string& name, std::string_view bytes) const
    {
        return node.write("door/" + name, bytes);
    }
    void remove_door_file(const std::string& name) const { unlink((door_dir + "/" + name).c_str()); }

    // Writes a universe in which player is a trader into directory (relative
    // to the node directory; "." for the node directory itself).
    bool make_universe(const std::string& directory, const std::string& player) const
    {
        // Each directory on the way, as mkdir -p does.
        for (size_t slash = directory.find('/'); directory != "."; slash = directory.find('/', slash + 1)) {
            std::string part = directory.substr(0, slash);
            if (!node.exists(part)) {
                EXPECT_TRUE(node.make_dir(part)) << part;
            }
            if (slash == std::string::npos) break;
        }
        Door tool;
        LaunchOptions options;
        options.line = LaunchLine::pipes;
        options.args = {"--player", player, directory};
        if (!tool.start(tool_path("make_universe"), node, options)) return false;
        int status = tool.wait_exit(20000);
        EXPECT_EQ(0, status) << tool.stderr_text();
        return status == 0;
    }

    // The lines of a text-mode file (CR LF or LF ends), without their ends.
    std::vector<std::string> lines(const std::string& name) const
    {
        std::vector<std::string> result;
        std::string text = node.read(name);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            size_t cut = end > start && text[end - 1] == '\r' ? end - 1 : end;
            result.push_back(text.substr(start, cut - start));
            start = end + 1;
        }
        return result;
    }
};

// A socket pair as a BBS hands a telnet caller over: the real Talisman
// DOOR32.SYS names descriptor 8, so the caller's end goes there.
inline LaunchOptions socket_caller()
{
    LaunchOptions options;
    options.line = LaunchLine::socket_pair;
    options.line_fd = 8;
    return options;
}

// The caller of tests/fixtures/dropfiles/talisman-door32.sys (line 7).
constexpr const char* talisman_caller = "aLPHA";

// Builds an EXITINFO.BBS record of size bytes (a screen length of 30 at the
// place every variant up to RemoteAccess 1.x keeps it). One of more than 476
// bytes is set aside while the door runs and put back by its exit hook.
inline std::string exitinfo(size_t size)
{
    std::string record(size, '\0');
    record[360] = 0x0c;  // ANSI, pause after each screen
    if (size > 389) record[389] = 30;
    return record;
}

// A help text of count numbered lines.
inline std::string numbered_lines(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i) text += "help line " + std::to_string(i) + "\r\n";
    return text;
}

// A DOOR32.SYS for a telnet caller on descriptor 8 (see socket_caller()),
// without ANSI so that the door's text arrives as plain bytes.
inline std::string door32_sys(const std::string& caller, long baud = 38400, int minutes = 60, int node = 1)
{
    return "2\r\n8\r\n" + std::to_string(baud) + "\r\nTest BBS\r\n1\r\nReal Name\r\n" + caller + "\r\n100\r\n" +
           std::to_string(minutes) + "\r\n0\r\n" + std::to_string(node) + "\r\n";
}

// Waits until one of texts has arrived; the index of the first that has, or
// -1 when none came within timeout_ms.
inline int wait_for_any(Door& door, std::initializer_list<std::string> texts, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int index = 0;
        for (const std::string& text : texts) {
            if (door.find(text) != std::string::npos) return index;
            ++index;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        door.pump(50);
    }
}

// The door's download file in data_dir (a directory of the node, "." for the
// node directory itself): VELDRO.TXT in the one directory of a door's own
// there, as a name relative to the node directory; "" when there is none.
inline std::string download_file(const NodeDir& node, const std::string& data_dir = ".")
{
    std::string found;
    if (DIR* dir = opendir(node.file(data_dir).c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            std::string name = data_dir + "/" + entry->d_name + "/VELDRO.TXT";
            if (std::string(entry->d_name).rfind("VELDRO-DL-", 0) == 0 && node.exists(name)) found = name;
        }
        closedir(dir);
    }
    return found;
}

// Whether anything of a download is left in data_dir: a directory of a
// door's own, or a VELDRO.TXT in data_dir itself.
inline bool download_left(const NodeDir& node, const std::string& data_dir = ".")
{
    bool left = node.exists(data_dir + "/VELDRO.TXT");
    if (DIR* dir = opendir(node.file(data_dir).c_str())) {
        while (struct dirent* entry = readdir(dir))
            if (std::string(entry->d_name).rfind("VELDRO-DL-", 0) == 0) left = true;
        closedir(dir);
    }
    return left;
}
