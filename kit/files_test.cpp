/*
 * Checks the file helpers against real files: a test makes its own directory under /tmp, puts
 * files there in one letter case and asks for them in another. Failures are judged by the return
 * value together with errno, read straight after the call before anything can overwrite it. Two
 * tests move the whole process into their directory to try names without a directory part, and
 * must go back before it is deleted, or later tests would run in a directory that no longer
 * exists.
 */
#include "kit/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns one fresh directory for the life of the object; the destructor deletes it with whatever the
// test left inside.
struct TempDir {
    std::string path;
    TempDir()
    {
        // mkdtemp writes the generated name over the six X's, so this must be a writable array.
        char pattern[] = "/tmp/veldro-files-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf " + path).c_str()); }
    std::string touch(const char* name) const
    {
        std::string file = path + "/" + name;
        FILE* f = fopen(file.c_str(), "w");
        fclose(f);
        return file;
    }
};

TEST(FileFindAnyCase, FindsExactNameThenAnyCase)
{
    TempDir dir;
    dir.touch("twdata.dat");
    dir.touch("VELDRO.CFG");
    char found[256];
    // TwData.Dat is the spelling of neither file, so an exact lookup cannot find it, and the
    // answer must be the name on disk, not the one asked for.
    struct Case {
        const char* asked;
        const char* expected;
    } cases[] = {
        {"TWDATA.DAT", "twdata.dat"},
        {"twdata.dat", "twdata.dat"},
        {"TwData.Dat", "twdata.dat"},
        {"VELDRO.CFG", "VELDRO.CFG"},
        {"veldro.cfg", "VELDRO.CFG"},
    };
    for (const Case& c : cases) {
        std::string asked = dir.path + "/" + c.asked;
        ASSERT_EQ(0, file_find_any_case(asked.c_str(), found, sizeof found)) << c.asked;
        EXPECT_EQ(dir.path + "/" + c.expected, found) << c.asked;
    }
}

TEST(FileFindAnyCase, MissingAndTooLong)
{
    TempDir dir;
    dir.touch("TWDATA.DAT");
    char found[256];
    std::string missing = dir.path + "/SHIPFILE.DAT";
    EXPECT_EQ(-1, file_find_any_case(missing.c_str(), found, sizeof found));
    EXPECT_EQ(ENOENT, errno);
    // The file exists in another case, so only the lack of room can make this call fail: the full
    // path is far longer than eight bytes.
    char small[8];
    std::string present = dir.path + "/twdata.dat";
    EXPECT_EQ(-1, file_find_any_case(present.c_str(), small, sizeof small));
    EXPECT_EQ(ENAMETOOLONG, errno);
}

TEST(FileFindAnyCase, RelativeNameSearchesCurrentDirectory)
{
    TempDir dir;
    dir.touch("exitinfo.bbs");
    char saved[4096];
    ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
    ASSERT_EQ(0, chdir(dir.path.c_str()));
    EXPECT_TRUE(file_exists_any_case("EXITINFO.BBS"));
    // On disk the file is exitinfo.bbs, so the rename has to resolve its source first.
    EXPECT_EQ(0, file_rename_any_case("EXITINFO.BBS", "VELDROEI.BBS"));
    EXPECT_TRUE(file_exists_any_case("veldroei.bbs"));
    EXPECT_FALSE(file_exists_any_case("EXITINFO.BBS"));
    EXPECT_EQ(0, file_remove_any_case("VeldroEI.bbs"));
    EXPECT_FALSE(file_exists_any_case("VELDROEI.BBS"));
    ASSERT_EQ(0, chdir(saved));
}

// The read into parts: each part filled in turn, a short file reported with
// errno 0, a missing one as an open failure.
TEST(FileReadAnyCase, FillsThePartsInTurn)
{
    TempDir dir;
    std::string path = dir.path + "/twdata.dat";
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    fputs("0123456789", file);
    fclose(file);
    // With offset 4 and room for 3, 4 and 1 bytes, six bytes remain: 456 fills the first part, 789
    // goes into the second, and the third stays untouched. A part of size 0 is passed over, and
    // starting at offset 10, the very end, gives 0 rather than a failure.
    struct {
        long offset;
        size_t sizes[3];
        long expected;
        const char* filled;   // the parts' bytes one after the other, '.' where nothing was read
    } const cases[] = {
        {0, {3, 4, 3}, 10, "0123456789"},
        {0, {2, 0, 3}, 5, "01234"},
        {4, {3, 4, 1}, 6, "456789.."},
        {0, {12, 1, 0}, 10, "0123456789..."},
        {10, {2, 2, 0}, 0, "...."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filled);
        char bytes[3][16];
        memset(bytes, '.', sizeof bytes);
        FilePart parts[3] = {{bytes[0], c.sizes[0]}, {bytes[1], c.sizes[1]}, {bytes[2], c.sizes[2]}};
        errno = ENOENT;   // left over from the exact name's miss: the read clears it
        std::string upper = dir.path + "/TWDATA.DAT";
        EXPECT_EQ(c.expected, file_read_any_case(upper.c_str(), c.offset, parts, 3));
        // A zero errno is promised only when fewer bytes came than the parts hold; after a full
        // read the value set above may still stand.
        if (c.expected < static_cast<long>(c.sizes[0] + c.sizes[1] + c.sizes[2])) {
            EXPECT_EQ(0, errno);   // the file ended
        }
        std::string filled;
        for (int i = 0; i < 3; ++i) filled.append(bytes[i], c.sizes[i]);
        EXPECT_EQ(c.filled, filled);
    }
    char byte;
    FilePart part = {&byte, 1};
    std::string missing = dir.path + "/SHIPFILE.DAT";
    EXPECT_EQ(-1, file_read_any_case(missing.c_str(), 0, &part, 1));
    EXPECT_EQ(ENOENT, errno);
}

TEST(FileMakeDir, CreatesOnceAndAcceptsOneThatIsThere)
{
    TempDir dir;
    std::string made = dir.path + "/universe";
    EXPECT_EQ(0, file_make_dir(made.c_str()));
    EXPECT_EQ(0, file_make_dir(made.c_str()));
    // Only the last component is created, so a missing parent is a failure.
    std::string orphan = dir.path + "/no/such";
    EXPECT_EQ(-1, file_make_dir(orphan.c_str()));
    EXPECT_EQ(ENOENT, errno);
}

// What the self-check asks of the files the door writes and the
// directories it creates files in. Root passes permission checks, so the
// read-only cases hold only for other users.
TEST(FileChecks, WritableFilesAndDirectories)
{
    TempDir dir;
    dir.touch("twsmf.dat");
    std::string read_only = dir.touch("READONLY.DAT");
    ASSERT_EQ(0, chmod(read_only.c_str(), 0444));
    std::string sub = dir.path + "/VELDRO.LOG";
    ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
    bool root = geteuid() == 0;
    struct Case {
        std::string path;
        int result;
        int error;
    } files[] = {
        {dir.path + "/TWSMF.DAT", 0, 0},
        {dir.path + "/VELDRO.LOG", -1, EISDIR},
        {dir.path + "/MISSING.DAT", -1, ENOENT},
        {read_only, root ? 0 : -1, root ? 0 : EACCES},
    };
    for (const Case& c : files) {
        // Cleared so that an error left by the previous case cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(c.result, file_check_writable(c.path.c_str())) << c.path;
        if (c.result != 0) {
            EXPECT_EQ(c.error, errno) << c.path;
        }
    }
    Case directories[] = {
        {dir.path, 0, 0},
        {dir.path + "/", 0, 0},
        {dir.path + "/twsmf.dat", -1, ENOTDIR},
        {dir.path + "/nowhere", -1, ENOENT},
    };
    for (const Case& c : directories) {
        errno = 0;
        EXPECT_EQ(c.result, file_check_directory(c.path.c_str(), true)) << c.path;
        if (c.result != 0) {
            EXPECT_EQ(c.error, errno) << c.path;
        }
    }
    // The directory is empty, so the cleanup can still remove it: that takes write permission on
    // its parent.
    ASSERT_EQ(0, chmod(sub.c_str(), 0555));
    EXPECT_EQ(0, file_check_directory(sub.c_str(), false));
    EXPECT_EQ(root ? 0 : -1, file_check_directory(sub.c_str(), true));
    // An empty name is the current directory.
    char saved[4096];
    ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
    ASSERT_EQ(0, chdir(sub.c_str()));
    // Except for root, the empty name is refused here and accepted after the next chdir, so the
    // answer must follow the current directory.
    EXPECT_EQ(root ? 0 : -1, file_check_directory("", true));
    ASSERT_EQ(0, chdir(dir.path.c_str()));
    EXPECT_EQ(0, file_check_directory("", true));
    ASSERT_EQ(0, chdir(saved));
}

}  // namespace
