#include "output/read_notice.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/sys/files.h"
#include "output/capture_sink.h"
#include "tests/support/files_test_support.h"

namespace {

// The data directory of these tests' game.
char data_dir[data_dir_size];

constexpr size_t record_size = 186;

// 19:05 UTC on Wednesday 9 March 2022.
constexpr time_t read_moment = 1646852700;
const std::string notice_text = "~4VELDRO~0 read your data on Wednesday Mar 09 at 07:05 PM";

// The player the notices are for.
int16_t player_number;

// The flag the caller keeps: set once a notice was written.
bool notice_written;

// A record for player with its text and tail bytes filled with marks.
std::string message_record(int player, char text_mark, char tail_mark)
{
    std::string record(record_size, text_mark);
    record[0] = 20;
    record[161] = static_cast<char>(player & 0xFF);
    record[162] = static_cast<char>((player >> 8) & 0xFF);
    record[163] = 1;
    record[164] = 2;
    for (size_t i = 165; i < record_size; ++i) record[i] = static_cast<char>(tail_mark + (i - 165));
    return record;
}

std::string free_record(char text_mark, char tail_mark) { return message_record(-1, text_mark, tail_mark); }

// The notice for player_number with the given tail, as the door writes it.
std::string notice_record(const std::string& tail)
{
    std::string record(1, static_cast<char>(notice_text.size()));
    record += notice_text;
    record += std::string(160 - notice_text.size(), ' ');
    record += static_cast<char>(player_number & 0xFF);
    record += static_cast<char>(player_number >> 8);
    record += std::string(2, '\0');
    record += tail;
    return record;
}

std::string tail_of(const std::string& record) { return record.substr(165, 21); }

class ReadNotice : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        char pattern[] = "/tmp/veldro-notice-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory = pattern;
        snprintf(data_dir, sizeof data_dir, "%s/", directory.c_str());
        player_number = 77;
        notice_written = false;
    }

    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(directory, error);
        EXPECT_FALSE(error) << error.message();
    }

    std::string path(const std::string& name = "TWSMF.DAT") const { return directory + "/" + name; }

    void write_file(const std::string& bytes, const std::string& name = "TWSMF.DAT") const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    std::string read_file(const std::string& name = "TWSMF.DAT") const { return read_whole_file(path(name)); }

    // write_read_notice, which must say nothing whatever happens.
    void write_notice()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        write_read_notice(data_dir, player_number, read_moment, &notice_written);
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
    }

    std::string directory;
};

}  // namespace

TEST_F(ReadNotice, EmptyFileGetsRecordZero)
{
    write_file("");
    write_notice();
    EXPECT_TRUE(notice_written);
    // No earlier record to carry a tail over from: it stays zero.
    EXPECT_EQ(notice_record(std::string(21, '\0')), read_file());
}

TEST_F(ReadNotice, FullFileGetsARecordAddedWithTheLastTail)
{
    std::string records;
    for (int n = 0; n < 5; ++n) records += message_record(2 + n, static_cast<char>('a' + n), static_cast<char>('A' + n));
    write_file(records);
    write_notice();
    EXPECT_TRUE(notice_written);
    std::string file = read_file();
    ASSERT_EQ(6 * record_size, file.size());
    EXPECT_EQ(records, file.substr(0, 5 * record_size));
    EXPECT_EQ(notice_record(tail_of(records.substr(4 * record_size))), file.substr(5 * record_size));
}

TEST_F(ReadNotice, FirstFreeRecordIsReusedWithItsOwnTail)
{
    std::string records = message_record(3, 'a', 'A') + free_record('b', 'B') + message_record(4, 'c', 'C') +
                          free_record('d', 'D');
    write_file(records);
    write_notice();
    std::string file = read_file();
    ASSERT_EQ(records.size(), file.size());
    EXPECT_EQ(records.substr(0, record_size), file.substr(0, record_size));
    EXPECT_EQ(notice_record(tail_of(free_record('b', 'B'))), file.substr(record_size, record_size));
    EXPECT_EQ(records.substr(2 * record_size), file.substr(2 * record_size));
}

// An incomplete last record is written over as a whole record; its own
// bytes that reach the tail overlay the tail of the last whole record.
TEST_F(ReadNotice, IncompleteLastRecordIsWrittenOver)
{
    for (size_t partial : {size_t(1), size_t(100), size_t(170), record_size - 1}) {
        std::string records = message_record(3, 'a', 'A') + message_record(4, 'b', 'B');
        std::string incomplete = message_record(5, 'c', 'a').substr(0, partial);
        write_file(records + incomplete);
        notice_written = false;
        write_notice();
        EXPECT_TRUE(notice_written);
        std::string tail = tail_of(records.substr(record_size));
        for (size_t i = 165; i < partial; ++i) tail[i - 165] = incomplete[i];
        std::string file = read_file();
        ASSERT_EQ(3 * record_size, file.size()) << partial;
        EXPECT_EQ(records, file.substr(0, 2 * record_size)) << partial;
        EXPECT_EQ(notice_record(tail), file.substr(2 * record_size)) << partial;
    }
}

// The file is read many records at a time: the free record, the end and an
// incomplete last record are found wherever they fall among those reads.
TEST_F(ReadNotice, LargeFilesAreScannedWholeInPieces)
{
    struct Case {
        size_t taken;       // taken records before the free one (or the end)
        bool free_after;    // a free record follows them, then five more taken
        size_t incomplete;  // bytes of an incomplete last record (no free one)
    };
    const Case cases[] = {
        {0, true, 0},     {175, true, 0},   {176, true, 0}, {179, true, 0},   {400, true, 0},
        {176, false, 0},  {352, false, 0},  {200, false, 0}, {176, false, 100}, {351, false, 170},
        {353, false, 185},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taken << (c.free_after ? " then free" : " at the end") << ", "
                                        << c.incomplete << " bytes over");
        std::string records;
        for (size_t n = 0; n < c.taken; ++n)
            records += message_record(2 + static_cast<int>(n % 150), static_cast<char>('a' + n % 26),
                                      static_cast<char>('A' + n % 20));
        std::string expected_tail = c.taken > 0 ? tail_of(records.substr(records.size() - record_size)) : std::string(21, '\0');
        std::string after;
        if (c.free_after) {
            records += free_record('#', '0');
            expected_tail = tail_of(free_record('#', '0'));
            for (int n = 0; n < 5; ++n) after += message_record(8, '$', '5');
        } else {
            after = message_record(9, '@', '!').substr(0, c.incomplete);
            for (size_t i = 165; i < c.incomplete; ++i) expected_tail[i - 165] = after[i];
        }
        write_file(records + after);
        notice_written = false;
        write_notice();
        EXPECT_TRUE(notice_written);
        std::string file = read_file();
        size_t at = c.taken * record_size;
        EXPECT_EQ(records.substr(0, at), file.substr(0, at));
        EXPECT_EQ(notice_record(expected_tail), file.substr(at, record_size));
        if (c.free_after) EXPECT_EQ(after, file.substr(at + record_size));
        else EXPECT_EQ(at + record_size, file.size());
    }
}

TEST_F(ReadNotice, MissingFileIsNotCreatedAndALaterRunTriesAgain)
{
    write_notice();
    EXPECT_FALSE(notice_written);
    struct stat info;
    EXPECT_NE(0, stat(path().c_str(), &info));
    write_file("");
    write_notice();
    EXPECT_TRUE(notice_written);
    EXPECT_EQ(record_size, read_file().size());
}

// The caller's flag, once set, keeps its later runs from writing; the flag
// is the caller's alone, and a caller with a clear one writes its notice.
TEST_F(ReadNotice, OnlyTheFirstRunOfACallerWritesANotice)
{
    write_file(free_record('a', 'A'));
    write_notice();
    std::string after_first = read_file();
    EXPECT_EQ(notice_record(tail_of(free_record('a', 'A'))), after_first);
    write_file(free_record('b', 'B'));
    write_notice();
    EXPECT_EQ(free_record('b', 'B'), read_file());
    EXPECT_TRUE(notice_written);
    bool other_written = false;
    write_read_notice(data_dir, player_number, read_moment, &other_written);
    EXPECT_TRUE(other_written);
    EXPECT_EQ(notice_record(tail_of(free_record('b', 'B'))), read_file());
}

// The game's files may come in lower case from a DOS emulator.
TEST_F(ReadNotice, FileFoundInAnyCase)
{
    write_file("", "twsmf.dat");
    write_notice();
    EXPECT_TRUE(notice_written);
    EXPECT_EQ(notice_record(std::string(21, '\0')), read_file("twsmf.dat"));
    struct stat info;
    EXPECT_NE(0, stat(path().c_str(), &info));
}

// A file the door may not update is left alone, silently. Run as an
// unprivileged user, since the superuser may write any file.
TEST_F(ReadNotice, ReadOnlyFileIsLeftAlone)
{
    write_file(message_record(3, 'a', 'A'));
    ASSERT_EQ(0, chmod(path().c_str(), 0444));
    ASSERT_EQ(0, chmod(directory.c_str(), 0755));
    pid_t child = fork();
    ASSERT_LE(0, child);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        int out = open("/dev/null", O_WRONLY);
        dup2(out, 1);
        write_read_notice(data_dir, player_number, read_moment, &notice_written);
        _exit(notice_written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(message_record(3, 'a', 'A'), read_file());
}

// data_dir + "TWSMF.DAT" that does not fit its 80 bytes is never cut short
// to some other name: no notice.
TEST_F(ReadNotice, TooLongPathIsRefused)
{
    std::string long_directory = directory + "/" + std::string(69 - directory.size(), 'd');
    ASSERT_EQ(0, mkdir(long_directory.c_str(), 0755));
    snprintf(data_dir, sizeof data_dir, "%s/", long_directory.c_str());
    ASSERT_EQ(79u + 1, strlen(data_dir) + strlen("TWSMF.DAT"));
    std::ofstream(long_directory + "/TWSMF.DAT", std::ios::binary) << "";
    write_notice();
    EXPECT_FALSE(notice_written);
}

// Two doors on two nodes read at the same moment: the lock keeps them from
// claiming the same record. This process holds the lock until both doors
// wait for it, then lets them go together.
TEST_F(ReadNotice, TwoDoorsClaimDifferentRecords)
{
    constexpr int used = 50;
    std::string records;
    for (int n = 0; n < used; ++n) records += message_record(2 + n, 'a', 'A');
    write_file(records);
    FILE* holder = fopen(path().c_str(), "r+b");
    ASSERT_NE(nullptr, holder);
    ASSERT_EQ(0, file_try_lock(holder));
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = fork();
        ASSERT_LE(0, children[i]);
        if (children[i] == 0) {
            fclose(holder);  // the parent's lock stays: only its own descriptors drop it
            player_number = static_cast<int16_t>(120 + i);
            write_read_notice(data_dir, player_number, read_moment, &notice_written);
            _exit(notice_written ? 0 : 1);
        }
    }
    bool both_wait = false;
    for (int tries = 0; tries < 10000 && !both_wait; ++tries) {
        both_wait = waits_for_lock(children[0]) && waits_for_lock(children[1]);
        if (!both_wait) usleep(1000);
    }
    EXPECT_TRUE(both_wait) << "the doors did not wait for the lock";
    fclose(holder);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string file = read_file();
    ASSERT_EQ((used + 2) * record_size, file.size());
    int first = static_cast<unsigned char>(file[used * record_size + 161]);
    int second = static_cast<unsigned char>(file[(used + 1) * record_size + 161]);
    EXPECT_EQ(120 + 121, first + second);
    EXPECT_NE(first, second);
}
