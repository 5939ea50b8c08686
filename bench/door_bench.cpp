// Whole-process figures of the real door, started as a BBS starts a telnet
// caller's door: in a node directory that holds the game files and a
// DOOR32.SYS naming an inherited socket, the caller at the other end of a
// socket pair. Each figure is printed beside the machine's floor for the same
// job, measured in the same run:
// - start to menu: exec to "Your selection? " on the caller's line, against
//   null_door, which writes that prompt and nothing else, linked as the
//   system links it (the C library shared) and linked statically as the
//   door is; starts of the three programs in turn;
// - screen output: the whole capture sent with S, against one write() of the
//   same bytes on a socket pair to the same reader; with --strace, the
//   system calls the door makes per capture line;
// - idle: CPU time and wake-ups of the door waiting at the menu;
// - memory: the door's peak resident size over a call with a screen capture,
//   against null_door's;
// - nodes: N doors at once on one data directory whose TWSMF.DAT holds
//   5,000 (or --messages) taken records, each call a whole call (start, S,
//   back to the menu, Q) on a node of its own, in calls per second against
//   N capture_floor processes at once. As on a BBS, each node's calls are
//   started one after the other by a process of its own (the benchmark's
//   child for the node), not by one process for all nodes; door and floor
//   rounds take turns.
// Each figure is the median of all its rounds, with their spread.
//
// usage: door_bench --door PATH --null PATH --null-static PATH --universe DIR
//                   [--idle SECONDS] [--starts N] [--screens N] [--strace PATH]
//                   [--floor PATH --nodes N,N,... [--messages N,N,...] [--rounds N]]
// Lines starting "FIGURE" carry the results; scripts/bench.sh tabulates them.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "median.h"

namespace {

struct Options {
    std::string door, null_door, null_static, universe, strace, floor;
    std::vector<int> nodes;
    std::vector<int> messages = {5000};
    int rounds = 3;
    int idle_seconds = 60;
    int starts = 20;
    int screens = 10;
};
Options options;

constexpr int line_fd = 5;  // the descriptor DOOR32.SYS names
constexpr int wait_ms = 20000;
const std::string prompt = "Your selection? ";
const std::string return_prompt = "Press [Enter] to return to menu ";

[[noreturn]] void fail(const std::string& what)
{
    fprintf(stderr, "door_bench: %s\n", what.c_str());
    exit(1);
}

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A node directory with the game files and the drop file; removed at exit.
std::string node_dir;

void make_node()
{
    char pattern[] = "/tmp/veldro-bench-XXXXXX";
    if (!mkdtemp(pattern)) fail(std::string("mkdtemp: ") + strerror(errno));
    node_dir = pattern;
    // The doors' console sockets go in a run directory of the benchmark's
    // own: in the default one, a door another program starts on the same
    // node would wake the door being measured.
    setenv("VELDRO_RUN_DIR", (node_dir + "/run").c_str(), 1);
    for (const auto& entry : std::filesystem::directory_iterator(options.universe))
        std::filesystem::copy_file(entry.path(), node_dir + "/" + entry.path().filename().string());
    // Telnet socket on descriptor 5, 120 minutes left, ANSI, node 1.
    std::ofstream(node_dir + "/DOOR32.SYS", std::ios::binary)
        << "2\r\n5\r\n38400\r\nBench BBS\r\n1\r\nDemo Player\r\nDemo Player\r\n100\r\n120\r\n1\r\n1\r\n";
}

// One started program with the caller's end of its line; dir: where it
// starts (the node directory when empty).
struct Call {
    pid_t pid = -1;
    int line = -1;
    std::string received;
};

Call start(const std::vector<std::string>& argv, const std::string& dir = "")
{
    const std::string& where = dir.empty() ? node_dir : dir;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fail(std::string("socketpair: ") + strerror(errno));
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    Call call;
    call.pid = fork();
    if (call.pid < 0) fail(std::string("fork: ") + strerror(errno));
    if (call.pid == 0) {
        if (chdir(where.c_str()) != 0) _exit(126);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        // dup2 clears close-on-exec, but does nothing when the caller's end
        // already is the descriptor (other calls running at once hold the
        // lower ones).
        if (pair[1] == line_fd) fcntl(line_fd, F_SETFD, 0);
        else dup2(pair[1], line_fd);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pair[1]);
    call.line = pair[0];
    return call;
}

// Reads what arrives until text appears after from; the position after it.
size_t wait_for(Call& call, const std::string& text, size_t from = 0)
{
    Clock::time_point start = Clock::now();
    for (;;) {
        size_t found = call.received.find(text, from);
        if (found != std::string::npos) return found + text.size();
        // Only what arrives next is searched again (with the overlap a text
        // cut between two reads needs): the reader's work stays that of the
        // raw write's reader, not a search of the whole capture per read.
        if (call.received.size() >= text.size()) from = std::max(from, call.received.size() - text.size() + 1);
        int left = wait_ms - static_cast<int>(seconds_since(start) * 1000);
        if (left <= 0) fail("no \"" + text + "\" from the door; it sent:\n" + call.received);
        struct pollfd fd = {call.line, POLLIN, 0};
        if (poll(&fd, 1, left) < 0 && errno != EINTR) fail(std::string("poll: ") + strerror(errno));
        char buffer[65536];
        ssize_t count = read(call.line, buffer, sizeof buffer);
        if (count == 0) fail("the line closed before \"" + text + "\"; received:\n" + call.received);
        if (count > 0) call.received.append(buffer, static_cast<size_t>(count));
    }
}

void send(Call& call, const std::string& bytes)
{
    if (write(call.line, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        fail(std::string("write to the door: ") + strerror(errno));
}

int finish(Call& call, bool kill_it)
{
    if (kill_it) kill(call.pid, SIGKILL);
    close(call.line);
    int status = 0;
    waitpid(call.pid, &status, 0);
    return status;
}

// Quits at the menu as a caller does, and lets the door end.
void quit(Call& call)
{
    send(call, "Q\r");
    char buffer[4096];
    while (read(call.line, buffer, sizeof buffer) > 0) {
    }
    finish(call, false);
}

std::vector<std::string> door_argv() { return {options.door}; }
std::vector<std::string> null_argv(const std::string& program) { return {program, std::to_string(line_fd)}; }

// "median of N, ratio by round A to B (middle half C to D)": the spread of
// the rounds' own ratios.
std::string spread(std::vector<double> ratios)
{
    std::sort(ratios.begin(), ratios.end());
    size_t n = ratios.size();
    char text[160];
    snprintf(text, sizeof text, "median of %zu, ratio by round %.2f to %.2f (middle half %.2f to %.2f)", n,
             ratios.front(), ratios.back(), ratios[n / 4], ratios[(3 * n) / 4 == n ? n - 1 : (3 * n) / 4]);
    return text;
}

std::string proc_file(pid_t pid, const char* name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A "Name:   value" field of /proc/PID/status.
long status_field(pid_t pid, const char* name)
{
    std::string text = proc_file(pid, "status");
    size_t at = text.find(std::string(name) + ":");
    if (at == std::string::npos) fail(std::string("no ") + name + " in /proc status");
    return atol(text.c_str() + at + strlen(name) + 1);
}

// CPU time used so far, in nanoseconds: the scheduler's own count when the
// kernel keeps it, else utime + stime in clock ticks.
double cpu_ns(pid_t pid)
{
    std::string schedstat = proc_file(pid, "schedstat");
    if (!schedstat.empty()) return atof(schedstat.c_str());
    std::string stat = proc_file(pid, "stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index)
        if (index == 14 || index == 15) ticks += atof(field.c_str());
    return ticks * 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double start_seconds(const std::vector<std::string>& argv)
{
    Clock::time_point begin = Clock::now();
    Call call = start(argv);
    wait_for(call, prompt);
    double seconds = seconds_since(begin);
    finish(call, true);
    return seconds;
}

void figure_start()
{
    std::vector<double> door_times, null_times, static_times, ratios, static_ratios;
    for (int round = 0; round < options.starts; ++round) {
        // In turn, so that all three see the same machine.
        null_times.push_back(start_seconds(null_argv(options.null_door)));
        static_times.push_back(start_seconds(null_argv(options.null_static)));
        door_times.push_back(start_seconds(door_argv()));
        ratios.push_back(door_times.back() / null_times.back());
        static_ratios.push_back(door_times.back() / static_times.back());
    }
    double door = median(door_times) * 1e3, floor = median(null_times) * 1e3, floor_static = median(static_times) * 1e3;
    printf("FIGURE start_to_menu %.2f ms | floor %.2f ms | ratio %.2f | target report | null_door linked as the "
           "system links it; %s\n",
           door, floor, median(ratios), spread(ratios).c_str());
    printf("FIGURE start_to_menu_static %.2f ms | floor %.2f ms | ratio %.2f | target report | null_door linked "
           "statically, as the door is; %s\n",
           door, floor_static, median(static_ratios), spread(static_ratios).c_str());
}

// The door's S runs, each from the Enter that confirms S to the return
// prompt; returns the bytes of one capture on the line. *at: where the
// menu's prompt ends (0: wait for the first one), then where the last ends.
std::string screen_runs(Call& call, int runs, std::vector<double>* times, size_t* at_menu)
{
    size_t at = *at_menu != 0 ? *at_menu : wait_for(call, prompt);
    std::string capture;
    for (int run = 0; run < runs; ++run) {
        Clock::time_point begin = Clock::now();
        send(call, "S\r");
        size_t end = wait_for(call, return_prompt, at);
        if (times) times->push_back(seconds_since(begin));
        capture = call.received.substr(at, end - at);
        send(call, "\r");
        at = wait_for(call, prompt, end);
    }
    *at_menu = at;
    return capture;
}

// The floor: a child that holds the bytes writes them with one write() on
// a socket pair once told to go; the same reader reads them all.
double raw_write_seconds(const std::string& bytes)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fail("socketpair");
    pid_t pid = fork();
    if (pid == 0) {
        close(pair[0]);
        char go;
        if (read(pair[1], &go, 1) != 1) _exit(1);
        _exit(write(pair[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
    }
    close(pair[1]);
    Call reader;
    reader.pid = pid;
    reader.line = pair[0];
    Clock::time_point begin = Clock::now();
    send(reader, "g");
    size_t got = 0;
    char buffer[65536];
    while (got < bytes.size()) {
        ssize_t count = read(reader.line, buffer, sizeof buffer);
        if (count <= 0) fail("raw writer stopped early");
        got += static_cast<size_t>(count);
    }
    double seconds = seconds_since(begin);
    finish(reader, false);
    return seconds;
}

// System calls of a whole call under strace -f -c: total, and the calls of
// the named ones.
struct Syscalls {
    long total = 0;
    long poll = 0, write = 0, read = 0;
};

Syscalls traced_call(int screens)
{
    std::string summary = node_dir + "/strace.txt";
    std::vector<std::string> argv = {options.strace, "-f", "-c", "-o", summary, "--", options.door};
    Call call = start(argv);
    size_t at = 0;
    if (screens > 0) screen_runs(call, screens, nullptr, &at);
    quit(call);
    Syscalls counts;
    std::ifstream in(summary);
    std::string row;
    while (std::getline(in, row)) {
        std::istringstream fields(row);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        if (words.size() < 5 || !isdigit(static_cast<unsigned char>(words[0][0]))) continue;
        const std::string& name = words.back();
        long calls = atol(words[3].c_str());
        if (name == "total") counts.total = calls;
        if (name == "poll" || name == "ppoll") counts.poll += calls;
        if (name == "write" || name == "writev" || name == "sendto" || name == "sendmsg") counts.write += calls;
        if (name == "read" || name == "recvfrom") counts.read += calls;
    }
    if (counts.total == 0) fail("no strace summary in " + summary);
    return counts;
}

void figure_screen()
{
    Call call = start(door_argv());
    // One run first for the bytes the floor writes; then door and floor
    // alternate, so that both see the same machine.
    size_t at = 0;
    std::string capture = screen_runs(call, 1, nullptr, &at);
    std::vector<double> times, raw_times, ratios;
    double door_cpu_ns = 0;
    for (int run = 0; run < options.screens; ++run) {
        double cpu_before = cpu_ns(call.pid);
        screen_runs(call, 1, &times, &at);
        door_cpu_ns += cpu_ns(call.pid) - cpu_before;
        raw_times.push_back(raw_write_seconds(capture));
        ratios.push_back(raw_times.back() / times.back());
    }
    long peak_kb = status_field(call.pid, "VmHWM");
    quit(call);
    double door = median(times), raw = median(raw_times);
    double mb = static_cast<double>(capture.size()) / 1e6;
    long lines = std::count(capture.begin(), capture.end(), '\n');
    printf("FIGURE screen_output %.1f MB/s | floor %.1f MB/s | ratio %.2f | target >= 0.80 | %zu bytes, %ld lines, "
           "%s; door %.0f us, of it %.0f us CPU (the menu's redraw after it included), floor %.0f us\n",
           mb / door, mb / raw, median(ratios), capture.size(), lines, spread(ratios).c_str(), door * 1e6,
           door_cpu_ns / options.screens / 1e3, raw * 1e6);

    if (!options.strace.empty()) {
        Syscalls with = traced_call(options.screens);
        Syscalls without = traced_call(0);
        double per_line = static_cast<double>(with.total - without.total) / options.screens / static_cast<double>(lines);
        printf("FIGURE screen_syscalls %.3f per line | floor %.4f per line | ratio - | target low | poll %.3f, "
               "write %.3f, read %.3f per line\n",
               per_line, 1.0 / static_cast<double>(lines),
               static_cast<double>(with.poll - without.poll) / options.screens / static_cast<double>(lines),
               static_cast<double>(with.write - without.write) / options.screens / static_cast<double>(lines),
               static_cast<double>(with.read - without.read) / options.screens / static_cast<double>(lines));
    }

    Call null_call = start(null_argv(options.null_door));
    wait_for(null_call, prompt);
    long null_kb = status_field(null_call.pid, "VmHWM");
    finish(null_call, true);
    printf("FIGURE peak_memory %ld kB | floor %ld kB | ratio %.2f | target <= 1.13 | VmHWM after %d screen captures\n",
           peak_kb, null_kb, static_cast<double>(peak_kb) / static_cast<double>(null_kb), options.screens);
}

void figure_idle()
{
    Call call = start(door_argv());
    size_t at = wait_for(call, prompt);
    // Let the menu's drawing settle before counting.
    struct pollfd settle = {call.line, POLLIN, 0};
    poll(&settle, 1, 200);
    double cpu_before = cpu_ns(call.pid);
    long wakes_before = status_field(call.pid, "voluntary_ctxt_switches");
    size_t sent_before = call.received.size();
    Clock::time_point begin = Clock::now();
    // Waits the whole time, reading anything the door sends meanwhile.
    for (;;) {
        int left = options.idle_seconds * 1000 - static_cast<int>(seconds_since(begin) * 1000);
        if (left <= 0) break;
        struct pollfd fd = {call.line, POLLIN, 0};
        if (poll(&fd, 1, left) > 0) {
            char buffer[4096];
            ssize_t count = read(call.line, buffer, sizeof buffer);
            if (count <= 0) fail("the door hung up while idle");
            call.received.append(buffer, static_cast<size_t>(count));
        }
    }
    double elapsed = seconds_since(begin);
    double cpu_ms = (cpu_ns(call.pid) - cpu_before) / 1e6;
    long wakes = status_field(call.pid, "voluntary_ctxt_switches") - wakes_before;
    size_t sent = call.received.size() - sent_before;
    (void)at;
    quit(call);
    printf("FIGURE idle_cpu %.3f ms/min | floor 0 ms/min | ratio - | target < 1 ms/min | %d s at the menu\n",
           cpu_ms * 60 / elapsed, options.idle_seconds);
    printf("FIGURE idle_wakeups %ld | floor 0 | ratio - | target 0 (no deadline due) | %zu bytes sent meanwhile\n",
           wakes, sent);
}

// The data directory the nodes share, with a TWSMF.DAT of taken records;
// one node directory per door with its DOOR32.SYS.
constexpr size_t message_record = 186;

std::string shared_dir() { return node_dir + "/shared/"; }
std::string node_path(int node) { return node_dir + "/node" + std::to_string(node); }

// A node directory for every call of a round (node_dirs of them): a BBS
// starts no door on a node before the node's last door has ended, and the
// doors of a round end only after it, in their pause before the exit.
void make_shared(int node_dirs)
{
    std::filesystem::create_directories(shared_dir());
    for (const auto& entry : std::filesystem::directory_iterator(options.universe))
        std::filesystem::copy_file(entry.path(), shared_dir() + entry.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    for (int node = 1; node <= node_dirs; ++node) {
        std::filesystem::create_directories(node_path(node));
        std::ofstream(node_path(node) + "/DOOR32.SYS", std::ios::binary)
            << "2\r\n5\r\n38400\r\nBench BBS\r\n1\r\nDemo Player\r\nDemo Player\r\n100\r\n120\r\n1\r\n"
            << node << "\r\n";
    }
}

// Puts TWSMF.DAT back to count records, every one for some player, so that
// each notice scans the whole file and adds its record at the end.
void reset_messages(int count)
{
    std::string records;
    records.reserve(static_cast<size_t>(count) * message_record);
    for (long index = 0; index < count; ++index) {
        std::string record(message_record, ' ');
        record[0] = 10;
        int player = 2 + static_cast<int>(index % 150);
        record[161] = static_cast<char>(player);
        record[162] = 0;
        records += record;
    }
    std::ofstream(shared_dir() + "TWSMF.DAT", std::ios::binary | std::ios::trunc) << records;
}

// Programs whose calls are over (doors still pause a second before their
// exit, whether or not the caller is still there), with the status each
// must end with; reaped by the process that started them, after its calls.
std::vector<std::pair<pid_t, int>> ended;

void reap_ended()
{
    for (auto [pid, expected] : ended) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (status != expected << 8) fail("a call's program ended with status " + std::to_string(status));
    }
    ended.clear();
}

void call_over(Call& call, int expected_status)
{
    close(call.line);
    ended.emplace_back(call.pid, expected_status);
}

// The screens of one call as the caller receives them, in bytes: the menu,
// the S capture up to its return prompt, the menu again, the farewell.
struct CallScreens {
    size_t menu, capture, menu_again, farewell;
};
const std::string farewell = "Returning to BBS.";

// One whole call's conversation: S at the menu, Enter at the return prompt,
// Q at the menu, up to "Returning to BBS."; the caller hangs up there. The
// door's pause before its exit is not counted, as for start to menu.
CallScreens converse(Call& call)
{
    size_t menu_end = wait_for(call, prompt);
    send(call, "S\r");
    size_t capture_end = wait_for(call, return_prompt, menu_end);
    send(call, "\r");
    size_t again_end = wait_for(call, prompt, capture_end);
    send(call, "Q\r");
    size_t farewell_end = wait_for(call, farewell, again_end);
    return {menu_end, capture_end - menu_end, again_end - capture_end, farewell_end - again_end};
}

enum class Caller { door, floor, floor_without_keys };

// One call on node by the door, by the floor that holds the same
// conversation (the same screens' sizes, the same keys), or by the floor
// that only reads, claims its record and writes the capture's bytes.
void one_call(Caller caller, int node, const CallScreens& screens)
{
    if (caller == Caller::door) {
        Call call = start({options.door, "-tw", shared_dir()}, node_path(node));
        converse(call);
        call_over(call, 50);
        return;
    }
    std::vector<std::string> argv = {options.floor, std::to_string(line_fd), shared_dir()};
    if (caller == Caller::floor) {
        for (size_t bytes : {screens.menu, screens.capture, screens.menu_again, screens.farewell})
            argv.push_back(std::to_string(bytes));
        Call call = start(argv, node_path(node));
        converse(call);
        call_over(call, 0);
        return;
    }
    argv.push_back(std::to_string(screens.capture));
    Call call = start(argv, node_path(node));
    size_t got = 0;
    char buffer[65536];
    for (ssize_t count; (count = read(call.line, buffer, sizeof buffer)) > 0;) got += static_cast<size_t>(count);
    if (finish(call, false) != 0 || got != screens.capture) fail("capture_floor failed");
}

// nodes at once, each a process of its own (as a BBS's node) that makes
// its calls one after the other; calls per second over all of them, from
// the moment all are told to go until the last call is over.
double calls_per_second(int nodes, int calls_each, Caller caller, const CallScreens& screens, int messages)
{
    reset_messages(messages);
    int go[2], done[2];
    if (pipe2(go, O_CLOEXEC) != 0 || pipe2(done, O_CLOEXEC) != 0) fail(std::string("pipe: ") + strerror(errno));
    std::vector<pid_t> node_processes;
    fflush(stdout);  // the node processes end with _exit, and copy nothing out
    for (int line = 0; line < nodes; ++line) {
        pid_t pid = fork();
        if (pid < 0) fail(std::string("fork: ") + strerror(errno));
        if (pid == 0) {
            close(go[1]);
            close(done[0]);
            char byte;
            if (read(go[0], &byte, 1) != 0) _exit(1);  // all start when the pipe closes
            for (int call = 0; call < calls_each; ++call) one_call(caller, line * calls_each + call + 1, screens);
            byte = 1;
            if (write(done[1], &byte, 1) != 1) _exit(1);
            reap_ended();
            _exit(0);
        }
        node_processes.push_back(pid);
    }
    close(go[0]);
    close(done[1]);
    Clock::time_point begin = Clock::now();
    close(go[1]);
    for (int finished = 0; finished < nodes;) {
        char bytes[64];
        ssize_t count = read(done[0], bytes, sizeof bytes);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) fail("a node's process ended before its calls were over");
        finished += static_cast<int>(count);
    }
    double seconds = seconds_since(begin);
    close(done[0]);
    for (pid_t pid : node_processes) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (status != 0) fail("a node's process failed");
    }
    return nodes * calls_each / seconds;
}

// About 240 calls a round whatever N: TWSMF.DAT grows by at most that many
// records from its 5,000.
int calls_each_of(int nodes) { return std::max(4, 240 / nodes); }

void figure_nodes()
{
    int node_dirs = 0;
    for (int nodes : options.nodes) node_dirs = std::max(node_dirs, nodes * calls_each_of(nodes));
    make_shared(node_dirs);
    reset_messages(options.messages.front());
    // The screens of one door's call, for the floor to write.
    Call call = start({options.door, "-tw", shared_dir()}, node_path(1));
    CallScreens screens = converse(call);
    call_over(call, 50);
    reap_ended();
    printf("nodes: a call's screens are %zu, %zu, %zu and %zu bytes on the line\n", screens.menu, screens.capture,
           screens.menu_again, screens.farewell);
    for (int messages : options.messages)
        for (int nodes : options.nodes) {
            int calls_each = calls_each_of(nodes);
            std::vector<double> doors, floors, keyless, ratios;
            for (int round = 0; round < options.rounds; ++round) {
                doors.push_back(calls_per_second(nodes, calls_each, Caller::door, screens, messages));
                floors.push_back(calls_per_second(nodes, calls_each, Caller::floor, screens, messages));
                keyless.push_back(calls_per_second(nodes, calls_each, Caller::floor_without_keys, screens, messages));
                ratios.push_back(doors.back() / floors.back());
            }
            printf("FIGURE nodes_%d_of_%d %.0f calls/s | floor %.0f calls/s | ratio %.2f | target >= 0.80 | %d at "
                   "once, TWSMF.DAT of %d records, %d calls each a round, %s; against the floor without the caller's "
                   "keys (%.0f calls/s): %.2f\n",
                   nodes, messages, median(doors), median(floors), median(ratios), nodes, messages, calls_each,
                   spread(ratios).c_str(), median(keyless), median(doors) / median(keyless));
            fflush(stdout);
        }
}

}  // namespace

int main(int argc, char** argv)
{
    for (int index = 1; index + 1 < argc; index += 2) {
        std::string name = argv[index], value = argv[index + 1];
        if (name == "--door") options.door = value;
        else if (name == "--null") options.null_door = value;
        else if (name == "--null-static") options.null_static = value;
        else if (name == "--rounds") options.rounds = std::max(1, atoi(value.c_str()));
        else if (name == "--messages") {
            options.messages.clear();
            std::istringstream list(value);
            for (std::string item; std::getline(list, item, ',');)
                if (atoi(item.c_str()) > 0) options.messages.push_back(atoi(item.c_str()));
            if (options.messages.empty()) fail("no message count in --messages");
        }
        else if (name == "--universe") options.universe = value;
        else if (name == "--strace") options.strace = value;
        else if (name == "--idle") options.idle_seconds = atoi(value.c_str());
        else if (name == "--starts") options.starts = std::max(1, atoi(value.c_str()));
        else if (name == "--screens") options.screens = std::max(1, atoi(value.c_str()));
        else if (name == "--floor") options.floor = value;
        else if (name == "--nodes") {
            std::istringstream list(value);
            for (std::string item; std::getline(list, item, ',');)
                if (atoi(item.c_str()) > 0) options.nodes.push_back(atoi(item.c_str()));
            // The machine's CPUs may be one of the counts already listed.
            std::sort(options.nodes.begin(), options.nodes.end());
            options.nodes.erase(std::unique(options.nodes.begin(), options.nodes.end()), options.nodes.end());
        }
        else fail("unknown option " + name);
    }
    if (options.door.empty() || options.null_door.empty() || options.null_static.empty() || options.universe.empty())
        fail("usage: door_bench --door PATH --null PATH --null-static PATH --universe DIR [--idle SECONDS] "
             "[--starts N] [--screens N] [--strace PATH] [--floor PATH --nodes N,... [--messages N,...] "
             "[--rounds N]]");
    // The programs start in the node directory.
    for (std::string* path : {&options.door, &options.null_door, &options.null_static, &options.strace, &options.floor})
        if (!path->empty()) *path = std::filesystem::absolute(*path).string();
    signal(SIGPIPE, SIG_IGN);
    make_node();
    if (!options.floor.empty() && !options.nodes.empty()) figure_nodes();
    figure_start();
    figure_screen();
    if (options.idle_seconds > 0) figure_idle();
    std::filesystem::remove_all(node_dir);
    return 0;
}
