// The README's first command as a sysop types it on a fresh checkout:
// scripts/demo.sh on a terminal builds the door, writes the demo universe
// once and runs the door in local mode as "Demo Player", whom Q sends back
// with errorlevel 50.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "harness/harness.h"

namespace {

// The source tree without its build directories, the demo universe or the
// repository itself: what a fresh clone holds.
bool copy_sources(const NodeDir& to)
{
    std::string command = std::string("tar -C '") + VELDRO_SOURCE_DIR +
                          "' --exclude='./build*' --exclude=./demo --exclude=./.git -cf - . | tar -C '" + to.path +
                          "' -xf -";
    return std::system(command.c_str()) == 0;
}

// One run of the demo up to the door's menu, then Q; the script's status.
int run_demo(const NodeDir& tree, int build_ms)
{
    Door demo;
    LaunchOptions options;
    options.args = {"scripts/demo.sh"};
    if (!demo.start("/bin/sh", tree.path, options)) return -1;
    EXPECT_TRUE(demo.wait_for("Your selection? ", build_ms)) << demo.describe();
    demo.send("Q\r");
    EXPECT_TRUE(demo.wait_for("The door ended with errorlevel 50 (50: the caller chose Q).", 10000))
        << demo.describe();
    return demo.wait_exit(10000);
}

TEST(Readme, DemoCommand)
{
    NodeDir tree;
    ASSERT_TRUE(copy_sources(tree));
    // The first run builds the door in Release.
    EXPECT_EQ(0, run_demo(tree, 240000));
    struct stat first = {};
    ASSERT_EQ(0, stat(tree.file("demo/TWDATA.DAT").c_str(), &first)) << "no demo universe in demo/";
    // The second finds the build and the universe it left.
    EXPECT_EQ(0, run_demo(tree, 60000));
    struct stat second = {};
    ASSERT_EQ(0, stat(tree.file("demo/TWDATA.DAT").c_str(), &second));
    EXPECT_TRUE(first.st_ino == second.st_ino && first.st_mtim.tv_sec == second.st_mtim.tv_sec &&
                first.st_mtim.tv_nsec == second.st_mtim.tv_nsec)
        << "the demo universe was written again";
}

}  // namespace
