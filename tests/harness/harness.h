// Whole-program test harness: starts a real program (the door, a tool, the
// kit driver) the way a BBS does, in a node directory of its own and with the
// caller's line as a BBS hands it over, then plays the caller.
//
// Principles of operation
// - NodeDir is a fresh temporary directory, removed with everything in it
//   when the NodeDir goes out of scope. The program runs there (its cwd), so
//   drop files and fixtures are written into it before the start.
// - Door::start() forks and execs the program directly (no shell). The line
//   is one of LaunchLine: the child inherits its end of a socket pair or of a
//   TCP loopback connection at LaunchOptions::line_fd (the number DOOR32.SYS
//   line 2 names; not close-on-exec), or its stdin/stdout/stderr are a
//   pseudo-terminal's slave (the pty is its controlling terminal), or its
//   stdin and stdout are pipes. Standard error, and standard output when it
//   is not the line, are captured; the child gets nothing else open.
// - A second terminal can stand beside the line: the sysop's console named
//   by VELDRO_CONSOLE, or the BBS's own terminal on stdin/stdout/stderr
//   (LaunchOptions::sysop_console, bbs_terminal); it is read like the line.
// - Everything the caller receives is kept (received()) and fed to a Screen,
//   an 80 x 25 libvterm terminal that decodes CP437 first, so tests assert on
//   what a caller sees rather than on escape bytes.
// - Waiting polls the line and the capture pipes with the time left to a
//   deadline; nothing sleeps. The wait_for_* helpers return a gtest
//   AssertionResult whose failure message shows the output so far:
//       ASSERT_TRUE(door.wait_for("key? ", 5000));
// - wait_exit() reaps the child; on time-out it kills it (SIGKILL), records a
//   test failure and returns -1. The destructor kills and reaps a child still
//   running, so a failed ASSERT never leaves a process behind.
// - Nothing here uses a fixed port, file or directory name: tests may run in
//   parallel.
//
// Usage
//     NodeDir node;
//     node.copy_fixture("dropfiles/talisman-door32.sys", "door32.sys");
//     Door door;
//     LaunchOptions options;
//     options.line = LaunchLine::socket_pair;      // fd 5 in the child
//     options.args = {"key", "exit:7"};
//     ASSERT_TRUE(door.start(kit_driver_path(), node, options));
//     ASSERT_TRUE(door.wait_for("key? ", 5000));
//     door.send("a");
//     ASSERT_TRUE(door.wait_for("key=97", 5000));
//     EXPECT_EQ(7, door.wait_exit(5000));
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The programs under test, in the build directory.
std::string door_path();                       // VELDRO_BINARY_DIR "/veldro"
std::string tool_path(const std::string& name); // VELDRO_BINARY_DIR "/" name
std::string kit_driver_path();                 // tool_path("kit_driver")
std::string fixture_path(const std::string& relative); // VELDRO_FIXTURES_DIR "/" relative

// libfaketime's library for LD_PRELOAD (it works in programs linked against
// the shared C library: the door's veldro-faketime, the kit driver); empty
// when it is not installed.
std::string faketime_library();

// Bytes of a whole file; empty when it cannot be read (ADD_FAILURE then).
std::string read_file(const std::string& path);

// How often part occurs in text.
size_t count_of(std::string_view text, std::string_view part);

// Seconds on the monotonic clock, for tests that check a lower bound of an
// interval (a time-out that must not come early).
double monotonic_seconds();

// The text of the last event line of a kit log (what follows its time
// stamp "> 12:34:56  " or ">  1:23:45  "), or a note when the log does not
// end with a whole line.
std::string last_log_event(std::string_view log);

// text with line line_number (from 1) replaced by value, its line end kept
// (CR LF, LF or none); a test failure when the text has no such line. For
// drop files that differ from a real one in one line.
std::string with_line(std::string_view text, int line_number, std::string_view value);

// The processes, other than the calling one, whose working directory is
// directory ("pid: command line" each): what is left running of a door
// started there. One that ends while it is looked at is left out.
std::vector<std::string> processes_in(const std::string& directory);
// text with each run of white space (blanks, tabs, line ends) made one blank
// and a blank at both ends, so that find(" icanon ") in the output of
// `stty -a` finds that whole mode and not "-icanon".
std::string spaced_words(std::string_view text);

// A temporary node directory, created by the constructor (a test failure
// when that fails) and removed recursively by the destructor.
struct NodeDir {
    NodeDir();
    ~NodeDir();
    NodeDir(const NodeDir&) = delete;
    NodeDir& operator=(const NodeDir&) = delete;

    std::string path;                         // absolute, no trailing '/'
    std::string file(const std::string& name) const; // path + "/" + name

    // Write bytes to name (created or truncated); false and a test failure
    // when that fails. name may hold sub-directories that exist.
    bool write(const std::string& name, std::string_view bytes) const;
    // Copy tests/fixtures/<relative> to name (default: its base name).
    bool copy_fixture(const std::string& relative, const std::string& name = "") const;
    // Bytes of name; empty (without failure) when it does not exist.
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    bool make_dir(const std::string& name) const;
};

enum class LaunchLine {
    socket_pair, // AF_UNIX stream pair; child's end at line_fd; stdin /dev/null
    tcp,         // a real 127.0.0.1 TCP connection; child's end at line_fd
    pty,         // pty slave on stdin/stdout (and stderr if stderr_on_line)
    pipes,       // stdin and stdout are pipes
    tty_handle,  // a pty slave at line_fd (a serial line named by DOOR32.SYS), not
                 // the controlling terminal; stdin /dev/null
    given,       // the test's own descriptor given_fd (a connection it accepted from
                 // a real client) at line_fd; the harness holds no end of it, so
                 // received() stays empty; stdin /dev/null
};

struct LaunchOptions {
    LaunchLine line = LaunchLine::pty;
    int line_fd = 5;                  // socket_pair / tcp / tty_handle / given: descriptor number in the child
    int given_fd = -1;                // given: the test's descriptor (it stays the test's to close)
    int line_send_buffer = 0;         // socket_pair: SO_SNDBUF of the child's end (0 = the system's);
                                      // a small one holds the program in mid-output while the
                                      // test reads nothing
    std::vector<std::string> args;    // argv[1..]; argv[0] is the program path
    std::vector<std::string> env;     // "NAME=value", added to (or replacing in) the
                                      // test's environment; VELDRO_CONSOLE is removed
                                      // unless given here, and VELDRO_RUN_DIR (where a
                                      // door offers its console to attach) is a fresh
                                      // directory of the Door's own unless given here
    bool stderr_on_line = false;      // pty only: stderr on the pty as Synchronet does
    bool sysop_console = false;       // a second pty held by the test, named by
                                      // VELDRO_CONSOLE: the sysop's console
    int console_rows = 25;            // its size (80 columns)
    bool bbs_terminal = false;        // socket_pair / tcp / tty_handle: stdin, stdout and
                                      // stderr are a second pty, the controlling terminal, as
                                      // for a BBS started from a terminal (read as the console)
    int rows = 25, columns = 80;      // pty window size
    bool keep_line_end = false;       // the test keeps the open file the program writes the
                                      // caller's output to (its socket end, the pty slave, its
                                      // stdout pipe), as the BBS that handed it over does:
                                      // Door::kept_line_end()
};

// The caller's screen: a terminal (libvterm, 80 x 25 unless told otherwise) fed with the bytes the
// caller receives, decoded from CP437 to UTF-8 on the way in (0x80-0x9F
// would otherwise be C1 controls). Rows and columns count from 0.
class Screen {
public:
    Screen(int rows = 25, int columns = 80);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void feed(std::string_view cp437_bytes);
    // A new size, as a terminal window resized (contents kept where they fit).
    void resize(int rows, int columns);
    int rows() const { return rows_; }
    // Text of one row in UTF-8, trailing blanks removed.
    std::string row(int row) const;
    // All rows joined with '\n' (trailing blanks of each row removed,
    // trailing empty rows dropped).
    std::string text() const;
    // PC colour (0-15) of a cell's foreground / background; the terminal's
    // default counts as 7 (light grey) / 0 (black). Bold with colours 0-7
    // counts as the bright colour, as on a PC.
    int foreground(int row, int column) const;
    int background(int row, int column) const;
    // The cursor position.
    int cursor_row() const;
    int cursor_column() const;

    static std::string cp437_to_utf8(std::string_view bytes);

private:
    struct VTerm* vt_;
    int rows_, columns_;
};

class Door {
public:
    Door();
    ~Door(); // kills (SIGKILL) and reaps a child still running
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    // Starts program in node.path with options. False (with a test failure
    // naming the cause) when the line or the process cannot be set up; an
    // exec failure shows as exit status 127 with the cause on stderr_text().
    bool start(const std::string& program, const NodeDir& node, const LaunchOptions& options);
    bool start(const std::string& program, const std::string& directory, const LaunchOptions& options);
    pid_t pid() const { return pid_; }
    // The BBS's own descriptor of the program's line (LaunchOptions::keep_line_end),
    // -1 when it is not kept.
    int kept_line_end() const { return kept_line_end_; }

    // Sends bytes as the caller (blocks until all are written; a test
    // failure when the line is closed).
    void send(std::string_view bytes);

    // Reads whatever arrives within timeout_ms (on the line and the capture
    // pipes) and returns the number of line bytes received.
    size_t pump(int timeout_ms);

    // Waits until text appears in the caller's received bytes (at or after
    // from) / the screen text / the captured stderr, reading as it goes.
    ::testing::AssertionResult wait_for(std::string_view text, int timeout_ms, size_t from = 0);
    ::testing::AssertionResult wait_for_screen(std::string_view utf8_text, int timeout_ms);
    ::testing::AssertionResult wait_for_stderr(std::string_view text, int timeout_ms);
    // Waits for a whole line of the caller's output that starts with prefix
    // (the first such line after from) and stores it, without its CR LF.
    ::testing::AssertionResult wait_for_line(std::string_view prefix, std::string* line, int timeout_ms,
                                             size_t from = 0);

    // Everything received on the line so far (raw bytes), and the position
    // just after the first occurrence of text at or after from (npos if
    // none): lets a test look at what followed a marker.
    const std::string& received() const { return received_; }
    size_t find(std::string_view text, size_t from = 0) const;
    // Throws away what was received so far (the screen keeps its contents).
    void clear_received() { received_.clear(); }
    const std::string& stdout_text() const { return stdout_; } // when stdout is not the line
    const std::string& stderr_text() const { return stderr_; }
    Screen& screen() { return screen_; }

    // The sysop's console (LaunchOptions::sysop_console) or the BBS's
    // terminal (bbs_terminal): what it received, its screen, keys typed on it.
    const std::string& console_received() const { return console_received_; }
    Screen& console_screen() { return console_screen_; }
    ::testing::AssertionResult wait_for_console_screen(std::string_view utf8_text, int timeout_ms);
    void send_console(std::string_view bytes);
    // The sysop resizes a terminal window: the console's pseudo-terminal, or
    // the line's (a local run), and the screen that shows it. The kernel
    // tells the terminal's foreground programs (SIGWINCH).
    void resize_terminal(bool console, int rows, int columns);

    // Plays the caller's terminal program handing the line to its
    // file-transfer receiver: runs receiver (argv; argv[0] found on PATH) in
    // directory with its standard input and output on a socket pair, and
    // copies bytes both ways, first the line bytes received from position
    // from onward, until the receiver has ended and what it sent is on the
    // line. Returns its exit status (128 + signal); -1 and a test failure
    // with its standard error when it has not ended within timeout_ms (it is
    // killed). The line's bytes are added to received() as they pass (the
    // door's text may follow the sender's last bytes at once) but not to the
    // screen, as a terminal program hides a transfer. (relay.cpp)
    int relay_to_receiver(const std::vector<std::string>& receiver, const std::string& directory, size_t from,
                          int timeout_ms);
    // The relay plays a BBS whose line is not 8-bit clean: every LF from the
    // door reaches the receiver as CR LF, as ENiGMA½'s terminal encoder does.
    bool relay_lf_as_cr_lf = false;

    // Carrier loss: closes the harness's end of the line (the socket, the
    // pty master, both pipes). Capture pipes stay open.
    void close_line();
    // The caller's side stops sending and goes on reading (its end of a
    // socket shut for writing): a hang-up that only the end of the caller's
    // input tells, as a TCP caller's FIN does until a write meets its reset.
    void stop_sending();
    void send_signal(int signal);

    // Waits for the child to end, reading all the while (the line too unless
    // read_line is false: a caller whose terminal froze), then drains the
    // capture pipes. Returns the exit status, 128 + signal when a signal
    // killed it; -1 (and a test failure with the output so far) when it did
    // not end in time, after killing it.
    int wait_exit(int timeout_ms, bool read_line = true);
    bool running() const { return pid_ > 0; }

    // The output so far, for failure messages.
    std::string describe() const;

private:
    bool read_into(int& fd, std::string& into, Screen* screen);
    bool poll_once(int timeout_ms, bool watch_exit, bool read_line = true);
    ::testing::AssertionResult wait_until(const std::function<bool()>& check, std::string_view what,
                                          std::string_view text, int timeout_ms);
    void reaped();
    void close_all();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int line_fd_ = -1;     // harness end of the line (socket, pty master, stdout pipe)
    int line_in_fd_ = -1;  // pipes: the child's stdin; otherwise -1 (line_fd_ is both)
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    int console_fd_ = -1;        // the console pty's master
    int console_slave_fd_ = -1;  // kept open so the master never reads as hung up
    int kept_line_end_ = -1;     // LaunchOptions::keep_line_end
    std::string run_dir_;        // VELDRO_RUN_DIR when the test gives none; removed at the end
    int exit_status_ = -1;
    std::string received_, stdout_, stderr_, console_received_;
    Screen screen_;
    Screen console_screen_;
};
