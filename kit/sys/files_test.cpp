#include "kit/sys/files.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "tests/support/files_test_support.h"

namespace {

struct TempDir {
    std::string path;
    TempDir()
    {
        char pattern[] = "/tmp/veldro-files-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf " + path).c_str()); }
    std::string touch(const char* name, const char* bytes = "") const
    {
        std::string file = path + "/" + name;
        FILE* f = fopen(file.c_str(), "w");
        fputs(bytes, f);
        fclose(f);
        return file;
    }
    std::string at(const char* name) const { return path + "/" + name; }
};

// What is at path: 'f' a regular file, 'l' a link, 'p' a FIFO, 'd' a
// directory, '-' nothing.
char kind_at(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return '-';
    if (S_ISLNK(info.st_mode)) return 'l';
    if (S_ISFIFO(info.st_mode)) return 'p';
    if (S_ISDIR(info.st_mode)) return 'd';
    return S_ISREG(info.st_mode) ? 'f' : '?';
}

TEST(FileFindAnyCase, FindsExactNameThenAnyCase)
{
    TempDir dir;
    dir.touch("twdata.dat");
    dir.touch("VELDRO.CFG");
    char found[256];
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
    char small[8];
    std::string present = dir.path + "/twdata.dat";
    EXPECT_EQ(-1, file_find_any_case(present.c_str(), small, sizeof small));
    EXPECT_EQ(ENAMETOOLONG, errno);
}

// A directory whose times are old enough for its scan to be kept: the
// looks after the first are answered from it, the same as a scan would, and
// every name added, renamed or removed after it, by this process or any
// other, is seen at the next look, in that directory or in another.
TEST(FileFindAnyCase, KeptScanSeesEveryChangeOfTheDirectory)
{
    TempDir dir, other;
    dir.touch("door32.sys");
    dir.touch("Exitinfo.Bbs");
    other.touch("exitinfo.bbs");
    // The times must be more than a second older than the scan.
    for (int wait = 0; wait < 40; ++wait) {
        struct stat info;
        ASSERT_EQ(0, stat(dir.path.c_str(), &info));
        if (info.st_ctim.tv_sec + 2 < time(nullptr)) break;
        usleep(100 * 1000);
    }
    char found[4096];
    auto look = [&](const std::string& path) {
        return file_find_any_case(path.c_str(), found, sizeof found) == 0 ? std::string(found) : std::string("-");
    };
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(dir.at("Exitinfo.Bbs"), look(dir.at("EXITINFO.BBS")));
        EXPECT_EQ("-", look(dir.at("VELDROEI.BBS")));
        EXPECT_EQ(dir.at("door32.sys"), look(dir.at("DOOR32.SYS")));
    }
    // Added by another process.
    ASSERT_EQ(0, std::system(("touch " + dir.at("veldroei.bbs")).c_str()));
    EXPECT_EQ(dir.at("veldroei.bbs"), look(dir.at("VELDROEI.BBS")));
    EXPECT_EQ(other.at("exitinfo.bbs"), look(other.at("EXITINFO.BBS")));
    EXPECT_EQ(dir.at("Exitinfo.Bbs"), look(dir.at("EXITINFO.BBS")));
    // Renamed and removed.
    ASSERT_EQ(0, rename(dir.at("Exitinfo.Bbs").c_str(), dir.at("EXITINFO.bbs").c_str()));
    EXPECT_EQ(dir.at("EXITINFO.bbs"), look(dir.at("exitinfo.bbs")));
    ASSERT_EQ(0, unlink(dir.at("veldroei.bbs").c_str()));
    EXPECT_EQ("-", look(dir.at("VELDROEI.BBS")));
    EXPECT_EQ(ENOENT, errno);
}

TEST(FileFindAnyCase, RelativeNameSearchesCurrentDirectory)
{
    TempDir dir;
    dir.touch("exitinfo.bbs");
    char saved[4096];
    ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
    ASSERT_EQ(0, chdir(dir.path.c_str()));
    EXPECT_TRUE(file_exists_any_case("EXITINFO.BBS"));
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
    std::string orphan = dir.path + "/no/such";
    EXPECT_EQ(-1, file_make_dir(orphan.c_str()));
    EXPECT_EQ(ENOENT, errno);
}

// Every open that reads or writes a named file: a regular file, and a link
// to one, opens; a FIFO (whose open or read would wait for its other end),
// a directory and a device are refused at once.
TEST(FileOpen, OnlyRegularFilesAndNeverAWait)
{
    TempDir dir;
    dir.touch("file", "bytes");
    ASSERT_EQ(0, symlink(dir.at("file").c_str(), dir.at("link").c_str()));
    ASSERT_EQ(0, mkfifo(dir.at("fifo").c_str(), 0644));
    ASSERT_EQ(0, mkdir(dir.at("dir").c_str(), 0755));
    struct Case {
        std::string path;
        int error;  // 0: opens
    } cases[] = {
        {dir.at("file"), 0}, {dir.at("link"), 0},         {dir.at("fifo"), ENXIO},
        {dir.at("dir"), EISDIR}, {"/dev/null", ENXIO},    {dir.at("missing"), ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int fd = file_open_read_any_case(c.path.c_str());
        EXPECT_EQ(c.error == 0, fd >= 0);
        if (fd >= 0) {
            file_close(fd);
        } else {
            EXPECT_EQ(c.error, errno);
        }
        for (const char* mode : {"rb", "r+be"}) {
            FILE* file = file_open_any_case(c.path.c_str(), mode);
            EXPECT_EQ(c.error == 0, file != nullptr) << mode;
            if (file) {
                fclose(file);
            } else {
                EXPECT_EQ(c.error, errno) << mode;
            }
        }
        // The log, with and without a reader on the FIFO: an open for
        // writing fails at once without one and is refused with one.
        FILE* log = file_open_append(c.path.c_str());
        EXPECT_EQ(c.error == 0 || c.error == ENOENT, log != nullptr);
        if (log) fclose(log);
    }
    int reader = open(dir.at("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_LE(0, reader);
    EXPECT_EQ(nullptr, file_open_append(dir.at("fifo").c_str()));
    EXPECT_EQ(ENXIO, errno);
    close(reader);
    EXPECT_EQ('p', kind_at(dir.at("fifo")));
}

// The log follows a link the sysop made to a log elsewhere and creates a
// missing one, but never creates the target of a dangling link.
TEST(FileOpenAppend, FollowsLinksButNeverCreatesThroughOne)
{
    TempDir dir;
    dir.touch("elsewhere.log", "old\n");
    ASSERT_EQ(0, symlink(dir.at("elsewhere.log").c_str(), dir.at("VELDRO.LOG").c_str()));
    FILE* log = file_open_append(dir.at("VELDRO.LOG").c_str());
    ASSERT_NE(nullptr, log);
    fputs("new\n", log);
    fclose(log);
    EXPECT_EQ("old\nnew\n", read_whole_file(dir.at("elsewhere.log")));

    ASSERT_EQ(0, symlink(dir.at("planted-target").c_str(), dir.at("dangling.log").c_str()));
    EXPECT_EQ(nullptr, file_open_append(dir.at("dangling.log").c_str()));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ('-', kind_at(dir.at("planted-target")));

    log = file_open_append(dir.at("fresh.log").c_str());
    ASSERT_NE(nullptr, log);
    fclose(log);
    EXPECT_EQ('f', kind_at(dir.at("fresh.log")));
}

// The operator's capture path after "Overwrite? Y": what is at the name,
// and what the door leaves there and at a link's target.
TEST(FileCreateOrReplace, TruncatesFilesReplacesLinksRefusesFifos)
{
    TempDir dir;
    dir.touch("file", "old");
    dir.touch("target", "kept");
    ASSERT_EQ(0, symlink(dir.at("target").c_str(), dir.at("link").c_str()));
    ASSERT_EQ(0, symlink(dir.at("nowhere").c_str(), dir.at("dangling").c_str()));
    ASSERT_EQ(0, mkfifo(dir.at("fifo").c_str(), 0644));
    ASSERT_EQ(0, mkdir(dir.at("dir").c_str(), 0755));
    struct Case {
        const char* name;
        int error;  // 0: opened empty, a regular file at the name
    } cases[] = {{"file", 0}, {"link", 0}, {"dangling", 0}, {"missing", 0}, {"fifo", ENXIO}, {"dir", EISDIR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = file_create_or_replace(dir.at(c.name).c_str());
        if (c.error != 0) {
            EXPECT_EQ(-1, fd);
            EXPECT_EQ(c.error, errno);
            continue;
        }
        ASSERT_LE(0, fd);
        EXPECT_EQ(0, file_write_all(fd, "new", 3));
        file_close(fd);
        EXPECT_EQ('f', kind_at(dir.at(c.name)));
        EXPECT_EQ("new", read_whole_file(dir.at(c.name)));
    }
    EXPECT_EQ("kept", read_whole_file(dir.at("target")));
    EXPECT_EQ('-', kind_at(dir.at("nowhere")));
    EXPECT_EQ('p', kind_at(dir.at("fifo")));
    // A device the operator names is written as it is.
    int fd = file_create_or_replace("/dev/null");
    EXPECT_LE(0, fd);
    if (fd >= 0) file_close(fd);
}

// The end of the room a write has: a file-size limit (as ulimit -f sets it)
// or a full disk (a small tmpfs, in a mount namespace of a child of the
// test's own: as root, or as a user in a user namespace of its own).
enum class NoRoom { size_limit, full_disk };
constexpr long room_end = 4096;

// In the child: writes contents to directory/file and makes the room end
// at room_end for it; false when the system allows no such disk here.
bool end_room(NoRoom kind, const TempDir& directory, const std::string& contents)
{
    signal(SIGXFSZ, SIG_IGN);
    if (kind == NoRoom::size_limit) {
        directory.touch("file", contents.c_str());
        struct rlimit size = {room_end, room_end};
        return setrlimit(RLIMIT_FSIZE, &size) == 0;
    }
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        std::string uid_map = "0 " + std::to_string(uid) + " 1", gid_map = "0 " + std::to_string(gid) + " 1";
        for (const auto& [file, text] : {std::pair<const char*, std::string>{"/proc/self/setgroups", "deny"},
                                         {"/proc/self/uid_map", uid_map},
                                         {"/proc/self/gid_map", gid_map}}) {
            int fd = open(file, O_WRONLY);
            if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
            close(fd);
        }
    } else if (unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    // Two blocks: the file's first one, and a filler's that takes the second.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", directory.path.c_str(), "tmpfs", 0, "size=8k") != 0)
        return false;
    directory.touch("file", contents.c_str());
    int filler = open(directory.at("filler").c_str(), O_WRONLY | O_CREAT, 0600);
    std::string block(room_end, 'f');
    bool filled = filler >= 0 && write(filler, block.data(), block.size()) == room_end;
    filled = filled && write(filler, block.data(), 1) == -1 && errno == ENOSPC;
    close(filler);
    return filled;
}

// A record or a log line that meets the end of the room part-way (EFBIG,
// ENOSPC) or at once leaves the file as it was; one within it goes in whole.
TEST(WholeWrites, AWriteThatStopsPartWayLeavesTheFileAsItWas)
{
    const std::string before(4000, 'o');
    const std::string bytes(186, 'n');
    struct Case {
        const char* name;
        bool append;  // file_append_whole, else file_write_at at offset
        long offset;
        bool fits;
    } cases[] = {
        {"a record added across the end", false, 4000, false},
        {"a record over the file's end, across the end", false, 3950, false},
        {"a record beyond the end", false, 4100, false},
        {"a line appended across the end", true, 0, false},
        {"a record in place", false, 500, true},
    };
    for (NoRoom kind : {NoRoom::size_limit, NoRoom::full_disk}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind == NoRoom::size_limit ? "file-size limit: " : "full disk: ") + c.name);
            TempDir dir;
            pid_t child = fork();
            ASSERT_LE(0, child);
            if (child == 0) {
                if (!end_room(kind, dir, before)) _exit(77);
                std::string path = dir.at("file");
                int result;
                if (c.append) {
                    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
                    result = file_append_whole(fd, bytes.data(), bytes.size());
                } else {
                    FILE* file = fopen(path.c_str(), "r+");
                    result = file_write_at(file, c.offset, bytes.data(), bytes.size());
                }
                int error = errno;
                std::string after = read_whole_file(path);
                if (c.fits) _exit(result == 0 && after == before.substr(0, 500) + bytes + before.substr(686) ? 0 : 1);
                if (result != -1 || error != (kind == NoRoom::size_limit ? EFBIG : ENOSPC)) _exit(2);
                _exit(after == before ? 0 : 3);
            }
            int status = 0;
            ASSERT_EQ(child, waitpid(child, &status, 0));
            ASSERT_TRUE(WIFEXITED(status)) << status;
            if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no small disk to fill here (no mount namespace)";
            EXPECT_NE(2, WEXITSTATUS(status)) << "not the write's error";
            EXPECT_NE(3, WEXITSTATUS(status)) << "the file changed";
            EXPECT_EQ(0, WEXITSTATUS(status));
        }
    }
}

TEST(FileCreateNew, OnlyAFreeNameNeverThroughALink)
{
    TempDir dir;
    dir.touch("file", "old");
    ASSERT_EQ(0, symlink(dir.at("nowhere").c_str(), dir.at("dangling").c_str()));
    for (const char* taken : {"file", "dangling"}) {
        SCOPED_TRACE(taken);
        EXPECT_EQ(-1, file_create_new(dir.at(taken).c_str()));
        EXPECT_EQ(EEXIST, errno);
    }
    EXPECT_EQ("old", read_whole_file(dir.at("file")));
    EXPECT_EQ('-', kind_at(dir.at("nowhere")));
    int fd = file_create_new(dir.at("fresh").c_str());
    ASSERT_LE(0, fd);
    file_close(fd);
    EXPECT_EQ('f', kind_at(dir.at("fresh")));
}

// The lock's kind follows the stream: a stream opened for reading only
// takes a read lock, which a write lock on it would not be granted.
TEST(FileLock, ReadOnlyStreamsTakeAReadLock)
{
    TempDir dir;
    std::string path = dir.touch("shared", "x");
    for (const char* mode : {"rb", "r+b", "ab"}) {
        SCOPED_TRACE(mode);
        FILE* file = fopen(path.c_str(), mode);
        ASSERT_NE(nullptr, file);
        EXPECT_EQ(0, file_try_lock(file));
        fclose(file);
    }
}

// A private file: its modes; a directory of this kind that no process
// holds is removed by the next one made, one that is held is not; removal
// goes through the directory itself, so a link put at its path is removed
// as a name and what it points at is left.
TEST(FilePrivate, OwnModesAbandonedOnesGoHeldOnesStay)
{
    TempDir dir;
    std::string parent = dir.path + "/";
    ASSERT_EQ(0, mkdir(dir.at("P-old123").c_str(), 0700));
    dir.touch("P-old123/f.txt", "abandoned");
    PrivateFile held = {-1, ""};
    char held_path[256];
    int held_fd = file_create_private(parent.c_str(), "P-", "f.txt", held_path, sizeof held_path, &held);
    ASSERT_LE(0, held_fd);
    EXPECT_EQ('-', kind_at(dir.at("P-old123")));
    struct stat info;
    ASSERT_EQ(0, stat(held_path, &info));
    EXPECT_EQ(0600u, info.st_mode & 07777);
    ASSERT_EQ(0, stat(held.directory_path, &info));
    EXPECT_EQ(0700u, info.st_mode & 07777);

    PrivateFile other = {-1, ""};
    char other_path[256];
    int other_fd = file_create_private(parent.c_str(), "P-", "f.txt", other_path, sizeof other_path, &other);
    ASSERT_LE(0, other_fd);
    EXPECT_STRNE(held_path, other_path);
    EXPECT_EQ('f', kind_at(held_path));

    // The held directory moved away and a link to a victim's directory put
    // in its place: the victim's f.txt stays.
    ASSERT_EQ(0, mkdir(dir.at("victim").c_str(), 0755));
    dir.touch("victim/f.txt", "the victim's");
    std::string moved = dir.at("moved");
    ASSERT_EQ(0, rename(held.directory_path, moved.c_str()));
    ASSERT_EQ(0, symlink(dir.at("victim").c_str(), held.directory_path));
    file_close(held_fd);
    file_remove_private(&held, "f.txt");
    EXPECT_EQ("the victim's", read_whole_file(dir.at("victim/f.txt")));
    EXPECT_EQ('-', kind_at(moved + "/f.txt"));
    EXPECT_EQ(-1, held.directory);

    file_close(other_fd);
    file_remove_private(&other, "f.txt");
    EXPECT_EQ('-', kind_at(other.directory_path));
    file_remove_private(&other, "f.txt");  // once more: nothing
}

// The names in dir that start with prefix.
size_t count_starting(const std::string& dir, const std::string& prefix)
{
    size_t count = 0;
    if (DIR* opened = opendir(dir.c_str())) {
        while (struct dirent* entry = readdir(opened))
            if (std::string(entry->d_name).rfind(prefix, 0) == 0) ++count;
        closedir(opened);
    }
    return count;
}

// What a call removes of what killed doors left: only names made on the
// prefix (six letters or digits), only this user's, and no more than the
// bound a call, however many there are; the rest go with later calls.
TEST(FilePrivate, TheSweepTakesOnlyOwnNamesABoundedNumberACall)
{
    TempDir dir;
    std::string parent = dir.path + "/";
    const size_t abandoned = 3 * file_sweep_bound;
    for (size_t i = 0; i < abandoned; ++i) {
        char name[16];
        snprintf(name, sizeof name, "P-%06zu", i);
        ASSERT_EQ(0, mkdir(dir.at(name).c_str(), 0700));
        dir.touch((std::string(name) + "/f.txt").c_str(), "abandoned");
    }
    for (const char* name : {"P-abc12", "P-abc1234", "P-abc-12"}) ASSERT_EQ(0, mkdir(dir.at(name).c_str(), 0700));
    bool as_root = geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(0, mkdir(dir.at("Q-other1").c_str(), 0700));
        ASSERT_EQ(0, chown(dir.at("Q-other1").c_str(), 65534, 65534));
        ASSERT_EQ(0, chown(dir.touch("R-other1").c_str(), 65534, 65534));
    }

    PrivateFile file = {-1, ""};
    char path[256];
    int fd = file_create_private(parent.c_str(), "P-", "f.txt", path, sizeof path, &file);
    ASSERT_LE(0, fd);
    EXPECT_EQ(abandoned - file_sweep_bound + 3 + 1, count_starting(dir.path, "P-"));
    file_close(fd);
    file_remove_private(&file, "f.txt");
    for (int call = 0; call < 3; ++call) {
        fd = file_create_private(parent.c_str(), "P-", "f.txt", path, sizeof path, &file);
        ASSERT_LE(0, fd);
        file_close(fd);
        file_remove_private(&file, "f.txt");
    }
    EXPECT_EQ(3u, count_starting(dir.path, "P-"));
    for (const char* name : {"P-abc12", "P-abc1234", "P-abc-12"}) EXPECT_EQ('d', kind_at(dir.at(name))) << name;

    if (as_root) {
        fd = file_create_private(parent.c_str(), "Q-", "f.txt", path, sizeof path, &file);
        ASSERT_LE(0, fd);
        file_close(fd);
        file_remove_private(&file, "f.txt");
        EXPECT_EQ('d', kind_at(dir.at("Q-other1"))) << "another user's directory was removed";
        char held[256];
        fd = file_create_held(parent.c_str(), "R-", held, sizeof held);
        ASSERT_LE(0, fd);
        file_close(fd);
        EXPECT_EQ('f', kind_at(dir.at("R-other1"))) << "another user's file was removed";
    }
}

// A held file: mode 0600, locked while held, so that the next one made
// removes it only once its descriptor is closed.
TEST(FileHeld, AbandonedOnesGoHeldOnesStay)
{
    TempDir dir;
    std::string parent = dir.path + "/";
    dir.touch("R-old123", "abandoned");
    char first[256];
    int first_fd = file_create_held(parent.c_str(), "R-", first, sizeof first);
    ASSERT_LE(0, first_fd);
    EXPECT_EQ('-', kind_at(dir.at("R-old123")));
    struct stat info;
    ASSERT_EQ(0, stat(first, &info));
    EXPECT_EQ(0600u, info.st_mode & 07777);
    char second[256];
    int second_fd = file_create_held(parent.c_str(), "R-", second, sizeof second);
    ASSERT_LE(0, second_fd);
    EXPECT_EQ('f', kind_at(first));
    file_close(first_fd);
    file_close(second_fd);
    unlink(second);
    char third[256];
    int third_fd = file_create_held(parent.c_str(), "R-", third, sizeof third);
    ASSERT_LE(0, third_fd);
    EXPECT_EQ('-', kind_at(first));
    file_close(third_fd);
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
    ASSERT_EQ(0, chmod(sub.c_str(), 0555));
    EXPECT_EQ(0, file_check_directory(sub.c_str(), false));
    EXPECT_EQ(root ? 0 : -1, file_check_directory(sub.c_str(), true));
    // An empty name is the current directory.
    char saved[4096];
    ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
    ASSERT_EQ(0, chdir(sub.c_str()));
    EXPECT_EQ(root ? 0 : -1, file_check_directory("", true));
    ASSERT_EQ(0, chdir(dir.path.c_str()));
    EXPECT_EQ(0, file_check_directory("", true));
    ASSERT_EQ(0, chdir(saved));
}

}  // namespace
