// The steps the door's whole-program tests share: starting the door and
// waiting for its main menu, leaving it with Q, and a child program that
// records the PROMPT the door hands it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "door_node.h"
#include "harness/harness.h"

// How long any one step of the door may take.
constexpr int wait_ms = 10000;

// Starts program in node with options and waits for the main menu's
// question.
inline testing::AssertionResult start_at_menu(Door& door, const std::string& program, const NodeDir& node,
                                              const LaunchOptions& options)
{
    if (!door.start(program, node, options)) return testing::AssertionFailure() << "the door did not start";
    return door.wait_for("Your selection? ", wait_ms);
}

// A universe in which the caller of the Talisman DOOR32.SYS is a trader,
// and that drop file in the node directory.
inline bool set_up_talisman_caller(const DoorNode& door_node)
{
    return door_node.make_universe(".", talisman_caller) &&
           door_node.node.copy_fixture("dropfiles/talisman-door32.sys", "door32.sys");
}

// The local operator name at the terminal (a pty), as "-local name" starts
// the door.
inline LaunchOptions local_operator(const std::string& name)
{
    LaunchOptions options;
    options.args = {"-local", name};
    return options;
}

// Reaches the menu and quits with Q; the exit status.
inline int quit_from_menu(Door& door)
{
    EXPECT_TRUE(door.wait_for("Your selection? ", wait_ms));
    door.send("q\r");
    return door.wait_exit(wait_ms);
}

// Writes an executable script name into the door directory that stores the
// PROMPT it was started with in door/prompt.txt; its path, "" (and a test
// failure) when it cannot be written.
inline std::string write_prompt_recorder(const DoorNode& door_node, const std::string& name)
{
    std::string path = door_node.door_dir + "/" + name;
    if (!door_node.write_door_file(name, "#!/bin/sh\nprintf '%s' \"$PROMPT\" > \"$(dirname \"$0\")/prompt.txt\"\n"))
        return "";
    if (chmod(path.c_str(), 0755) != 0) {
        ADD_FAILURE() << "chmod " << path << ": " << strerror(errno);
        return "";
    }
    return path;
}
