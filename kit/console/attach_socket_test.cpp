#include "kit/console/attach_socket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The in-process tests that start a session open the attach point as a
// door does: in a run directory of this test program's own, never in the
// account's default ones, where a live board's doors listen.
class PrivateRunDir : public testing::Environment {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/veldro-unit-run-XXXXXX";
        if (mkdtemp(pattern)) dir_ = pattern;
        setenv("VELDRO_RUN_DIR", (dir_ + "/run").c_str(), 1);
    }
    void TearDown() override
    {
        if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
    }

private:
    std::string dir_;
};

testing::Environment* const private_run_dir = testing::AddGlobalTestEnvironment(new PrivateRunDir);

}  // namespace

// A board is its game directory itself, however the BBS names it: through
// a link, with a final slash or "." in it; another directory is another
// board.
TEST(AttachBoard, TheRealPathNamesTheBoard)
{
    char pattern[] = "/tmp/veldro-board-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    struct Removed {
        std::string path;
        ~Removed() { std::system(("rm -rf " + path).c_str()); }
    } temp{pattern};
    std::string game = temp.path + "/game";
    ASSERT_EQ(0, mkdir(game.c_str(), 0700));
    ASSERT_EQ(0, mkdir((temp.path + "/other").c_str(), 0700));
    ASSERT_EQ(0, symlink(game.c_str(), (temp.path + "/link").c_str()));
    char* real = realpath(game.c_str(), nullptr);
    ASSERT_NE(nullptr, real);
    AttachBoard board = attach_board(game);
    EXPECT_EQ(real, board.path);
    free(real);
    EXPECT_EQ(16u, board.key.size());
    for (const std::string& same : {game + "/", temp.path + "/link/", temp.path + "/./game"})
        EXPECT_EQ(board.key, attach_board(same).key) << same;
    EXPECT_NE(board.key, attach_board(temp.path + "/other").key);
}

TEST(AttachBoard, SocketNamesTakenApart)
{
    std::string key = "0123456789abcdef";
    EXPECT_EQ("node12-" + key + ".sock", attach_socket_name(12, key));
    int node = -1;
    std::string found;
    ASSERT_EQ(0, attach_socket_parse(attach_socket_name(12, key).c_str(), &node, &found));
    EXPECT_EQ(12, node);
    EXPECT_EQ(key, found);
    for (const char* other : {"node1.sock", "node1-0123.sock", "node01-0123456789abcdef.sock",
                              "node1-0123456789ABCDEF.sock", "node1-0123456789abcdef.sockx", "node-1-0123456789abcdef.sock"})
        EXPECT_EQ(-1, attach_socket_parse(other, &node, &found)) << other;
}
