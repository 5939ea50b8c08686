/*
 * Checks the program search against real files in throwaway directories, and the command-tail
 * limit with argument lists built around its edge. Each search goes through a helper that turns a
 * failure into "-", so hits and misses share one table of expected strings. The directories are
 * deleted when the test's scope ends.
 */
#include "kit/sys/children.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TempDir {
    std::string path;
    TempDir()
    {
        char pattern[] = "/tmp/veldro-spawn-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf " + path).c_str()); }
    // fopen gives a new file no execute permission, so chmod sets the mode afterwards, unaffected
    // by the umask.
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
    // The 70 letters alone exceed the 66-character limit, so far is not found there although it is
    // executable.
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

    // Two empty entries come first; bin's trailing slash must not be doubled in the result, and
    // bin's sz wins over other's.
    std::string path_list = "::" + long_dir + ":" + bin.path + "/:" + other.path;
    // Bare names are tried in the current directory first, so the tests must start where none of
    // these exist.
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
    // The current directory belongs to the whole process, so it is saved here and put back below.
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(here.path.c_str()));
    EXPECT_EQ("dsz", find("dsz", bin.path));
    EXPECT_EQ("-", find("sz", "")) << "nothing here named sz, no PATH";
    ASSERT_EQ(0, chdir(cwd));
}

TEST(SpawnTail, AtMost125Characters)
{
    // With the blank in front, 124 letters make 125 and fit; 125 make 126 and do not.
    std::string fits(124, 'a'), over(125, 'a');
    char* fitting[] = {const_cast<char*>("p"), fits.data(), nullptr};
    char* too_long[] = {const_cast<char*>("p"), over.data(), nullptr};
    std::string half(61, 'b');
    char* two_fit[] = {const_cast<char*>("p"), half.data(), half.data(), nullptr};  // 62 + 62
    EXPECT_TRUE(spawn_tail_fits(fitting));
    EXPECT_FALSE(spawn_tail_fits(too_long));
    EXPECT_TRUE(spawn_tail_fits(two_fit));
}

}  // namespace
