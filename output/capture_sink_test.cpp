// The download file in the data directory that every node shares, and the
// sink's blocks, in-process. What the caller sees and the other output modes
// are tested over a real line (tests/capture_sink_test.cpp).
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

#include "kit/sys/files.h"
#include "output/download.h"
#include "tests/support/files_test_support.h"
#include "tests/support/screen_test_support.h"

namespace {

// The sink of these tests and the data directory its downloads are made in.
CaptureStorage capture_storage;
CaptureSink capture_sink = make_capture_sink(capture_storage);
char data_dir[data_dir_size];
const CaptureSettings settings = {data_dir, "DSZ", 240, nullptr, {}};

class DownloadFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/veldro-sink-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory = pattern;
        snprintf(data_dir, sizeof data_dir, "%s/", directory.c_str());
    }

    void TearDown() override
    {
        if (capture_sink.file >= 0) close(capture_sink.file);
        capture_sink.path[0] = 0;
        capture_sink.file = -1;
        remove_download_file(capture_sink);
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
        flush_capture_sink(capture_sink);
        std::ifstream in(capture_path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    void write_line(const char* text)
    {
        char* piece = capture_piece(capture_sink);
        snprintf(piece, capture_piece_room + 1, "%s", text);
        end_capture_piece(capture_sink, strlen(piece));
    }

    // Ends the run's output as the close does before it hands the file to
    // the download, and then as the download's end does.
    void end_download()
    {
        flush_capture_sink(capture_sink);
        close(capture_sink.file);
        capture_sink.file = -1;
        remove_download_file(capture_sink);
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
    ASSERT_EQ(0, open_capture_sink(capture_sink, 'D', settings));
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
    ASSERT_EQ(0, open_capture_sink(capture_sink, 'D', settings));
    for (int i = 0; i < 20; ++i) {
        std::string line(48, static_cast<char>('a' + i));
        line += '\n';
        write_line(line.c_str());
    }
    write_line(std::string(980 - 20 * 49, 'z').c_str());
    flush_capture_sink(capture_sink);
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
    ASSERT_EQ(0, open_capture_sink(capture_sink, 'D', settings));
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
    ASSERT_EQ(0, open_capture_sink(capture_sink, 'D', settings));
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
        if (open_capture_sink(capture_sink, 'D', settings) != 0) continue;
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
    EXPECT_EQ(-1, open_capture_sink(capture_sink, 'D', settings));
    EXPECT_EQ(-1, capture_sink.file);
    EXPECT_STREQ("", capture_sink.path);
}

namespace {

// Pieces as the reports send them: lines, text without a line end, pieces
// of several lines, empty ones, and the longest.
std::vector<std::string> sample_pieces(size_t count)
{
    std::vector<std::string> pieces;
    for (size_t i = 0; i < count; ++i) {
        switch (i % 6) {
        case 0: pieces.push_back(" " + std::to_string(i) + "   12   345\n"); break;
        case 1: pieces.push_back("     " + std::to_string(i)); break;
        case 2: pieces.push_back("\n: \n"); break;
        case 3: pieces.push_back(""); break;
        case 4: pieces.push_back(std::string(capture_piece_room - 1, static_cast<char>('a' + i % 26)) + "\n"); break;
        default: pieces.push_back(std::string(40, '\n') + std::string(87, 'z')); break;
        }
    }
    return pieces;
}

void send_piece(const std::string& text)
{
    memcpy(capture_piece(capture_sink), text.c_str(), text.size() + 1);
    end_capture_piece(capture_sink, text.size());
}

// Every LF stored as CR LF / every piece that ends in LF followed by a CR.
std::string as_file(const std::vector<std::string>& pieces, size_t count)
{
    std::string bytes;
    for (size_t i = 0; i < count; ++i)
        for (char c : pieces[i]) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return bytes;
}

std::string as_screen(const std::vector<std::string>& pieces, size_t count)
{
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes += pieces[i] + (!pieces[i].empty() && pieces[i].back() == '\n' ? "\r" : "");
    return bytes;
}

}  // namespace

// A capture of several blocks: the pieces that cross from one block into the
// next reach the file whole and once, wherever the boundary falls in them.
TEST(CaptureBlocks, PiecesAcrossFileBlocksArriveWhole)
{
    char pattern[] = "/tmp/veldro-blocks-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    std::string path = std::string(pattern) + "/capture.txt";
    std::vector<std::string> pieces = sample_pieces(3000);
    // Each lead-in puts the block's boundary at another place in a long piece.
    for (size_t lead : {size_t(0), size_t(1), size_t(50), size_t(126), size_t(127)}) {
        SCOPED_TRACE(lead);
        std::vector<std::string> run = {std::string(lead, '-')};
        run.insert(run.end(), pieces.begin(), pieces.end());
        start_capture_sink(capture_sink, 'C');
        capture_sink.file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_LE(0, capture_sink.file);
        for (const std::string& piece : run) send_piece(piece);
        close_capture_sink(capture_sink);
        std::string expected = as_file(run, run.size());
        ASSERT_LT(2 * capture_file_block, expected.size());
        EXPECT_TRUE(read_whole_file(path) == expected);
    }
    std::filesystem::remove_all(pattern);
}

class CaptureScreenBlocks : public ScreenTest {};

// The screen gets its text a block at a time, each piece ending in LF with
// one CR after it, the pieces that cross a block boundary whole.
TEST_F(CaptureScreenBlocks, PiecesAcrossScreenBlocksArriveWhole)
{
    baud_rate = 38400;
    std::vector<std::string> pieces = sample_pieces(400);
    start_capture_sink(capture_sink, 'S');
    for (const std::string& piece : pieces) send_piece(piece);
    close_capture_sink(capture_sink);
    std::string expected = as_screen(pieces, pieces.size());
    ASSERT_LT(4 * capture_screen_block, expected.size());
    EXPECT_TRUE(sent() == expected + "\r\n");
    EXPECT_FALSE(capture_sink.aborted);
}

// A stop key typed while the output goes on ends it at the next block: what
// went out before stays, the block it falls to goes no more, and nor do the
// later ones.
TEST_F(CaptureScreenBlocks, StopKeyDuringTheOutputEndsItAtTheNextBlock)
{
    baud_rate = 38400;
    std::vector<std::string> pieces = sample_pieces(400);
    start_capture_sink(capture_sink, 'S');
    size_t piece = 0;
    while (sent().empty()) send_piece(pieces[piece++]);
    std::string first_block = sent();
    EXPECT_EQ(as_screen(pieces, piece), first_block);
    type("s");
    for (; piece < pieces.size(); ++piece) send_piece(pieces[piece]);
    close_capture_sink(capture_sink);
    EXPECT_TRUE(capture_sink.aborted);
    EXPECT_EQ(first_block + "\r\n", sent());
}
