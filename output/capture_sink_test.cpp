// The download file in the data directory that every node shares, in-process.
// What the caller sees and the other output modes are tested over a real line
// (tests/capture_sink_test.cpp).
#include "output/capture_sink.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/files.h"
#include "output/program_state.h"
#include "tests/support/files_test_support.h"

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
        capture_sink.path[0] = 0;
        capture_sink.file = -1;
        remove_download_file();
        std::error_code error;
        std::filesystem::remove_all(directory, error);
        EXPECT_FALSE(error) << error.message();
    }

    // The door's own download file, while the sink has one.
    std::string capture_path() const { return capture_sink.path; }

    // The entries of the data directory, sorted.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The sink writes the file a block at a time: what it holds goes first.
    std::string read_capture() const
    {
        flush_capture_sink();
        std::ifstream in(capture_path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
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

// VELDRO.TXT, mode 0600, in a directory of the door's own (mode 0700) in
// the data directory; both are gone once the download is over. A file of
// that name in the data directory itself is not this door's and is left.
TEST_F(DownloadFile, OwnFileInOwnDirectoryIsRemovedAtTheEnd)
{
    std::ofstream(directory + "/VELDRO.TXT", std::ios::binary) << "not this door's";
    capture_sink.aborted = true;
    ASSERT_EQ(0, open_capture_sink());
    EXPECT_FALSE(capture_sink.aborted);
    std::string path = capture_sink.path;
    std::string prefix = std::string(data_dir) + "VELDRO-DL-";
    ASSERT_EQ(prefix.size() + 6 + strlen("/VELDRO.TXT"), path.size()) << path;
    EXPECT_EQ(0u, path.find(prefix)) << path;
    EXPECT_EQ(path.size() - strlen("/VELDRO.TXT"), path.rfind("/VELDRO.TXT")) << path;
    struct stat file, dir;
    ASSERT_EQ(0, lstat(path.c_str(), &file));
    ASSERT_EQ(0, lstat(path.substr(0, path.rfind('/')).c_str(), &dir));
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(0600u, file.st_mode & 07777);
    EXPECT_TRUE(S_ISDIR(dir.st_mode));
    EXPECT_EQ(0700u, dir.st_mode & 07777);

    EXPECT_EQ("", read_capture());
    write_line("Title\n\n");
    write_line("       5");
    write_line("    1000");
    write_line("\n\n");
    write_line("Command [TL=00:00:07] (?=Help)? ");
    EXPECT_EQ("Title\r\n\r\n       5    1000\r\n\r\nCommand [TL=00:00:07] (?=Help)? ", read_capture());
    end_download();
    EXPECT_EQ(std::vector<std::string>{"VELDRO.TXT"}, entries());
    EXPECT_EQ("not this door's", read_whole_file(directory + "/VELDRO.TXT"));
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

// Another node at D at the same time (here: holding its file, as at the
// protocol question) has a file of its own; neither waits for the other,
// and removing one leaves the other.
TEST_F(DownloadFile, AnotherNodesDownloadIsNeitherSharedNorTouched)
{
    PrivateFile other = {-1, ""};
    char other_path[160];
    int other_fd = file_create_private(data_dir, "VELDRO-DL-", "VELDRO.TXT", other_path, sizeof other_path, &other);
    ASSERT_LE(0, other_fd);
    ASSERT_EQ(0, file_write_all(other_fd, "theirs", 6));
    ASSERT_EQ(0, open_capture_sink());
    EXPECT_STRNE(other_path, capture_sink.path);
    write_line("ours\n");
    EXPECT_EQ("ours\r\n", read_capture());
    end_download();
    EXPECT_EQ("theirs", read_whole_file(other_path));
    file_close(other_fd);
    file_remove_private(&other, "VELDRO.TXT");
    EXPECT_TRUE(entries().empty());
}

// A directory of this kind that no door holds is what a killed door left
// behind: the next D removes it, with its capture.
TEST_F(DownloadFile, WhatAKilledDoorLeftIsRemoved)
{
    std::string abandoned = directory + "/VELDRO-DL-abc123";
    ASSERT_EQ(0, mkdir(abandoned.c_str(), 0700));
    std::ofstream(abandoned + "/VELDRO.TXT", std::ios::binary) << "a killed door's capture";
    ASSERT_EQ(0, open_capture_sink());
    struct stat info;
    EXPECT_NE(0, lstat(abandoned.c_str(), &info));
    end_download();
    EXPECT_TRUE(entries().empty());
}

// Links planted at every name the door uses, before and while it writes:
// at VELDRO.TXT in the data directory and, by a process that keeps at it,
// at VELDRO.TXT in each directory of the door's as soon as it appears. The
// file they point at is never written, truncated or removed.
TEST_F(DownloadFile, PlantedLinksNeverReachTheirTarget)
{
    std::string victim = directory + "/victim";
    std::ofstream(victim, std::ios::binary) << "the victim's own bytes";
    pid_t planter = fork();
    ASSERT_LE(0, planter);
    if (planter == 0) {
        std::string link = directory + "/planted";
        for (;;) {
            std::vector<std::string> targets = {directory + "/VELDRO.TXT"};
            if (DIR* dir = opendir(directory.c_str())) {
                while (struct dirent* entry = readdir(dir))
                    if (strncmp(entry->d_name, "VELDRO-DL-", 10) == 0)
                        targets.push_back(directory + "/" + entry->d_name + "/VELDRO.TXT");
                closedir(dir);
            }
            for (const std::string& target : targets) {
                unlink(link.c_str());
                if (symlink(victim.c_str(), link.c_str()) == 0) rename(link.c_str(), target.c_str());
            }
        }
    }
    int opened = 0;
    for (int run = 0; run < 300; ++run) {
        if (open_capture_sink() != 0) continue;
        ++opened;
        write_line("the caller's capture\n");
        end_download();
    }
    kill(planter, SIGKILL);
    waitpid(planter, nullptr, 0);
    EXPECT_LT(0, opened);
    struct stat info;
    ASSERT_EQ(0, lstat(victim.c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ("the victim's own bytes", read_whole_file(victim));
}

TEST_F(DownloadFile, MissingDirectoryFailsTheOpen)
{
    snprintf(data_dir, sizeof data_dir, "%s/missing/", directory.c_str());
    EXPECT_EQ(-1, open_capture_sink());
    EXPECT_EQ(-1, capture_sink.file);
    EXPECT_STREQ("", capture_sink.path);
}
