// Downloads on the caller's own telnet connection, as WWIV's "DOOR32
// (Socket)" chains and Maximus hand it over: Debian's telnet client in
// binary mode on a pty connects to a listener of the test's, which
// negotiates as a BBS does and gives the accepted socket to the door
// through DOOR32.SYS. The caller's terminal program runs lrzsz's receiver
// behind the client. A 0xFF in the stream that is not doubled is a telnet
// command to the client, which swallows it and the byte after it: the
// receiver sees a bad block and asks again.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "door_node.h"
#include "harness/harness.h"

namespace {

constexpr int wait_ms = 10000;
constexpr int transfer_ms = 60000;
constexpr const char* caller = "Test Caller";
constexpr const char* telnet_client = "/usr/bin/telnet";

// A listener on a free port of 127.0.0.1; -1 (and a test failure) when none.
int listen_on_loopback(int* port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "listener: " << strerror(errno);
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// The telnet client's connection, accepted within wait_ms; -1 when none.
int accept_client(int listener)
{
    struct pollfd ready = {listener, POLLIN, 0};
    if (poll(&ready, 1, wait_ms) != 1) return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// What a telnet BBS does before it starts a door: it will echo and suppress
// go-ahead (the client's character mode), asks for binary both ways and
// reads the client's answers until it has agreed to binary.
testing::AssertionResult negotiate_binary(int connection)
{
    const char offers[] = "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00";
    if (write(connection, offers, sizeof offers - 1) != static_cast<ssize_t>(sizeof offers - 1))
        return testing::AssertionFailure() << "write: " << strerror(errno);
    std::string answers;
    double deadline = monotonic_seconds() + wait_ms / 1000.0;
    // DO BINARY and WILL BINARY: the client takes and sends 8-bit data.
    while (answers.find(std::string("\xff\xfd\x00", 3)) == std::string::npos ||
           answers.find(std::string("\xff\xfb\x00", 3)) == std::string::npos) {
        int left = static_cast<int>((deadline - monotonic_seconds()) * 1000);
        struct pollfd ready = {connection, POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, left) != 1)
            return testing::AssertionFailure() << "the client did not agree to binary mode";
        char chunk[256];
        ssize_t got = read(connection, chunk, sizeof chunk);
        if (got <= 0) return testing::AssertionFailure() << "the client closed the connection";
        answers.append(chunk, static_cast<size_t>(got));
    }
    return testing::AssertionSuccess();
}

// The lines of a receiver's verbose account that tell of a block it had to
// ask for again.
int retries_in(const std::string& account)
{
    static const std::regex retry("Bad CRC|[Gg]arbled|[Gg]arbage|Retry|TIMEOUT|[Tt]imeout|Persistent");
    auto begin = std::sregex_iterator(account.begin(), account.end(), retry);
    return static_cast<int>(std::distance(begin, std::sregex_iterator()));
}

// The door with veldro-dsz over lrzsz, the caller's player and drop. Zmodem's
// 0xFF bytes are in its checksums: with subpackets of 32 bytes (the
// capture's some 35,000 bytes would otherwise go in some 35 of 1,024, and
// its time of day decides whether one of their checksums holds a 0xFF)
// every stream carries some; VELDRO_LRZSZ_DIR=<node>/lrzsz gives that sz.
testing::AssertionResult set_up_download(const DoorNode& door_node, const std::string& drop)
{
    const NodeDir& node = door_node.node;
    if (!door_node.write_door_file("VELDRO.CFG", "240\n" + tool_path("veldro-dsz") + "\n\n") ||
        !door_node.make_universe(".", caller) || !node.write("door32.sys", drop) || !node.make_dir("lrzsz") ||
        !node.write("lrzsz/sz", "#!/bin/sh\nexec /usr/bin/sz -l 32 -L 32 \"$@\"\n"))
        return testing::AssertionFailure() << "cannot set up the node";
    for (const char* sender : {"sx", "sb"})
        if (symlink((std::string("/usr/bin/") + sender).c_str(), node.file(std::string("lrzsz/") + sender).c_str()) != 0)
            return testing::AssertionFailure() << "symlink: " << strerror(errno);
    if (chmod(node.file("lrzsz/sz").c_str(), 0755) != 0) return testing::AssertionFailure() << strerror(errno);
    return testing::AssertionSuccess();
}

struct TelnetTransfer {
    char letter;
    const char* receiver;  // lrzsz's receiver, as the caller's terminal runs it
};

class TelnetDownload : public testing::TestWithParam<TelnetTransfer> {};

TEST_P(TelnetDownload, EscapesEach0xFfAndNoBlockIsSentTwice)
{
    if (access(telnet_client, X_OK) != 0) GTEST_SKIP() << "no " << telnet_client << " (package telnet)";
    const TelnetTransfer& transfer = GetParam();
    DoorNode door_node;
    NodeDir& node = door_node.node;
    ASSERT_TRUE(set_up_download(door_node, door32_sys(caller)));

    int port = 0;
    int listener = listen_on_loopback(&port);
    ASSERT_GE(listener, 0);
    Door client;
    LaunchOptions client_options;
    client_options.line = LaunchLine::pty;
    // -8: binary both ways; -E: no escape character, every byte is data.
    client_options.args = {"-8", "-E", "127.0.0.1", std::to_string(port)};
    ASSERT_TRUE(client.start(telnet_client, node, client_options));
    int connection = accept_client(listener);
    close(listener);
    ASSERT_GE(connection, 0) << client.describe();
    ASSERT_TRUE(negotiate_binary(connection)) << client.describe();

    Door door;
    LaunchOptions options;
    options.line = LaunchLine::given;
    options.given_fd = connection;
    options.line_fd = 8;  // DOOR32.SYS line 2
    options.env = {"VELDRO_LRZSZ_DIR=" + node.file("lrzsz")};
    ASSERT_TRUE(door.start(door_node.program, node, options));
    close(connection);
    ASSERT_TRUE(client.wait_for("Your selection? ", wait_ms)) << door.describe();
    client.send("d\r");
    ASSERT_TRUE(client.wait_for("\nUse which protocol? ", wait_ms));
    std::string capture = node.read(download_file(node));
    ASSERT_GT(capture.size(), 1000u);
    std::string begin = std::string("Begin ") + transfer.letter + "modem transfer now.\r\n";
    client.send(std::string(1, static_cast<char>(tolower(transfer.letter))));
    ASSERT_TRUE(client.wait_for(begin, wait_ms));

    ASSERT_TRUE(node.make_dir("received"));
    size_t stream_start = client.find(begin);
    std::string command = std::string("exec ") + transfer.receiver + " 2>../receiver.log";
    EXPECT_EQ(0, client.relay_to_receiver({"sh", "-c", command}, node.file("received"), stream_start, transfer_ms));
    ASSERT_TRUE(client.wait_for("\r\nFile transfer successful.\r\n", wait_ms, stream_start)) << door.describe();

    // The stream as the client passed it on carried 0xFF bytes, each of
    // which was one of lrzsz's.
    std::string stream = client.received().substr(stream_start);
    EXPECT_GT(count_of(stream, "\xff"), 0u);
    std::string received = node.read("received/VELDRO.TXT");
    if (transfer.letter == 'X') received.resize(std::min(received.size(), capture.size()));  // ^Z padding
    EXPECT_TRUE(received == capture) << "received " << received.size() << " bytes of " << capture.size();
    std::string account = node.read("receiver.log");
    EXPECT_EQ(0, retries_in(account)) << account;

    client.send("\r");
    ASSERT_TRUE(client.wait_for("Your selection? ", wait_ms, stream_start));
    client.send("q\r");
    EXPECT_EQ(50, door.wait_exit(wait_ms)) << door.describe();
    EXPECT_EQ(std::string::npos, node.read("VELDRO.LOG").find("download failed"));
}

INSTANTIATE_TEST_SUITE_P(Protocols, TelnetDownload,
                         testing::Values(TelnetTransfer{'X', "rx -vv VELDRO.TXT"}, TelnetTransfer{'Y', "rb -vv"},
                                         TelnetTransfer{'Z', "rz -vv"}),
                         [](const testing::TestParamInfo<TelnetTransfer>& info) {
                             return std::string(1, info.param.letter);
                         });

// Synchronet's socket doors get a TCP socket it has decoded telnet on (and
// escapes what the door sends on it itself): on such a socket, named by
// Synchronet's DOOR32.SYS, the stream reaches the caller as lrzsz sent it.
TEST(TelnetDownload, SynchronetsDecodedSocketIsLeftAsItIs)
{
    DoorNode door_node;
    NodeDir& node = door_node.node;
    std::string drop = with_line(with_line(read_file(fixture_path("dropfiles/synchronet-3.22a-socket-DOOR32.SYS")), 2,
                                           "7"), 7, caller);
    ASSERT_TRUE(set_up_download(door_node, drop));
    Door door;
    LaunchOptions options;
    options.line = LaunchLine::tcp;
    options.line_fd = 7;
    options.env = {"VELDRO_LRZSZ_DIR=" + node.file("lrzsz")};
    ASSERT_TRUE(door.start(door_node.program, node, options));
    ASSERT_TRUE(door.wait_for("Your selection? ", wait_ms));
    door.send("d\r");
    ASSERT_TRUE(door.wait_for("\nUse which protocol? ", wait_ms));
    std::string capture = node.read(download_file(node));
    door.send("z");
    ASSERT_TRUE(door.wait_for("Begin Zmodem transfer now.\r\n", wait_ms));
    ASSERT_TRUE(node.make_dir("received"));
    size_t stream_start = door.find("Begin Zmodem transfer now.\r\n");
    EXPECT_EQ(0, door.relay_to_receiver({"sh", "-c", "exec rz -vv 2>../receiver.log"}, node.file("received"),
                                        stream_start, transfer_ms));
    ASSERT_TRUE(door.wait_for("\r\nFile transfer successful.\r\n", wait_ms, stream_start));
    std::string stream = door.received().substr(stream_start);
    EXPECT_GT(count_of(stream, "\xff"), 0u);
    EXPECT_TRUE(node.read("received/VELDRO.TXT") == capture);
    EXPECT_EQ(0, retries_in(node.read("receiver.log"))) << node.read("receiver.log");
    door.send("\rq\r");
    EXPECT_EQ(50, door.wait_exit(wait_ms));
}

// Both ways through veldro-dsz on the caller's telnet connection, with a
// stand-in sz: what it sends reaches the caller with each 0xFF doubled;
// what the caller's client sends reaches it without the client's telnet
// commands, IAC IAC as one 0xFF. Without VELDRO_LINE=telnet both pass as
// they are.
TEST(VeldroDsz, TelnetLineEscapedBothWays)
{
    NodeDir node;
    ASSERT_TRUE(node.write("capture.txt", "text\r\n"));
    // Sends a\377b\377\377, then keeps the first GOT_BYTES bytes that come in.
    ASSERT_TRUE(node.write("sz", "#!/bin/sh\nprintf 'a\\377b\\377\\377'\nhead -c \"$GOT_BYTES\" > got\n"));
    ASSERT_EQ(0, chmod(node.file("sz").c_str(), 0755));
    // Bytes the caller's client sends: data, IAC IAC, a WILL ECHO, a window
    // size subnegotiation and the end mark.
    const char sent[] = "x\xff\xffy\xff\xfb\x01z\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0!";
    const std::string from_caller(sent, sizeof sent - 1);
    struct Case {
        bool telnet;
        std::string caller_gets;
        std::string sz_gets;
    } cases[] = {
        {true, "a\xff\xff" "b\xff\xff\xff\xff", "x\xffyz!"},
        {false, "a\xff" "b\xff\xff", from_caller},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.telnet ? "VELDRO_LINE=telnet" : "no VELDRO_LINE");
        unlink(node.file("got").c_str());
        Door driver;
        LaunchOptions options;
        options.line = LaunchLine::pipes;  // the line on standard input and output, as the door gives it
        options.args = {"port", "1", "handshake", "both", "pB4096", "sz", "capture.txt"};
        options.env = {"VELDRO_LRZSZ_DIR=" + node.path, "GOT_BYTES=" + std::to_string(c.sz_gets.size())};
        if (c.telnet) options.env.push_back("VELDRO_LINE=telnet");
        ASSERT_TRUE(driver.start(tool_path("veldro-dsz"), node, options));
        ASSERT_TRUE(driver.wait_for(c.caller_gets, wait_ms));
        driver.send(from_caller);
        EXPECT_EQ(0, driver.wait_exit(wait_ms)) << driver.stderr_text();
        EXPECT_EQ(c.caller_gets, driver.received());
        EXPECT_EQ(c.sz_gets, node.read("got"));
    }
}

}  // namespace
