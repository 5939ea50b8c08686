#include "kit/session/spawn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kit/kit.h"
#include "kit/session/session.h"

namespace {

struct TempDir {
    std::string path;
    TempDir()
    {
        char pattern[] = "/tmp/veldro-spawn-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf " + path).c_str()); }
    std::string make(const std::string& name, mode_t mode = 0755) const
    {
        std::string file = path + "/" + name;
        FILE* f = fopen(file.c_str(), "w");
        fclose(f);
        chmod(file.c_str(), mode);
        return file;
    }
};

std::string find(const std::string& name, const std::string& path_list)
{
    char found[512];
    if (spawn_find_program(name.c_str(), path_list.c_str(), found, sizeof found) != 0) return "-";
    return found;
}

TEST(SpawnFindProgram, NameThenExtensionsThenPath)
{
    TempDir here, bin, other;
    std::string long_dir = other.path + "/" + std::string(70, 'd');
    mkdir(long_dir.c_str(), 0755);
    here.make("dsz");
    here.make("both");
    here.make("both.exe");
    here.make("driver.exe");
    here.make("notexec", 0644);
    bin.make("sz");
    bin.make("tool.com");
    bin.make("notexec");
    other.make("sz");
    std::system(("touch " + long_dir + "/far && chmod 755 " + long_dir + "/far").c_str());

    std::string path_list = "::" + long_dir + ":" + bin.path + "/:" + other.path;
    struct {
        std::string name, found;
    } cases[] = {
        {here.path + "/dsz", here.path + "/dsz"},
        {here.path + "/both", here.path + "/both"},
        {here.path + "/driver", here.path + "/driver.exe"},
        {here.path + "/driver.com", "-"},
        {here.path + "/notexec", "-"},
        {"sz", bin.path + "/sz"},
        {"tool", bin.path + "/tool.com"},
        {"notexec", bin.path + "/notexec"},
        {"tool.exe", "-"},
        {"far", "-"},
        {"missing", "-"},
        {"/sz", "-"},
        {"C:sz", "-"},
        {"\\sz", "-"},
        {"", "-"},
        {"DSZ port 1", "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.found, find(c.name, path_list)) << c.name;

    // A bare name is tried in the current directory first.
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(here.path.c_str()));
    EXPECT_EQ("dsz", find("dsz", bin.path));
    EXPECT_EQ("-", find("sz", "")) << "nothing here named sz, no PATH";
    ASSERT_EQ(0, chdir(cwd));
}

TEST(SpawnTail, AtMost125Characters)
{
    std::string fits(124, 'a'), over(125, 'a');
    char* fitting[] = {const_cast<char*>("p"), fits.data(), nullptr};
    char* too_long[] = {const_cast<char*>("p"), over.data(), nullptr};
    std::string half(61, 'b');
    char* two_fit[] = {const_cast<char*>("p"), half.data(), half.data(), nullptr};  // 62 + 62
    EXPECT_TRUE(spawn_tail_fits(fitting));
    EXPECT_FALSE(spawn_tail_fits(too_long));
    EXPECT_TRUE(spawn_tail_fits(two_fit));
}

class DoorSpawn : public ::testing::Test {
protected:
    int caller = -1;
    void start(ConsoleKind console)
    {
        int pair[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
        caller = pair[0];
        SessionSetup setup = {};
        setup.line.kind = LineKind::socket;
        setup.line.input_fd = pair[1];
        setup.line.output_fd = pair[1];
        setup.console = console;
        setup.seconds_left = -1;
        skip_flags = 0;
        inactivity_seconds = 0;
        kit_session_start(&setup);
    }
    void TearDown() override
    {
        close(kit_session.line.input_fd);
        close(caller);
        kit_session = KitSession{};
    }
    std::string received()
    {
        shutdown(kit_session.line.output_fd, SHUT_WR);
        std::string text;
        char buffer[256];
        ssize_t got;
        while ((got = read(caller, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
        return text;
    }
    int spawn(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        return door_spawn(argv[0], argv.data());
    }
};

TEST_F(DoorSpawn, ResultFromTheExitStatus)
{
    start(ConsoleKind::none);
    EXPECT_EQ(0, spawn({"/bin/sh", "-c", "exit 0"}));
    EXPECT_EQ(3, spawn({"/bin/sh", "-c", "exit 3"}));
    EXPECT_EQ(9 << 8, spawn({"/bin/sh", "-c", "kill -9 $$"}));
    EXPECT_EQ(-1, spawn({"/nonexistent/program"}));
    EXPECT_EQ(-1, spawn({"/bin/sh", std::string(125, 'x')}));
}

TEST_F(DoorSpawn, ChildHasTheLineAndTypedKeysAreThrownAway)
{
    start(ConsoleKind::none);
    door_printf("before ");
    ASSERT_EQ(4, write(caller, "hi\nX", 4));
    EXPECT_EQ(0, spawn({"/bin/sh", "-c", "read line; echo \"got $line\"; echo oops >&2"}));
    EXPECT_EQ(0, door_get_key(false)) << "the X typed while the child ran";
    EXPECT_EQ("before got hi\n", received()) << "headless, standard error goes nowhere";
}

TEST_F(DoorSpawn, LocalConsoleGetsStandardError)
{
    start(ConsoleKind::line);
    EXPECT_EQ(0, spawn({"/bin/sh", "-c", "echo err >&2"}));
    EXPECT_EQ("err\n", received());
}

}  // namespace
