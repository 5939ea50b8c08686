// The download file in the data directory that every node shares, in-process.
// What the caller sees and the other output modes are tested over a real line
// (tests/capture_sink_test.cpp).
#include "output/capture_sink.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/files.h"
#include "output/program_state.h"

namespace {

class DownloadFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/veldro-sink-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory = pattern;
        snprintf(data_dir, sizeof data_dir, "%s/", directory.c_str());
        menu_selection = 'D';
    }

    void TearDown() override
    {
        if (capture_sink.file >= 0) close(capture_sink.file);
        capture_sink.file = -1;
        remove_download_file();
        std::error_code error;
        std::filesystem::remove_all(directory, error);
        EXPECT_FALSE(error) << error.message();
    }

    std::string capture_path() const { return directory + "/VELDRO.TXT"; }

    // The sink writes the file a block at a time: what it holds goes first.
    std::string read_capture() const
    {
        flush_capture_sink();
        std::ifstream in(capture_path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    bool capture_exists() const
    {
        struct stat info;
        return stat(capture_path().c_str(), &info) == 0;
    }

    void write_line(const char* text)
    {
        snprintf(line_buffer, sizeof line_buffer, "%s", text);
        write_capture_line(strlen(line_buffer));
    }

    // Ends the run's output as the close does before it hands the file to
    // the download, and then as the download's end does.
    void end_download()
    {
        flush_capture_sink();
        close(capture_sink.file);
        capture_sink.file = -1;
        remove_download_file();
    }

    std::string directory;
};

}  // namespace

TEST_F(DownloadFile, ReplacesAnOldCaptureAndIsDeletedAtTheEnd)
{
    std::ofstream(capture_path(), std::ios::binary) << "an old capture that nobody holds any more\r\n";
    struct stat old_file;
    ASSERT_EQ(0, stat(capture_path().c_str(), &old_file));
    int old_still_open = open(capture_path().c_str(), O_RDONLY);
    capture_sink.aborted = true;
    ASSERT_EQ(0, open_capture_sink());
    struct stat new_file;
    ASSERT_EQ(0, stat(capture_path().c_str(), &new_file));
    EXPECT_NE(old_file.st_ino, new_file.st_ino);
    close(old_still_open);
    EXPECT_FALSE(capture_sink.aborted);
    EXPECT_EQ(std::string(data_dir) + "VELDRO.TXT", capture_sink.path);
    EXPECT_EQ("", read_capture());
    write_line("Title\n\n");
    write_line("       5");
    write_line("    1000");
    write_line("\n\n");
    write_line("Command [TL=00:00:07] (?=Help)? ");
    EXPECT_EQ("Title\r\n\r\n       5    1000\r\n\r\nCommand [TL=00:00:07] (?=Help)? ", read_capture());
    end_download();
    EXPECT_FALSE(capture_exists());
}

// A link of that name is deleted; what it points at is left as it was.
TEST_F(DownloadFile, ALinkOfThatNameIsDeletedNotItsTarget)
{
    std::string target = directory + "/target.txt";
    std::ofstream(target, std::ios::binary) << "not a capture";
    ASSERT_EQ(0, symlink(target.c_str(), capture_path().c_str()));
    ASSERT_EQ(0, open_capture_sink());
    write_line("capture\n");
    struct stat info;
    ASSERT_EQ(0, lstat(capture_path().c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ("capture\r\n", read_capture());
    std::ifstream in(target, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("not a capture", kept);
}

// 980 characters, 20 of them LF, are 1000 bytes stored.
TEST_F(DownloadFile, SizeCountsEachLineEndAsTwoBytes)
{
    ASSERT_EQ(0, open_capture_sink());
    for (int i = 0; i < 20; ++i) {
        std::string line(48, static_cast<char>('a' + i));
        line += '\n';
        write_line(line.c_str());
    }
    write_line(std::string(980 - 20 * 49, 'z').c_str());
    flush_capture_sink();
    EXPECT_EQ(1000, file_descriptor_size(capture_sink.file));
    struct stat info;
    ASSERT_EQ(0, stat(capture_path().c_str(), &info));
    EXPECT_EQ(1000, info.st_size);
}

// Another node's capture of the same name is never truncated, written or
// deleted: the open fails as a file the system holds busy.
TEST_F(DownloadFile, AnotherNodesCaptureIsLeftAlone)
{
    int other_node = file_open_locked(capture_path().c_str());
    ASSERT_LE(0, other_node);
    ASSERT_EQ(6, write(other_node, "theirs", 6));
    EXPECT_EQ(-1, open_capture_sink());
    EXPECT_EQ(-1, capture_sink.file);
    EXPECT_STREQ("", capture_sink.path);
    // The exit hook of this door finds nothing of its own to delete.
    remove_download_file();
    EXPECT_EQ("theirs", read_capture());
    close(other_node);

    // Once the other node is done, this door gets the name.
    ASSERT_EQ(0, open_capture_sink());
    EXPECT_EQ("", read_capture());
}

// A file that took the name after this door created its own is not this
// door's to delete.
TEST_F(DownloadFile, OnlyTheFileThisDoorCreatedIsDeleted)
{
    ASSERT_EQ(0, open_capture_sink());
    std::string other = directory + "/other.txt";
    std::ofstream(other, std::ios::binary) << "another node's capture";
    ASSERT_EQ(0, rename(other.c_str(), capture_path().c_str()));
    end_download();
    EXPECT_EQ("another node's capture", read_capture());
}

// data_dir + "VELDRO.TXT" that does not fit the 80-byte path is refused
// rather than cut short to some other name.
TEST_F(DownloadFile, TooLongPathIsRefused)
{
    std::string long_directory = directory + "/" + std::string(68 - directory.size(), 'd');
    ASSERT_EQ(0, mkdir(long_directory.c_str(), 0755));
    snprintf(data_dir, sizeof data_dir, "%s/", long_directory.c_str());
    ASSERT_EQ(80u, strlen(data_dir) + strlen("VELDRO.TXT"));
    EXPECT_EQ(-1, open_capture_sink());
    EXPECT_STREQ("", capture_sink.path);
    struct stat info;
    EXPECT_NE(0, stat((long_directory + "/VELDRO.TXT").c_str(), &info));
    EXPECT_NE(0, stat((long_directory + "/VELDRO.TX").c_str(), &info));
}

TEST_F(DownloadFile, MissingDirectoryFailsTheOpen)
{
    snprintf(data_dir, sizeof data_dir, "%s/missing/", directory.c_str());
    EXPECT_EQ(-1, open_capture_sink());
    EXPECT_EQ(-1, capture_sink.file);
}
