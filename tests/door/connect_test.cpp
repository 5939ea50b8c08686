// The door connecting to a port of the BBS (-connect PORT), as ENiGMA½'s
// socket doors expect: ENiGMA½ listens on {srvPort}, starts the door on a
// pseudo-terminal of its own and carries the caller over the connection.
// The test listens on the loopback address as the BBS does and plays the
// caller over the connection it accepts.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door_node.h"
#include "harness/harness.h"

namespace {

constexpr int wait_ms = 10000;

// A listening socket on 127.0.0.1 and the one connection it takes.
struct BbsPort {
    int listener = -1;
    int caller = -1;
    int port = 0;
    std::string received;

    BbsPort()
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address)) << strerror(errno);
        EXPECT_EQ(0, listen(listener, 1)) << strerror(errno);
        EXPECT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size));
        port = ntohs(address.sin_port);
    }
    ~BbsPort()
    {
        if (caller >= 0) close(caller);
        if (listener >= 0) close(listener);
    }

    testing::AssertionResult accept_door()
    {
        struct pollfd ready = {listener, POLLIN, 0};
        if (poll(&ready, 1, wait_ms) != 1) return testing::AssertionFailure() << "the door did not connect";
        caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (caller < 0) return testing::AssertionFailure() << "accept: " << strerror(errno);
        return testing::AssertionSuccess();
    }

    testing::AssertionResult wait_for(const std::string& text)
    {
        for (int waited = 0; received.find(text) == std::string::npos; waited += 100) {
            struct pollfd ready = {caller, POLLIN, 0};
            if (waited >= wait_ms) return testing::AssertionFailure() << "no \"" << text << "\" in:\n" << received;
            if (poll(&ready, 1, 100) != 1) continue;
            char chunk[4096];
            ssize_t got = read(caller, chunk, sizeof chunk);
            if (got <= 0) return testing::AssertionFailure() << "the connection ended; received:\n" << received;
            received.append(chunk, static_cast<size_t>(got));
        }
        return testing::AssertionSuccess();
    }

    void send(const std::string& bytes)
    {
        EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(caller, bytes.data(), bytes.size()));
    }

    void hang_up()
    {
        close(caller);
        caller = -1;
    }
};

// ENiGMA½'s DOOR32.SYS for a socket door: comm type 2 with handle -1, the
// caller on the BBS's pseudo-terminal as far as the file tells.
struct ConnectingDoor {
    DoorNode door_node;
    BbsPort bbs;
    Door door;

    ConnectingDoor()
    {
        EXPECT_TRUE(door_node.make_universe(".", "Jane Trader"));
        EXPECT_TRUE(door_node.node.copy_fixture("dropfiles/enigma-0.5.0b-node1-realname-differs-door32.sys",
                                                "door32.sys"));
    }

    testing::AssertionResult start(const std::string& option, int port)
    {
        LaunchOptions options;
        options.line = LaunchLine::pty;
        options.args = {option, std::to_string(port)};
        if (!door.start(door_node.program, door_node.node, options))
            return testing::AssertionFailure() << "the door did not start";
        return testing::AssertionSuccess();
    }

    std::string log() const { return door_node.node.read("VELDRO.LOG"); }
};

// The connection is the caller's line: the menu arrives there and the keys
// come from there, nothing goes to the terminal the BBS started the door on.
// ENiGMA½ has decoded telnet already, so a 0xFF from the caller is a byte
// like any other (the menu ignores it) and does not swallow the Q after it.
TEST(ConnectToTheBbs, TheConnectionIsTheCallersLine)
{
    for (const char* option : {"-connect", "/CONNECT"}) {
        SCOPED_TRACE(option);
        ConnectingDoor c;
        ASSERT_TRUE(c.start(option, c.bbs.port));
        ASSERT_TRUE(c.bbs.accept_door());
        ASSERT_TRUE(c.bbs.wait_for("Searching for user \"Jane Trader\" in Trade Wars data file ...\r\n"));
        ASSERT_TRUE(c.bbs.wait_for("Your selection? "));
        c.bbs.send("\xffq\r");
        ASSERT_TRUE(c.bbs.wait_for("Returning to BBS.\r\n"));
        EXPECT_EQ(50, c.door.wait_exit(wait_ms));
        EXPECT_EQ("", c.door.received());
        EXPECT_NE(std::string::npos, c.log().find("Jane Trader entering door")) << c.log();
        EXPECT_EQ("Exiting door with errorlevel 50", last_log_event(c.log()));
    }
}

// The BBS closing the connection (its caller hung up) is a lost carrier.
TEST(ConnectToTheBbs, ClosedConnectionIsCarrierLost)
{
    ConnectingDoor c;
    ASSERT_TRUE(c.start("-connect", c.bbs.port));
    ASSERT_TRUE(c.bbs.accept_door());
    ASSERT_TRUE(c.bbs.wait_for("Your selection? "));
    c.bbs.hang_up();
    EXPECT_EQ(1, c.door.wait_exit(wait_ms));
    EXPECT_EQ("Carrier lost, exiting door", last_log_event(c.log()));
}

// A local run has no BBS to connect back to: with -connect it still runs
// in its own terminal, and nothing connects to the port.
TEST(ConnectToTheBbs, ALocalRunDoesNotConnect)
{
    ConnectingDoor c;
    LaunchOptions options;
    options.line = LaunchLine::pty;
    options.args = {"-local", "Jane Trader", "-connect", std::to_string(c.bbs.port)};
    ASSERT_TRUE(c.door.start(c.door_node.program, c.door_node.node, options));
    ASSERT_TRUE(c.door.wait_for("Your selection? ", wait_ms)) << c.door.describe();
    struct pollfd pending = {c.bbs.listener, POLLIN, 0};
    EXPECT_EQ(0, poll(&pending, 1, 0)) << "the local run connected to the port";
    c.door.send("q\r");
    EXPECT_EQ(50, c.door.wait_exit(wait_ms));
    EXPECT_EQ(0, poll(&pending, 1, 0)) << "the local run connected to the port";
}

// Nobody listening on the port: the door cannot start (errorlevel 0) and
// says why on standard error and in the log, as for a drop file it cannot
// use.
TEST(ConnectToTheBbs, NobodyListening)
{
    ConnectingDoor c;
    int port = c.bbs.port;
    close(c.bbs.listener);
    c.bbs.listener = -1;
    ASSERT_TRUE(c.start("-connect", port));
    EXPECT_EQ(0, c.door.wait_exit(wait_ms));
    EXPECT_NE(std::string::npos,
              c.door.stderr_text().find("Unable to connect to the BBS at 127.0.0.1 port " + std::to_string(port) +
                                     ": Connection refused"))
        << c.door.describe();
    EXPECT_NE(std::string::npos,
              last_log_event(c.door_node.node.read("VELDRO.LOG")).find("Unable to connect to the BBS at 127.0.0.1 port"));
}

// A port whose listener never takes the connection (its queue is full, so
// the system drops the door's request unanswered and would retry for
// minutes): the door gives up within moments, as for a port where nobody
// listens, and never reaches the caller's time limit first.
TEST(ConnectToTheBbs, AListenerThatNeverAccepts)
{
    ConnectingDoor c;
    ASSERT_EQ(0, listen(c.bbs.listener, 0)) << strerror(errno);
    // Connections nobody accepts, until one is left waiting: the queue is full.
    std::vector<int> queued;
    for (bool full = false; !full && queued.size() < 16;) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        queued.push_back(fd);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(c.bbs.port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ASSERT_EQ(EINPROGRESS, errno);
        }
        struct pollfd made = {fd, POLLOUT, 0};
        full = poll(&made, 1, 500) == 0;
    }
    ASSERT_TRUE(c.start("-connect", c.bbs.port));
    EXPECT_EQ(0, c.door.wait_exit(wait_ms));
    EXPECT_NE(std::string::npos,
              c.door.stderr_text().find("Unable to connect to the BBS at 127.0.0.1 port " + std::to_string(c.bbs.port) +
                                        ": Connection timed out"))
        << c.door.describe();
    EXPECT_NE(std::string::npos, last_log_event(c.door_node.node.read("VELDRO.LOG"))
                                     .find("Unable to connect to the BBS at 127.0.0.1 port"));
    for (int fd : queued) close(fd);
}

}  // namespace
