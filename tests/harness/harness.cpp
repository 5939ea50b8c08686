// The whole-program test harness: process start-up with a BBS's line, the
// poll-driven reader and the CP437 screen. See harness.h.
#include "harness/harness.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

// Runs a program on a line like the one a BBS hands it and lets a test play the caller, with
// helpers for files, log text and processes around that. NodeDir owns a temporary directory and
// deletes it at the end. Door::start builds the line, forks and keeps the near ends; nothing reads
// them in the background, so output arrives only while a wait, a pump or wait_exit polls. Each
// read goes to a byte buffer and, for the caller's line and the console, through Screen, which
// turns CP437 into UTF-8 for libvterm. A test starts the program, alternates sends and waits, then
// calls wait_exit; the destructor kills what is still running.
extern char** environ;

std::string door_path() { return std::string(VELDRO_BINARY_DIR) + "/veldro"; }
std::string tool_path(const std::string& name) { return std::string(VELDRO_BINARY_DIR) + "/" + name; }
std::string kit_driver_path() { return tool_path("kit_driver"); }
std::string fixture_path(const std::string& relative) { return std::string(VELDRO_FIXTURES_DIR) + "/" + relative; }

// Tries the Debian multiarch directories before the plain ones and takes the first readable
// library. An empty result means none was found, and no test failure is recorded for that.
std::string faketime_library()
{
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/faketime/libfaketime.so.1", "/usr/local/lib/faketime/libfaketime.so.1"})
        if (access(path, R_OK) == 0) return path;
    return "";
}

// Records no test failure itself, so each caller decides what an unreadable file means: read_file
// fails the test, NodeDir::read ignores it and processes_in skips the process.
static bool read_whole(const std::string& path, std::string* bytes)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    char chunk[4096];
    size_t count;
    bytes->clear();
    while ((count = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, count);
    // A zero count from fread means end of file or an error; only ferror tells them apart, and it
    // has to be asked before the file is closed.
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

std::string read_file(const std::string& path)
{
    std::string bytes;
    if (!read_whole(path, &bytes)) ADD_FAILURE() << "cannot read " << path << ": " << strerror(errno);
    return bytes;
}

// The search moves on by one character, not by the length of part, so overlapping matches count
// too: "aa" is found twice in "aaa".
size_t count_of(std::string_view text, std::string_view part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The monotonic clock does not jump when the system time is set, so deadlines worked out from it
// hold.
double monotonic_seconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Gives the text of the log's last line without its time stamp. A log that does not fit the
// pattern yields a remark in parentheses followed by the text, so a failed comparison in a test
// shows what was there.
std::string last_log_event(std::string_view log)
{
    if (log.size() < 2 || log.substr(log.size() - 2) != "\r\n")
        return "(the log does not end with a whole line) " + std::string(log);
    size_t end = log.size() - 2;
    // Searching back from before the closing CR LF finds the end of the line above. A log of one
    // line has none, and its event starts at 0.
    size_t start = log.rfind("\r\n", end - 1);
    start = start == std::string_view::npos ? 0 : start + 2;
    const size_t stamp = 12; // "> 12:34:56  "
    // The stamp is ">", a space, eight characters of time and two spaces, 12 in all, so ">
    // 12:34:56  Demo Player entering door" gives "Demo Player entering door".
    if (end - start < stamp || log[start] != '>') return "(no event line) " + std::string(log.substr(start, end - start));
    return std::string(log.substr(start + stamp, end - start - stamp));
}

std::string with_line(std::string_view text, int line_number, std::string_view value)
{
    size_t start = 0;
    for (int line = 1; line < line_number && start != std::string_view::npos; ++line) {
        start = text.find('\n', start);
        if (start != std::string_view::npos) ++start;
    }
    // A text that ends in a newline puts start at its size after the last line; that counts as no
    // line, not as an empty one.
    if (start == std::string_view::npos || start >= text.size()) {
        ADD_FAILURE() << "with_line: the text has no line " << line_number;
        return std::string(text);
    }
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // The CR belongs to the line ending and must survive the replacement. Checking end > start
    // keeps the look back inside this line when it is empty.
    if (end > start && text[end - 1] == '\r') --end;
    return std::string(text.substr(0, start)) + std::string(value) + std::string(text.substr(end));
}

// Lists the processes whose working directory is the given one, as "pid: command line", leaving
// out the test itself. A directory that cannot be resolved gives an empty list.
std::vector<std::string> processes_in(const std::string& directory)
{
    std::vector<std::string> found;
    // The cwd links in /proc hold resolved paths, so the wanted path must be resolved as well or a
    // symbolic link in it would prevent every match.
    char* real = realpath(directory.c_str(), nullptr);
    if (!real) return found;
    std::string wanted = real;
    free(real);
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (struct dirent* entry = readdir(proc)) {
        // Only entries that start with a digit are processes; /proc also holds names such as
        // "meminfo".
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || atoi(entry->d_name) == getpid()) continue;
        std::string base = "/proc/" + std::string(entry->d_name);
        char cwd[4096];
        // readlink adds no terminating zero, so the string is built from the returned length. A
        // process that has ended or may not be inspected gives an error here and is skipped.
        ssize_t length = readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
        if (length <= 0 || std::string(cwd, static_cast<size_t>(length)) != wanted) continue;
        std::string command;
        if (!read_whole(base + "/cmdline", &command)) continue;  // it has ended meanwhile
        // The kernel separates the arguments in cmdline with zero bytes; spaces make them one
        // readable line.
        for (char& c : command)
            if (c == '\0') c = ' ';
        found.push_back(std::string(entry->d_name) + ": " + command);
    }
    closedir(proc);
    return found;
}

// Turns each run of white space into one space and puts a space at both ends, so a search for "
// word " matches whole words even at the start or end. "a\r\n  b" becomes " a b ". The leading
// space also means words.back() has a character to look at from the start.
std::string spaced_words(std::string_view text)
{
    std::string words = " ";
    for (char c : text) {
        if (!isspace(static_cast<unsigned char>(c)))
            words += c;
        else if (words.back() != ' ')
            words += ' ';
    }
    if (words.back() != ' ') words += ' ';
    return words;
}

// ---------------------------------------------------------------- NodeDir

NodeDir::NodeDir()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/veldro-node-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) {
        // The path stays empty after a failure, which is how the destructor knows there is nothing
        // to delete.
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << strerror(errno);
        return;
    }
    path = name.data();
}

// Callback for nftw: remove() deletes files as well as empty directories.
static int remove_entry(const char* name, const struct stat*, int, struct FTW*) { return remove(name); }

NodeDir::~NodeDir()
{
    // FTW_DEPTH visits a directory's contents before the directory, which has to be empty to be
    // removed. FTW_PHYS does not follow symbolic links, so a link is deleted and its target left
    // alone.
    if (!path.empty()) nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string NodeDir::file(const std::string& name) const { return path + "/" + name; }

// Replaces a file that is already there. The directory part of name must exist; make_dir creates
// it.
bool NodeDir::write(const std::string& name, std::string_view bytes) const
{
    FILE* out = fopen(file(name).c_str(), "wb");
    if (!out) {
        ADD_FAILURE() << "cannot create " << file(name) << ": " << strerror(errno);
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts as much as that of
    // fwrite.
    if (fclose(out) != 0) ok = false;
    if (!ok) ADD_FAILURE() << "cannot write " << file(name) << ": " << strerror(errno);
    return ok;
}

bool NodeDir::copy_fixture(const std::string& relative, const std::string& name) const
{
    std::string bytes;
    if (!read_whole(fixture_path(relative), &bytes)) {
        ADD_FAILURE() << "cannot read fixture " << fixture_path(relative) << ": " << strerror(errno);
        return false;
    }
    std::string target = name;
    // With an empty name the copy keeps the fixture's own: "dropfiles/mystic-DOOR.SYS" becomes
    // "mystic-DOOR.SYS". Without a slash, npos + 1 wraps to 0 and the whole string is used.
    if (target.empty()) target = relative.substr(relative.find_last_of('/') + 1);
    return write(target, bytes);
}

// A missing file reads as empty and fails no test, so a test can expect zero bytes of a file that
// may never have been made. Use exists() to tell missing from empty.
std::string NodeDir::read(const std::string& name) const
{
    std::string bytes;
    read_whole(file(name), &bytes);
    return bytes;
}

bool NodeDir::exists(const std::string& name) const { return access(file(name).c_str(), F_OK) == 0; }

// Creates one level only, so parents come first, and a directory that already exists counts as a
// failure.
bool NodeDir::make_dir(const std::string& name) const
{
    if (mkdir(file(name).c_str(), 0755) == 0) return true;
    ADD_FAILURE() << "mkdir " << file(name) << ": " << strerror(errno);
    return false;
}

// ---------------------------------------------------------------- Screen

// CP437 0x80-0xFF as Unicode code points.
static const uint16_t cp437_high[128] = {
    0xc7,   0xfc,   0xe9,   0xe2,   0xe4,   0xe0,   0xe5,   0xe7,   0xea,   0xeb,   0xe8,   0xef,   0xee,
    0xec,   0xc4,   0xc5,   0xc9,   0xe6,   0xc6,   0xf4,   0xf6,   0xf2,   0xfb,   0xf9,   0xff,   0xd6,
    0xdc,   0xa2,   0xa3,   0xa5,   0x20a7, 0x192,  0xe1,   0xed,   0xf3,   0xfa,   0xf1,   0xd1,   0xaa,
    0xba,   0xbf,   0x2310, 0xac,   0xbd,   0xbc,   0xa1,   0xab,   0xbb,   0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510, 0x2514,
    0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256c, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c,
    0x2588, 0x2584, 0x258c, 0x2590, 0x2580, 0x3b1,  0xdf,   0x393,  0x3c0,  0x3a3,  0x3c3,  0xb5,   0x3c4,
    0x3a6,  0x398,  0x3a9,  0x3b4,  0x221e, 0x3c6,  0x3b5,  0x2229, 0x2261, 0xb1,   0x2265, 0x2264, 0x2320,
    0x2321, 0xf7,   0x2248, 0xb0,   0x2219, 0xb7,   0x221a, 0x207f, 0xb2,   0x25a0, 0xa0,
};

// Each byte after the first carries six bits of the code. U+2502, a vertical line, takes the
// three-byte branch: 0xe2, then 0x94, then 0x82.
static void append_utf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// Bytes from 0x80 up are looked up in the table: 0xb3 is entry 51, U+2502. Each byte is translated
// without regard to its neighbours, so output may be cut into chunks anywhere.
std::string Screen::cp437_to_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char byte : bytes) {
        if (byte >= 0x80)
            append_utf8(out, cp437_high[byte - 0x80]);
        else if (byte == 0x7f)
            append_utf8(out, 0x2302); // a glyph on a PC, not a control
        else
            out += static_cast<char>(byte); // controls stay controls (ESC, CR, LF, BS, BEL)
    }
    return out;
}

Screen::Screen(int rows, int columns) : rows_(rows), columns_(columns)
{
    vt_ = vterm_new(rows, columns);
    // feed() hands over UTF-8, so the terminal has to decode it.
    vterm_set_utf8(vt_, 1);
    VTermState* state = vterm_obtain_state(vt_);
    // Bold text in one of the eight basic colours takes the bright colour, as on a PC.
    // foreground() therefore has to add brightness only for the default colour.
    vterm_state_set_bold_highbright(state, 1);
    VTermScreen* screen = vterm_obtain_screen(vt_);
    // The alternate screen (1049) as an xterm has it: a console saves its
    // screen there while a child program runs.
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
}

Screen::~Screen() { vterm_free(vt_); }

// row() and text() loop over rows_ and columns_, so these must change together with the terminal's
// own size.
void Screen::resize(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
}

void Screen::feed(std::string_view cp437_bytes)
{
    std::string utf8 = cp437_to_utf8(cp437_bytes);
    vterm_input_write(vt_, utf8.data(), utf8.size());
    // Answers to queries are the terminal's; nobody reads them here.
    char discard[256];
    while (vterm_output_read(vt_, discard, sizeof discard) > 0) {}
}

// Returns one row, counted from 0, as UTF-8 without the spaces at its end.
std::string Screen::row(int row) const
{
    std::string out;
    VTermScreen* screen = vterm_obtain_screen(vt_);
    for (int column = 0; column < columns_; ++column) {
        VTermScreenCell cell;
        VTermPos pos = {row, column};
        if (!vterm_screen_get_cell(screen, pos, &cell)) break;
        if (cell.width == 0) continue;
        // A cell nothing was written to has no character; it becomes a space so that the text
        // after it keeps its column.
        if (cell.chars[0] == 0)
            out += ' ';
        else
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) append_utf8(out, cell.chars[i]);
        // A wide character fills two cells, and the second holds no text of its own.
        if (cell.width > 1) column += cell.width - 1;
    }
    size_t end = out.find_last_not_of(' ');
    out.erase(end == std::string::npos ? 0 : end + 1);
    return out;
}

// Joins the rows with newlines and drops the blank ones at the bottom, while blank rows between
// text stay.
std::string Screen::text() const
{
    std::string out;
    // The length of out after the last row that had text. Rows "a", "", "b", "" build "a\n\nb\n"
    // with keep at 4, so the result is "a\n\nb".
    size_t keep = 0;
    for (int r = 0; r < rows_; ++r) {
        if (r > 0) out += '\n';
        out += row(r);
        if (!row(r).empty()) keep = out.size();
    }
    out.erase(keep);
    return out;
}

// Gives the PC's colour number, 0 to 15, with the caller saying what the terminal's default stands
// for.
static int pc_colour(const VTermColor& colour, int default_colour)
{
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return default_colour;
    // ANSI numbers red before blue, the PC the other way round.
    static const int pc_from_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // Bit 8 is the brightness and carries over; the low three bits are reordered. ANSI 9, bright
    // red, becomes 8 | 4 = 12.
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16)
        return (colour.indexed.idx & 8) | pc_from_ansi[colour.indexed.idx & 7];
    return -1; // 256-colour or RGB: no PC colour
}

// Returns 0 to 15, or -1 for a position off the screen or a colour the PC does not have.
int Screen::foreground(int row, int column) const
{
    VTermScreen* screen = vterm_obtain_screen(vt_);
    VTermScreenCell cell;
    if (!vterm_screen_get_cell(screen, VTermPos{row, column}, &cell)) return -1;
    int colour = pc_colour(cell.fg, 7);
    // The terminal brightens indexed colours itself, so only bold text in the default colour is
    // raised here, from 7 to 15.
    if (cell.attrs.bold && colour >= 0 && colour < 8 && VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) colour += 8;
    return colour;
}

int Screen::background(int row, int column) const
{
    VTermScreen* screen = vterm_obtain_screen(vt_);
    VTermScreenCell cell;
    if (!vterm_screen_get_cell(screen, VTermPos{row, column}, &cell)) return -1;
    return pc_colour(cell.bg, 0);
}

// Counted from 0, like the rows and columns that the other methods take.
int Screen::cursor_row() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row;
}

int Screen::cursor_column() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col;
}

// ---------------------------------------------------------------- Door

Door::Door() = default;

// Ends a program that a failed test left running, and reaps it so that no zombie remains. The run
// directory goes last, when its user is dead.
Door::~Door()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped();
    }
    close_all();
    if (!run_dir_.empty()) nftw(run_dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Marking each descriptor -1 makes a second call harmless and keeps a reused number from being
// closed. pidfd_ is missing from the list because reaped() closes it.
void Door::close_all()
{
    for (int* fd : {&line_fd_, &line_in_fd_, &stdout_fd_, &stderr_fd_, &console_fd_, &console_slave_fd_, &kept_line_end_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

static long long now_ms() { return static_cast<long long>(monotonic_seconds() * 1000); }

// Connected 127.0.0.1 TCP sockets on a port the kernel picks.
static bool tcp_pair(int* client, int* server, std::string* error)
{
    // The listener serves one connection. On failure, ends already opened stay in *client and
    // *server, and start() closes them.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        *error = std::string("socket: ") + strerror(errno);
        return false;
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address starts with port 0, which asks the kernel for a free one; getsockname then reads
    // the chosen port back for connect.
    bool ok = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (ok) {
        *client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The kernel completes the connection from the listen queue, so one thread can connect
        // first and accept afterwards.
        ok = *client >= 0 && connect(*client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (ok) {
            *server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            ok = *server >= 0;
        }
    }
    // The message is made before the listener is closed, since close may change errno.
    if (!ok) *error = std::string("tcp loopback: ") + strerror(errno);
    close(listener);
    return ok;
}

// Opens a pseudo-terminal of rows x columns, both ends close-on-exec; name,
// when given, receives the slave's path.
static bool open_terminal(int rows, int columns, int* master, int* slave, char* name, std::string* error)
{
    struct winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(master, slave, name, nullptr, &size) != 0) {
        *error = std::string("openpty: ") + strerror(errno);
        return false;
    }
    // openpty leaves both ends inheritable, so the flag is set afterwards.
    fcntl(*master, F_SETFD, FD_CLOEXEC);
    fcntl(*slave, F_SETFD, FD_CLOEXEC);
    return true;
}

bool Door::start(const std::string& program, const NodeDir& node, const LaunchOptions& options)
{
    return start(program, node.path, options);
}

// Starts program in directory and returns once it is running. Any failure to set up is recorded as
// a test failure and returns false. A Door can be used again after its program has ended; the
// earlier run's output is dropped. A program that cannot be executed shows up only later, as exit
// status 127 with a message on standard error.
bool Door::start(const std::string& program, const std::string& directory, const LaunchOptions& options)
{
    if (pid_ > 0) {
        ADD_FAILURE() << "Door::start: a program is already running";
        return false;
    }
    close_all();
    received_.clear();
    stdout_.clear();
    stderr_.clear();
    console_received_.clear();
    exit_status_ = -1;
    screen_.resize(options.rows, options.columns);

    // Descriptors the child ends up with: child_in/out/err on 0/1/2 and
    // child_line at options.line_fd (sockets only).
    int child_in = -1, child_out = -1, child_err = -1, child_line = -1;
    std::string error;
    int pipe_fds[2];
    auto make_pipe = [&](int* read_end, int* write_end) {
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
            error = std::string("pipe: ") + strerror(errno);
            return false;
        }
        *read_end = pipe_fds[0];
        *write_end = pipe_fds[1];
        return true;
    };
    bool ok = true;
    switch (options.line) {
    case LaunchLine::socket_pair: {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            error = std::string("socketpair: ") + strerror(errno);
            ok = false;
            break;
        }
        line_fd_ = pair[0];
        child_line = pair[1];
        // The limit goes on the program's end because its writes are what should block when the
        // test does not read.
        if (options.line_send_buffer > 0 &&
            setsockopt(child_line, SOL_SOCKET, SO_SNDBUF, &options.line_send_buffer, sizeof options.line_send_buffer) != 0) {
            error = std::string("setsockopt(SO_SNDBUF): ") + strerror(errno);
            ok = false;
        }
        break;
    }
    case LaunchLine::tcp:
        ok = tcp_pair(&line_fd_, &child_line, &error);
        break;
    case LaunchLine::pty: {
        int master, slave;
        if (!open_terminal(options.rows, options.columns, &master, &slave, nullptr, &error)) {
            ok = false;
            break;
        }
        // The slave serves as the program's standard input and output. Standard error gets a pipe
        // of its own further down unless the test wants it on the line.
        line_fd_ = master;
        child_in = slave;
        child_out = slave;
        if (options.stderr_on_line) child_err = slave;
        break;
    }
    case LaunchLine::pipes:
        // Two one-way pipes: line_in_fd_ carries the caller's keys to the program and line_fd_
        // brings its output back.
        ok = make_pipe(&child_in, &line_in_fd_) && make_pipe(&line_fd_, &child_out);
        break;
    case LaunchLine::given:
        // Works on a duplicate, so the test keeps its own descriptor. line_fd_ stays closed here,
        // so this Door neither reads that line nor sends on it.
        child_line = fcntl(options.given_fd, F_DUPFD_CLOEXEC, 0);
        if (child_line < 0) {
            error = std::string("dup of the given line: ") + strerror(errno);
            ok = false;
        }
        break;
    case LaunchLine::tty_handle: {
        int master, slave;
        if (!open_terminal(options.rows, options.columns, &master, &slave, nullptr, &error)) {
            ok = false;
            break;
        }
        line_fd_ = master;
        child_line = slave;
        break;
    }
    }
    // The second terminal: the sysop's console, or the BBS's own terminal on
    // the program's standard input, output and error.
    bool line_on_descriptor = options.line != LaunchLine::pty && options.line != LaunchLine::pipes;
    std::string console_name;
    if (ok && (options.sysop_console || (options.bbs_terminal && line_on_descriptor))) {
        console_screen_.resize(options.console_rows, 80);
        char name[128];
        ok = open_terminal(options.console_rows, 80, &console_fd_, &console_slave_fd_, name, &error);
        // Only a sysop's console is announced by name, through VELDRO_CONSOLE below. The BBS's own
        // terminal reaches the program just as its standard descriptors.
        if (ok && options.sysop_console) console_name = name;
    }
    if (ok && options.bbs_terminal && line_on_descriptor) {
        // A duplicate, because the parent closes child_in after the fork while console_slave_fd_
        // stays open until the program has been reaped.
        child_in = fcntl(console_slave_fd_, F_DUPFD_CLOEXEC, 0);
        child_out = child_err = child_in;
        if (child_in < 0) {
            error = std::string("dup: ") + strerror(errno);
            ok = false;
        }
    } else if (ok && line_on_descriptor) {
        ok = make_pipe(&stdout_fd_, &child_out);
        if (ok) {
            // The line is elsewhere, so standard input is empty and a read from it ends at once.
            child_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (child_in < 0) {
                error = std::string("/dev/null: ") + strerror(errno);
                ok = false;
            }
        }
    }
    if (ok && child_err < 0) ok = make_pipe(&stderr_fd_, &child_err);
    // Everything the child needs is built before fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> env_strings;
    // A test that names its own VELDRO_RUN_DIR keeps it; otherwise the program gets a private one.
    // It is made once per Door and kept, so a second start finds what the first left there.
    bool own_run_dir = true;
    for (const std::string& extra : options.env)
        if (extra.rfind("VELDRO_RUN_DIR=", 0) == 0) own_run_dir = false;
    if (own_run_dir && run_dir_.empty()) {
        char name[] = "/tmp/veldro-run-XXXXXX";
        if (mkdtemp(name)) run_dir_ = name;
    }
    if (own_run_dir) env_strings.push_back("VELDRO_RUN_DIR=" + run_dir_);
    for (char** entry = environ; *entry; ++entry) {
        std::string item = *entry;
        std::string name = item.substr(0, item.find('='));
        // An inherited VELDRO_CONSOLE is dropped, so a value set where the tests run cannot reach
        // the program. Names given in options.env are dropped too, which leaves one entry per
        // name.
        bool replaced = name == "VELDRO_CONSOLE" || (own_run_dir && name == "VELDRO_RUN_DIR");
        for (const std::string& extra : options.env)
            if (extra.substr(0, extra.find('=')) == name) replaced = true;
        if (!replaced) env_strings.push_back(item);
    }
    for (const std::string& extra : options.env) env_strings.push_back(extra);
    if (!console_name.empty()) env_strings.push_back("VELDRO_CONSOLE=" + console_name);
    std::vector<char*> envp;
    // The pointers lead into env_strings, which must not grow after this or they could dangle. The
    // same goes for arg_strings and argv below.
    for (std::string& item : env_strings) envp.push_back(item.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings = {program};
    arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& item : arg_strings) argv.push_back(item.data());
    argv.push_back(nullptr);

    // Close-on-exec: the child has only what it is given.
    if (ok && options.keep_line_end) {
        // With a copy of the program's end held here, the line does not come to its end when the
        // program exits.
        kept_line_end_ = fcntl(child_line >= 0 ? child_line : child_out, F_DUPFD_CLOEXEC, 0);
        if (kept_line_end_ < 0) {
            error = std::string("dup: ") + strerror(errno);
            ok = false;
        }
    }
    if (ok) {
        pid_ = fork();
        if (pid_ < 0) {
            error = std::string("fork: ") + strerror(errno);
            ok = false;
        }
    }
    if (ok && pid_ == 0) {
        // Blocked signals stay blocked across exec, so the mask is cleared for the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Every signal at its default, as a BBS starts a door, whatever the
        // test was started with (a background job ignores SIGINT and SIGQUIT).
        for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
        // A new session has no controlling terminal, which the next step needs in order to take
        // one.
        setsid();
        // As controlling terminal, the pty sends SIGHUP when its master is closed, just as a real
        // terminal does on hang-up.
        if (options.line == LaunchLine::pty || (options.bbs_terminal && child_line >= 0)) ioctl(child_in, TIOCSCTTY, 0);
        // Move the line out of the way of 0-2 first, then set up 0-2.
        int target_line = options.line_fd;
        if (child_line >= 0) {
            // dup2 onto the same number does nothing and would leave close-on-exec set, so the
            // flag is cleared by hand.
            if (child_line == target_line)
                fcntl(child_line, F_SETFD, 0);
            else if (dup2(child_line, target_line) < 0)
                _exit(126);
        }
        // dup2 clears close-on-exec on the new descriptors, so these three survive the exec. _exit
        // is used throughout the child so that the test's exit handlers and buffered output do not
        // run twice.
        if (dup2(child_in, 0) < 0 || dup2(child_out, 1) < 0 || dup2(child_err, 2) < 0) _exit(126);
        // Nothing else stays open: a leaked descriptor would hide a hang-up.
        if (child_line >= 0) {
            // With the line on 5, this closes 3 and 4 and the next call everything from 6 up. With
            // the line on 3 there is no gap to close.
            if (target_line > 3) close_range(3, target_line - 1, 0);
            close_range(target_line + 1, ~0U, 0);
        } else {
            close_range(3, ~0U, 0);
        }
        // Changing directory before execve means that a relative program path such as
        // "./veldro-start" is looked up in directory. execve does not search PATH.
        if (chdir(directory.c_str()) != 0) {
            dprintf(2, "harness: chdir %s: %s\n", directory.c_str(), strerror(errno));
            _exit(127);
        }
        execve(program.c_str(), argv.data(), envp.data());
        dprintf(2, "harness: exec %s: %s\n", program.c_str(), strerror(errno));
        _exit(127);
    }
    // Close the child's ends once each (the pty slave may be on several).
    std::vector<int> closed;
    // The parent must let go of the program's ends, or it would never see end of file on its own.
    for (int fd : {child_in, child_out, child_err, child_line})
        if (fd >= 0 && std::find(closed.begin(), closed.end(), fd) == closed.end()) {
            close(fd);
            closed.push_back(fd);
        }
    if (ok) {
        // A pidfd becomes readable when the process ends, so one poll can wait for output and for
        // the exit together.
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd_ < 0) {
            error = std::string("pidfd_open: ") + strerror(errno);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            ok = false;
        }
    }
    if (!ok) {
        pid_ = -1;
        close_all();
        ADD_FAILURE() << "cannot start " << program << ": " << error;
        return false;
    }
    return true;
}

// Sends all of the bytes, in several writes if need be. With pipes the keys go to a descriptor of
// their own; on the other lines one descriptor serves both ways.
void Door::send(std::string_view bytes)
{
    int fd = line_in_fd_ >= 0 ? line_in_fd_ : line_fd_;
    if (fd < 0) {
        ADD_FAILURE() << "send: the line is closed";
        return;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns writing to a closed socket into an error instead of a SIGPIPE that
        // would end the test. Pipes and terminals are not sockets and go through write below.
        ssize_t count = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (count < 0 && errno == ENOTSOCK) count = write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ADD_FAILURE() << "send: " << strerror(errno) << "\n" << describe();
            return;
        }
        done += static_cast<size_t>(count);
    }
}

// Reads what is waiting on fd; at end of file (or a pty's EIO) closes it.
bool Door::read_into(int& fd, std::string& into, Screen* screen)
{
    char chunk[4096];
    ssize_t count = read(fd, chunk, sizeof chunk);
    // An interrupted or empty read is not the end of the stream, so the descriptor stays open.
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (count <= 0) {
        // End of file, or EIO from a pty master whose slave is gone.
        close(fd);
        // fd refers to the Door's own member, so later polls leave this stream out.
        fd = -1;
        return false;
    }
    into.append(chunk, static_cast<size_t>(count));
    if (screen) screen->feed(std::string_view(chunk, static_cast<size_t>(count)));
    return true;
}

// Waits once and reads at most one chunk from each ready stream. Returns false on a timeout, an
// error or when nothing is left to watch. With read_line false the caller's output stays unread,
// which holds a program in the middle of its output.
bool Door::poll_once(int timeout_ms, bool watch_exit, bool read_line)
{
    struct pollfd fds[5];
    int* owners[4];
    std::string* targets[4];
    Screen* screens[4];
    int count = 0;
    auto add = [&](int& fd, std::string& target, Screen* screen) {
        if (fd < 0) return;
        fds[count] = {fd, POLLIN, 0};
        owners[count] = &fd;
        targets[count] = &target;
        screens[count] = screen;
        ++count;
    };
    if (read_line) add(line_fd_, received_, &screen_);
    add(stdout_fd_, stdout_, nullptr);
    add(stderr_fd_, stderr_, nullptr);
    add(console_fd_, console_received_, &console_screen_);
    int watched = count;
    // The pidfd comes after the streams and is not counted in count, so it wakes the poll but the
    // reading loop never touches it.
    if (watch_exit && pidfd_ >= 0) fds[watched++] = {pidfd_, POLLIN, 0};
    if (watched == 0) return false;
    // poll takes a negative timeout as "wait for ever", so it is raised to 0.
    int ready = poll(fds, static_cast<nfds_t>(watched), timeout_ms < 0 ? 0 : timeout_ms);
    if (ready <= 0) return false;
    // Any event counts, not just waiting data: a hang-up has to be read as well, so that read_into
    // sees the end and closes the stream.
    for (int i = 0; i < count; ++i)
        if (fds[i].revents) read_into(*owners[i], *targets[i], screens[i]);
    return true;
}

// Keeps reading for the given time and returns how many bytes the caller's output grew by. It
// returns early when no stream is open.
size_t Door::pump(int timeout_ms)
{
    size_t before = received_.size();
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        long long left = deadline - now_ms();
        if (left < 0 || !poll_once(static_cast<int>(left), false)) break;
    }
    return received_.size() - before;
}

// Returns the offset just after the match, ready to pass as the next from: "cd" in "abcdef" gives
// 4. No match gives npos.
size_t Door::find(std::string_view text, size_t from) const
{
    size_t at = received_.find(text, from);
    return at == std::string::npos ? at : at + text.size();
}

::testing::AssertionResult Door::wait_until(const std::function<bool()>& check, std::string_view what,
                                            std::string_view text, int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        // Checked before any waiting, so text that has already arrived succeeds at once.
        if (check()) return ::testing::AssertionSuccess();
        long long left = deadline - now_ms();
        if (left <= 0) break;
        if (!poll_once(static_cast<int>(left), false) && line_fd_ < 0 && stdout_fd_ < 0 && stderr_fd_ < 0)
            break; // everything is at its end: nothing more can come
    }
    return ::testing::AssertionFailure() << "no \"" << text << "\" in the " << what << " within " << timeout_ms
                                         << " ms\n" << describe();
}

::testing::AssertionResult Door::wait_for(std::string_view text, int timeout_ms, size_t from)
{
    // from skips output seen earlier. Note the received size before sending a key, or an old copy
    // of the same prompt would match.
    return wait_until([&] { return received_.find(text, from) != std::string::npos; }, "caller's output", text,
                      timeout_ms);
}

::testing::AssertionResult Door::wait_for_screen(std::string_view utf8_text, int timeout_ms)
{
    return wait_until([&] { return screen_.text().find(utf8_text) != std::string::npos; }, "screen", utf8_text,
                      timeout_ms);
}

::testing::AssertionResult Door::wait_for_line(std::string_view prefix, std::string* line, int timeout_ms,
                                              size_t from)
{
    // The prefix alone is not enough: the check holds out for the CR LF, since a line can arrive
    // in pieces. The line handed back includes the prefix but not the CR LF.
    auto complete = [&] {
        size_t start = received_.find(prefix, from);
        if (start == std::string::npos) return false;
        size_t end = received_.find("\r\n", start + prefix.size());
        if (end == std::string::npos) return false;
        *line = received_.substr(start, end - start);
        return true;
    };
    return wait_until(complete, "caller's output", std::string(prefix) + "...\\r\\n", timeout_ms);
}

::testing::AssertionResult Door::wait_for_console_screen(std::string_view utf8_text, int timeout_ms)
{
    return wait_until([&] { return console_screen_.text().find(utf8_text) != std::string::npos; },
                      "console's screen", utf8_text, timeout_ms);
}

void Door::send_console(std::string_view bytes)
{
    if (console_fd_ < 0 || write(console_fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        ADD_FAILURE() << "send_console: " << (console_fd_ < 0 ? "no console" : strerror(errno));
}

// Setting the size on the master makes the kernel send SIGWINCH to the terminal's foreground
// processes. The matching Screen follows, so that both agree on the layout.
void Door::resize_terminal(bool console, int rows, int columns)
{
    struct winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    int fd = console ? console_fd_ : line_fd_;
    if (fd < 0 || ioctl(fd, TIOCSWINSZ, &size) != 0) {
        ADD_FAILURE() << "resize_terminal: " << (fd < 0 ? "no terminal" : strerror(errno));
        return;
    }
    (console ? console_screen_ : screen_).resize(rows, columns);
}

::testing::AssertionResult Door::wait_for_stderr(std::string_view text, int timeout_ms)
{
    return wait_until([&] { return stderr_.find(text) != std::string::npos; }, "standard error", text,
                      timeout_ms);
}

// Hangs up as the caller. Standard error and the console stay open, so what the program says
// afterwards can still be read.
void Door::close_line()
{
    for (int* fd : {&line_fd_, &line_in_fd_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

// Closes only the sending half: the program reads end of file while its output still arrives. This
// works on sockets only.
void Door::stop_sending()
{
    if (line_fd_ < 0 || shutdown(line_fd_, SHUT_WR) != 0)
        ADD_FAILURE() << "stop_sending: " << (line_fd_ < 0 ? "the line is closed" : strerror(errno));
}

void Door::send_signal(int signal)
{
    // After the program has been reaped pid_ is -1, so a signal cannot hit another process that
    // was given the same number.
    if (pid_ > 0) kill(pid_, signal);
}

// Returns the exit status, 128 plus the signal's number if a signal ended the program, or -1 after
// a timeout, when the program is killed and the test fails. A later call returns the stored
// status.
int Door::wait_exit(int timeout_ms, bool read_line)
{
    if (pid_ <= 0) return exit_status_;
    long long deadline = now_ms() + timeout_ms;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        long long left = deadline - now_ms();
        if (left <= 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            reaped();
            // Takes in the last output so that the failure message shows it.
            pump(0);
            ADD_FAILURE() << "the program did not end within " << timeout_ms << " ms; killed\n" << describe();
            return -1;
        }
        // Reading meanwhile keeps a child that writes a lot from blocking;
        // the pidfd wakes the poll when it ends.
        poll_once(static_cast<int>(left), true, read_line);
    }
    // Comes before the draining loop because it closes the console's slave, without which the
    // console's master would not come to its end.
    reaped();
    // Collect what is still in the pipes; a descendant that holds them open
    // is not waited for long.
    long long drain_deadline = now_ms() + 1000;
    for (;;) {
        long long left = drain_deadline - now_ms();
        if (left <= 0 || !poll_once(static_cast<int>(left), false)) break;
    }
    // A program ended by SIGTERM, 15, gives 143, and one ended by SIGKILL, 9, gives 137.
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_status_;
}

// Call only after waitpid has collected the program. From here on the Door counts as not running
// and may be started again.
void Door::reaped()
{
    pid_ = -1;
    if (console_slave_fd_ >= 0) {
        close(console_slave_fd_); // the console's master reads to its end now
        console_slave_fd_ = -1;
    }
    if (pidfd_ >= 0) {
        close(pidfd_);
        pidfd_ = -1;
    }
}

// Builds the report attached to failure messages, with control and high bytes written out: ESC
// appears as \x1b.
std::string Door::describe() const
{
    std::string out = "--- caller received (" + std::to_string(received_.size()) + " bytes):\n";
    // A long output shows its beginning and its end.
    const size_t shown = 1500;
    std::string bytes = received_;
    // Up to 3000 bytes are shown whole; beyond that, the first and the last 1500.
    if (bytes.size() > 2 * shown)
        bytes = received_.substr(0, shown) + "\n[...]\n" + received_.substr(received_.size() - shown);
    for (unsigned char c : bytes) {
        if (c == '\n' || (c >= 32 && c < 127))
            out += static_cast<char>(c);
        else if (c == '\r')
            out += "\\r";
        else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    out += "\n--- screen:\n" + screen_.text();
    if (console_fd_ >= 0 || !console_received_.empty()) out += "\n--- console screen:\n" + console_screen_.text();
    if (!stdout_.empty()) out += "\n--- stdout:\n" + stdout_;
    out += "\n--- stderr:\n" + stderr_;
    return out;
}
