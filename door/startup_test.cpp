/*
 * Exercises the start-up readers with real temporary files and directories, argument lists built
 * in memory and, for PROMPT, child processes. The functions under test leave their results in
 * globals (door_config, config_problems, data_dir, node_number and others) as well as in return
 * values, so a test sets those globals, makes the call and then compares them. Readers change only
 * what their input mentions, which is why the settings are put back before each case: otherwise
 * one case's value would pass for the next one's result. Console messages are captured from
 * standard error and compared too, since their wording is part of what the tests hold fixed.
 */
#include "door/startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "door/door_state.h"
#include "door/text_line.h"
#include "kit/kit.h"

namespace {

// Owns one file under /tmp for the length of a scope. The file is gone once the object is
// destroyed, so whatever reads it by path must finish within that scope.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& content)
    {
        // A writable array rather than a pointer to a literal, because mkstemp writes the name it
        // chose over the six X's; path can only be taken after the call.
        char pattern[] = "/tmp/veldro-startup-XXXXXX";
        int fd = mkstemp(pattern);
        path = pattern;
        // A short write would make a reader's test fail for the wrong reason, so the byte count is
        // checked here. The content is written as it stands, which keeps CR and LF under the
        // test's control.
        EXPECT_EQ(static_cast<ssize_t>(content.size()), write(fd, content.data(), content.size()));
        close(fd);
    }
    ~TempFile() { unlink(path.c_str()); }
};

// Covers both ends of the range: parse_int stops adding digits once the value is past 32768, then
// clamps. "99999999999" grows to 99999, ignores the remaining digits and ends as 32767; "-40000"
// becomes -40000 and is held at -32768.
TEST(ParseInt, ReadsAsAtoiWithinSixteenBits)
{
    // In "- 4" the blank after the sign is no digit, so the loop ends at once and the value is 0.
    // Blanks are skipped in front of the sign only.
    struct Case {
        const char* text;
        int16_t expected;
    } cases[] = {
        {"240", 240},     {"  17\n", 17},    {"\t-5x", -5},       {"+9", 9},           {"", 0},
        {"abc", 0},       {"- 4", 0},        {"32767", 32767},    {"32768", 32767},    {"99999999999", 32767},
        {"-32768", -32768}, {"-40000", -32768}, {"007", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, parse_int(c.text)) << '"' << c.text << '"';
}

// The configuration reader relies on this behaviour: a line end arrives as a single LF, a lone CR
// stays in the text, and a line without its LF is either cut or the last one of the file.
TEST(ReadTextLine, TakesCrLfAsLfAndCutsLongLines)
{
    // Three more than the 127 characters that fit a 128-byte buffer beside its terminating zero,
    // so the line comes back as 127 x's without a line end and then as "xxx\n".
    std::string long_line(130, 'x');
    TempFile file("one\r\ntwo\nthree\rfour\r\n" + long_line + "\r\nlast");
    FILE* f = fopen(file.path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    char buffer[128];
    std::vector<std::string> lines;
    while (read_text_line(buffer, sizeof buffer, f)) lines.push_back(buffer);
    fclose(f);
    std::vector<std::string> expected = {"one\n", "two\n", "three\rfour\n", std::string(127, 'x'), "xxx\n", "last"};
    EXPECT_EQ(expected, lines);
}

// One configuration file and the state expected after reading it. The defaults in force before the
// read are 240, "DSZ" and an empty directory, so a field that shows one of these was left alone by
// the file.
struct ConfigCase {
    const char* name;
    std::string content;   // "<none>": no file at all
    int16_t inactivity_limit;
    std::string driver_command;
    std::string data_dir;
    // What config_problems says of each line, PATH standing for the file's
    // path; empty for a line used as written.
    std::vector<std::string> problems = {"", "", ""};
};

// What config_problems says of a first line that is no number.
std::string not_seconds(const std::string& line)
{
    // The 240 is the limit the test sets before each case, which the message quotes because a
    // rejected line leaves it in force. The message quotes at most 40 characters of the line, so a
    // longer one must be passed here already cut to 40.
    return "PATH line 1 \"" + line + "\" is not a number of seconds from 0 to 32767; the inactivity time-out is 240 seconds";
}

// What config_problems says of a line longer than its field.
std::string cut_line(int line, int kept, const std::string& start)
{
    return "PATH line " + std::to_string(line) + " is longer than " + std::to_string(kept) + " characters: its first " +
           std::to_string(kept) + " are read as line " + std::to_string(line) + ", \"" + start +
           "...\", and the rest as line " + std::to_string(line + 1);
}

// Pins down two things at once for each file: the values taken into door_config, and the text kept
// for each line that was not used as written.
TEST(ReadConfigFile, FirstThreeLinesReplaceTheDefaults)
{
    std::string long_driver(140, 'd');
    std::string long_dir(90, 'p');
    ConfigCase cases[] = {
        {"no file", "<none>", 240, "DSZ", ""},
        {"one line", "60\r\n", 60, "DSZ", ""},
        {"one line without line end", "75", 75, "DSZ", ""},
        {"empty second line", "60\r\n\r\n", 60, "", ""},
        {"all three", "0\r\n/usr/local/bin/dsz\r\n/bbs/tw2002\r\n", 0, "/usr/local/bin/dsz", "/bbs/tw2002"},
        {"LF alone", "30\n/bin/dsz\n/bbs/tw/\n", 30, "/bin/dsz", "/bbs/tw/"},
        {"later lines ignored", "1\nd\n/tw\n/other\n", 1, "d", "/tw"},
        // A first line that is no number of seconds leaves the default and
        // is told; an empty one is there, and is 0.
        {"word limit", "soon\ndrv\n", 240, "drv", "", {not_seconds("soon"), "", ""}},
        {"abc", "abc\n", 240, "DSZ", "", {not_seconds("abc"), "", ""}},
        {"negative limit", "-5\r\n", 240, "DSZ", "", {not_seconds("-5"), "", ""}},
        {"limit beyond the range", "32768\n", 240, "DSZ", "", {not_seconds("32768"), "", ""}},
        {"number and word", "60 seconds\n", 240, "DSZ", "", {not_seconds("60 seconds"), "", ""}},
        {"largest limit", "32767\n", 32767, "DSZ", ""},
        {"leading zeros", "0060\n", 60, "DSZ", ""},
        {"empty first line", "\r\ndsz\n", 0, "dsz", ""},
        {"blank first line", " \t \r\ndsz\n", 0, "dsz", ""},
        // Blanks around a line are left out, blanks inside a path stay.
        {"blanks around", " 60 \r\n  /usr/bin/dsz \t\r\n  /bbs/tw2002  \r\n", 60, "/usr/bin/dsz", "/bbs/tw2002"},
        {"inner blanks", "60\n/opt/my doors/dsz\n /bbs/my games/tw \n", 60, "/opt/my doors/dsz", "/bbs/my games/tw"},
        {"blank third line", "60\ndsz\n   \n", 60, "dsz", ""},
        // A lone CR is no line end, but a blank after it at the end of the
        // line leaves it at the end of the value once the blank is gone.
        {"lone CR then a blank", "60\ndsz\r \r\n/tw\r \n", 60, "dsz", "/tw"},
        // A line longer than its buffer is cut there and its rest read as the
        // next line; the cut is told.
        {"long driver", "5\n" + long_driver + "\n/tw\n", 5, std::string(129, 'd'), std::string(11, 'd'),
         {"", cut_line(2, 129, std::string(40, 'd')), ""}},
        {"long directory", "5\ndsz\n" + long_dir + "\n", 5, "dsz", std::string(79, 'p'),
         {"", "", cut_line(3, 79, std::string(40, 'p'))}},
        {"longest directory", "5\ndsz\n" + std::string(79, 'p'), 5, "dsz", std::string(79, 'p')},
        {"long first line", std::string(130, '9') + "\ndsz\n", 240, "999", "dsz",
         {cut_line(1, 127, std::string(40, '9')) + "; " + not_seconds(std::string(40, '9')).substr(5), "", ""}},
        // A relative path with a '/' names a driver in the door's directory;
        // a name alone is looked for on PATH, a full path is taken as it is.
        {"driver beside the door", "5\n./veldro-dsz\n", 5, "/opt/veldro/veldro-dsz", ""},
        {"driver below the door", "5\nbin/dsz\n", 5, "/opt/veldro/bin/dsz", ""},
        {"driver above the door", "5\n../lrzsz/dsz\n", 5, "/opt/veldro/../lrzsz/dsz", ""},
        {"driver too long for the door's directory", "5\n./" + std::string(120, 'r') + "\n", 5,
         "./" + std::string(120, 'r'), "",
         {"", "PATH line 2 \"./" + std::string(38, 'r') +
                  "\" and the door's directory /opt/veldro/ are longer than 129 characters together; the driver is "
                  "looked for as written, from the current directory",
          ""}},
    };
    // place_driver puts this directly in front of a relative driver path, so the final '/' has to
    // be there.
    strcpy(program_dir, "/opt/veldro/");
    for (const ConfigCase& c : cases) {
        // Needed for every case, since a line missing from the file leaves its field untouched.
        // config_problems needs no such reset: read_config_file empties it before it even tries to
        // open the file.
        door_config = {240, "DSZ", ""};
        // Stays in use for the case without a file; otherwise it is replaced by the temporary
        // file's name, which the expected messages need after that file is deleted.
        std::string path = "/nonexistent/VELDRO.CFG";
        if (c.content == "<none>") {
            read_config_file(path.c_str());
        } else {
            TempFile file(c.content);
            path = file.path;
            read_config_file(file.path.c_str());
        }
        // Lines expected to be free of problems are compared as well, so a message filed under the
        // wrong line shows up twice: once where it is missing and once where it should not be.
        for (int line = 0; line < config_line_count; ++line) {
            std::string problem = c.problems[line];
            // The temporary name differs on each run, so the table holds PATH in its place. rfind
            // with position 0 asks only whether the text begins with it, and an empty expectation
            // passes through unchanged.
            if (problem.rfind("PATH", 0) == 0) problem.replace(0, 4, path);
            EXPECT_EQ(problem, config_problems[line]) << c.name << ", line " << line + 1;
        }
        EXPECT_EQ(c.inactivity_limit, door_config.inactivity_limit) << c.name;
        EXPECT_EQ(c.driver_command, door_config.driver_command) << c.name;
        EXPECT_EQ(c.data_dir, door_config.data_dir) << c.name;
    }
}

// VELDRO.CFG beside the door first; for a door in ROOT/opt/NAME/, then
// ROOT/etc/opt/NAME/VELDRO.CFG, also the place named when neither is there.
TEST(FindConfigFile, BesideTheDoorElseWhereAnAddOnPackageKeepsIt)
{
    // mkdtemp fills in the X's in place, so from here on pattern is the name of the directory,
    // which the last rmdir uses again.
    char pattern[] = "/tmp/veldro-config-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string root = pattern;
    // Parents come before their children, since mkdir makes one level only. The tree gives
    // find_config_file a ROOT that is not "/", which shows that it keeps whatever stands in front
    // of "/opt/".
    for (const char* directory : {"/opt", "/opt/veldro", "/etc", "/etc/opt", "/etc/opt/veldro", "/doors"})
        ASSERT_EQ(0, mkdir((root + directory).c_str(), 0755)) << directory;
    const std::string door = root + "/opt/veldro/";
    const std::string etc = root + "/etc/opt/veldro/VELDRO.CFG";
    char path[200];
    ASSERT_EQ(0, find_config_file(door.c_str(), path, sizeof path));
    // With no file in either place the result is still 0 and the package's path: the function
    // chooses a name and does not promise that it can be opened.
    EXPECT_EQ(etc, path) << "none yet";
    fclose(fopen(etc.c_str(), "w"));
    ASSERT_EQ(0, find_config_file(door.c_str(), path, sizeof path));
    EXPECT_EQ(etc, path) << "the package's";
    // The lower-case name is found by a search that ignores case, yet the path returned keeps the
    // upper-case spelling it was built with. Whoever opens it must therefore ignore case too, as
    // read_config_file does.
    fclose(fopen((door + "veldro.cfg").c_str(), "w"));
    ASSERT_EQ(0, find_config_file(door.c_str(), path, sizeof path));
    EXPECT_EQ(door + "VELDRO.CFG", path) << "beside the door, in any case";
    ASSERT_EQ(0, find_config_file((root + "/doors/").c_str(), path, sizeof path));
    EXPECT_EQ(root + "/doors/VELDRO.CFG", path) << "a door outside /opt";
    // Here "opt" is itself the last directory, and its name starts at index 1, too early for
    // "/opt/" to stand in front of it. The answer is the same whether or not the machine has a
    // file of that name.
    EXPECT_EQ(0, find_config_file("/opt/", path, sizeof path));
    EXPECT_STREQ("/opt/VELDRO.CFG", path) << "/opt itself";
    // "VELDRO.CFG" needs 10 characters and the terminating zero after the directory. Room for 5
    // makes the first snprintf report a cut, before any file is looked for.
    EXPECT_EQ(-1, find_config_file(door.c_str(), path, door.size() + 5)) << "too long";
    // Files first, then directories from the innermost outwards, because rmdir removes only empty
    // ones.
    unlink((door + "veldro.cfg").c_str());
    unlink(etc.c_str());
    for (const char* directory : {"/doors", "/etc/opt/veldro", "/etc/opt", "/etc", "/opt/veldro", "/opt"})
        rmdir((root + directory).c_str());
    rmdir(pattern);
}

// One command line with everything it should leave behind. result and errors are separate: a
// missing value or unknown option is counted and reading goes on, while a value that does not fit
// returns -1 at once and is not counted.
struct CommandCase {
    const char* name;
    std::vector<const char*> arguments;
    int result;
    int16_t node;
    uint16_t flags;
    std::string caller;
    std::string directory;
    int errors;
    std::string console;
};

// What the command line sets, as a door starts with it.
void reset_command_line_settings()
{
    // read_command_line only adds to these settings: it sets flags with |=, counts errors upwards
    // and never clears stdio_line or connect_port. Without the reset, a -stdio from one case would
    // clash with a -connect in the next.
    node_number = 1;
    keep_node_number = false;
    drop_file_path[0] = 0;
    connect_port = 0;
    stdio_line = false;
    skip_flags = 0;
    caller_name[0] = 0;
    // Plays the part of a directory taken from VELDRO.CFG, so a case can tell "-tw replaced it"
    // from "left as configured".
    strcpy(data_dir, "/cfg");
    arg_error_count = 0;
}

// read_command_line, from the settings a door starts with, on the arguments
// after "veldro"; what it showed on the console goes to *console.
int read_arguments(const std::vector<const char*>& arguments, std::string* console)
{
    reset_command_line_settings();
    // The program's name fills index 0, which the reader skips; without it the first real argument
    // would be lost.
    std::vector<char*> argv = {const_cast<char*>("veldro")};
    // The const is cast away only to match main's char** signature; read_command_line reads the
    // arguments and does not write to them.
    for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
    // Ends the array as a real argv does. It is not an argument, hence the size less one in the
    // call: with no arguments argv has two entries and argc is 1.
    argv.push_back(nullptr);
    // Only one capture can be active at a time, so it is opened and closed around this single
    // call.
    testing::internal::CaptureStderr();
    int result = read_command_line(static_cast<int>(argv.size()) - 1, argv.data());
    *console = testing::internal::GetCapturedStderr();
    return result;
}

// Shows above all where a value ends. A missing value does not use up the argument that follows:
// in "-n -local Ann" the error is counted for -n, and -local is then read as an option of its own
// with its name.
TEST(ReadCommandLine, OptionsAndTheirErrors)
{
    // All three flags are set before -local looks for its value, so they are expected even where
    // the name is missing or too long.
    const uint16_t local = skip_drop_file | skip_carrier_check | skip_time_limit;
    // One more than the 35 characters caller_name can hold; the neighbouring case with exactly 35
    // marks the other side of the limit.
    std::string long_name(36, 'n');
    // One more than the 79 characters data_dir can hold. A value that is refused is not copied in
    // part, so "/cfg" must still be there.
    std::string long_dir(80, 'd');
    // Names match as whole words only, so "-nodes" is not "-n"; its "5" has no prefix and is
    // passed over without an error. A stray "/bbs/tw" does count, since outside a value's place a
    // leading '/' marks an option.
    CommandCase cases[] = {
        {"none", {}, 0, 1, 0, "", "/cfg", 0, ""},
        {"node", {"-n", "3"}, 0, 3, 0, "", "/cfg", 0, ""},
        {"local", {"/LOCAL", "Bob Smith"}, 0, 1, local, "Bob Smith", "/cfg", 0, ""},
        {"tw dash", {"-tw", "/games/tw"}, 0, 1, 0, "", "/games/tw", 0, ""},
        {"tw slash upper", {"/TW", "/games/TW2"}, 0, 1, 0, "", "/games/TW2", 0, ""},
        {"local last", {"-n", "2", "-local"}, 0, 2, local, "", "/cfg", 1,
         "Missing user name for -local option.\r\n"},
        {"n then local", {"-n", "-local", "Ann"}, 0, 1, local, "Ann", "/cfg", 1,
         "Missing node number for -n option.\r\n"},
        {"tw missing", {"/Tw", "/n", "4"}, 0, 4, 0, "", "/cfg", 1, "Missing directory for /Tw option.\r\n"},
        // An absolute path is a value; only a known option word after '/'
        // ends the option's value.
        {"absolute values", {"-local", "/home/bob", "-tw", "/bbs/tw"}, 0, 1, local, "/home/bob", "/bbs/tw", 0, ""},
        {"stray path", {"/bbs/tw"}, 0, 1, 0, "", "/cfg", 1, "\"/bbs/tw\" - Unrecognized option.\r\n"},
        {"unknown", {"-x", "-nodes", "5"}, 0, 1, 0, "", "/cfg", 2,
         "\"-x\" - Unrecognized option.\r\n\"-nodes\" - Unrecognized option.\r\n"},
        {"word without prefix", {"local", "n", "-n", "7", "extra"}, 0, 7, 0, "", "/cfg", 0, ""},
        {"value used once", {"-local", "-n"}, 0, 1, local, "", "/cfg", 2,
         "Missing user name for -local option.\r\nMissing node number for -n option.\r\n"},
        {"name of 35 fits", {"-local", "12345678901234567890123456789012345"}, 0, 1, local,
         "12345678901234567890123456789012345", "/cfg", 0, ""},
        {"name too long", {"-local", long_name.c_str()}, -1, 1, local, "", "/cfg", 0,
         "The user name for the -local option is too long: at most 35 characters.\r\n"},
        {"directory too long", {"-tw", long_dir.c_str()}, -1, 1, 0, "", "/cfg", 0,
         "The directory for the -tw option is too long: at most 79 characters.\r\n"},
    };
    for (const CommandCase& c : cases) {
        std::string console;
        int result = read_arguments(c.arguments, &console);
        EXPECT_EQ(c.result, result) << c.name;
        EXPECT_EQ(c.node, node_number) << c.name;
        EXPECT_EQ(c.flags, skip_flags) << c.name;
        EXPECT_EQ(c.caller, caller_name) << c.name;
        EXPECT_EQ(c.directory, data_dir) << c.name;
        EXPECT_EQ(c.errors, arg_error_count) << c.name;
        // Compares the whole text, so the number of messages, their order and the option's
        // spelling as typed ("/Tw") are all fixed.
        EXPECT_EQ(c.console, console) << c.name;
    }
}

// -connect PORT: the BBS's port on the loopback address. A missing value is
// counted like any other; a port the door could not use stops it. -stdio:
// the caller's line is standard input and output; with -connect as well the
// door would not know which line the caller is on.
TEST(ReadCommandLine, ConnectPortAndStdio)
{
    // In "-tw /connect 5" the known option word ends -tw's value and is then read itself, so one
    // error and port 5 both result. With -stdio and -connect together the clash is noticed only
    // after all arguments are read, which is why the port is already 40123 although the result is
    // -1.
    struct Case {
        std::vector<const char*> arguments;
        int result;
        uint16_t port;
        int errors;
        std::string console;
        // Left out in the rows without -stdio, which then expect false.
        bool stdio = false;
    } cases[] = {
        {{"-connect", "40123"}, 0, 40123, 0, ""},
        {{"/Connect", "1", "-tw", "/bbs/tw"}, 0, 1, 0, ""},
        {{"-tw", "/bbs/tw", "-connect", "65535"}, 0, 65535, 0, ""},
        {{"-connect"}, 0, 0, 1, "Missing port number for -connect option.\r\n"},
        {{"-connect", "-n", "2"}, 0, 0, 1, "Missing port number for -connect option.\r\n"},
        {{"-tw", "/connect", "5"}, 0, 5, 1, "Missing directory for -tw option.\r\n"},
        {{"-connect", "0"}, -1, 0, 0, "The port for the -connect option must be a number from 1 to 65535, not \"0\".\r\n"},
        {{"-connect", "65536"}, -1, 0, 0,
         "The port for the -connect option must be a number from 1 to 65535, not \"65536\".\r\n"},
        {{"-CONNECT", "80x"}, -1, 0, 0,
         "The port for the -CONNECT option must be a number from 1 to 65535, not \"80x\".\r\n"},
        {{"-connect", "{srvPort}"}, -1, 0, 0,
         "The port for the -connect option must be a number from 1 to 65535, not \"{srvPort}\".\r\n"},
        {{"-stdio"}, 0, 0, 0, "", true},
        {{"/STDIO", "-tw", "/bbs/tw"}, 0, 0, 0, "", true},
        {{"-tw", "/stdio"}, 0, 0, 1, "Missing directory for -tw option.\r\n", true},
        {{"-stdio", "-connect", "40123"}, -1, 40123, 0,
         "The -stdio and -connect options name two different lines for the caller: give one.\r\n", true},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const char* argument : c.arguments) joined += std::string(" ") + argument;
        SCOPED_TRACE(joined);
        std::string console;
        int result = read_arguments(c.arguments, &console);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.port, connect_port);
        EXPECT_EQ(c.stdio, stdio_line);
        EXPECT_EQ(c.errors, arg_error_count);
        EXPECT_EQ(c.console, console);
    }
    // These are process-wide, so they are cleared for whatever test runs next.
    connect_port = 0;
    stdio_line = false;
    data_dir[0] = 0;
}

// --check and its relatives may stand anywhere on the line. The scan goes from left to right and
// stops at the first hit, so "--version --help" is version and not help.
TEST(ProgramCommand, FirstOfHelpVersionAndCheckDecides)
{
    // The last row puts all the near misses in one list: a single one taken for a command would
    // change the result from run_door. "-help" fails because only "-h" has a one-dash form.
    struct Case {
        std::vector<const char*> arguments;
        ProgramCommand expected;
    } cases[] = {
        {{}, ProgramCommand::run_door},
        {{"-n", "3", "-tw", "/bbs/tw"}, ProgramCommand::run_door},
        {{"--help"}, ProgramCommand::help},
        {{"-h"}, ProgramCommand::help},
        {{"-H"}, ProgramCommand::help},
        {{"--Help"}, ProgramCommand::help},
        {{"--version"}, ProgramCommand::version},
        {{"--check", "-tw", "/bbs/tw"}, ProgramCommand::check},
        {{"-tw", "/bbs/tw", "--CHECK"}, ProgramCommand::check},
        {{"--version", "--help"}, ProgramCommand::version},
        {{"--check", "--help"}, ProgramCommand::check},
        // Not these words: '/' forms, near misses and plain words.
        {{"/h", "/help", "/-help", "--x", "--helps", "-help", "-check", "help", "version"}, ProgramCommand::run_door},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("veldro")};
        for (const char* argument : c.arguments) argv.push_back(const_cast<char*>(argument));
        argv.push_back(nullptr);
        EXPECT_EQ(c.expected, program_command(static_cast<int>(argv.size()) - 1, argv.data()))
            << (c.arguments.empty() ? "(none)" : c.arguments[0]);
    }
}

// The drop file option, the node that -n fixes, and the words of
// program_command, which the door's options pass over.
TEST(ReadCommandLine, DropFileNodeAndProgramWords)
{
    // One more than the 255 characters drop_file_path can hold.
    std::string long_path(256, 'p');
    // node_kept tells a node fixed by -n from the default, so it must stay false when -n has no
    // value. Words such as "--check" are passed over silently, but "--checks" is an ordinary
    // unknown option and is counted.
    struct Case {
        const char* name;
        std::vector<const char*> arguments;
        int result;
        std::string drop_file;
        bool node_kept;
        int errors;
        std::string console;
    } cases[] = {
        {"none", {}, 0, "", false, 0, ""},
        {"drop file", {"-dropfile", "/bbs/node4/DOOR.SYS"}, 0, "/bbs/node4/DOOR.SYS", false, 0, ""},
        {"drop file any case, slash", {"/DropFile", "./door32.sys"}, 0, "./door32.sys", false, 0, ""},
        {"drop file missing", {"-dropfile", "-n", "2"}, 0, "", true, 1, "Missing drop file for -dropfile option.\r\n"},
        {"drop file ends a value", {"-tw", "/dropfile", "DOOR.SYS"}, 0, "DOOR.SYS", false, 1,
         "Missing directory for -tw option.\r\n"},
        {"drop file too long", {"-dropfile", long_path.c_str()}, -1, "", false, 0,
         "The drop file for the -dropfile option is too long: at most 255 characters.\r\n"},
        {"node kept", {"-n", "7"}, 0, "", true, 0, ""},
        {"node missing is not kept", {"-n"}, 0, "", false, 1, "Missing node number for -n option.\r\n"},
        {"program words passed over", {"--check", "-h", "--help", "--version", "-n", "2"}, 0, "", true, 0, ""},
        {"double dash words", {"--x", "--checks"}, 0, "", false, 2,
         "\"--x\" - Unrecognized option.\r\n\"--checks\" - Unrecognized option.\r\n"},
    };
    for (const Case& c : cases) {
        std::string console;
        int result = read_arguments(c.arguments, &console);
        EXPECT_EQ(c.result, result) << c.name;
        EXPECT_EQ(c.drop_file, drop_file_path) << c.name;
        EXPECT_EQ(c.node_kept, keep_node_number) << c.name;
        EXPECT_EQ(c.errors, arg_error_count) << c.name;
        EXPECT_EQ(c.console, console) << c.name;
    }
    reset_command_line_settings();
}

TEST(ResolveDataDir, AppendsSlashAndRefusesWhatTheLogPathCannotHold)
{
    // The test changes the working directory of the whole process, so the old one is kept to go
    // back to.
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    char pattern[] = "/tmp/veldro-resolve-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    // An empty data_dir makes resolve_data_dir look for TWDATA.DAT in the current directory. A
    // fresh, empty one makes sure that only the file a case creates can be found.
    ASSERT_EQ(0, chdir(pattern));
    strcpy(program_dir, "/opt/veldro/");
    // The limit follows from the 80-byte log path: 80 less the terminating zero and the 10
    // characters of "VELDRO.LOG" leaves 69, the final '/' included. So 68 characters may still
    // gain a slash, while 69 without one would come to 70 and are refused, with data_dir left as
    // given.
    struct Case {
        const char* name;
        std::string given;
        bool twdata_here;
        int result;
        std::string expected;
    } cases[] = {
        {"empty, no game here", "", false, 0, "/opt/veldro/"},
        {"empty, game here (any case)", "", true, 0, ""},
        {"no slash, case kept", "/bbs/Tw2002", false, 0, "/bbs/Tw2002/"},
        {"slash kept", "/bbs/tw/", false, 0, "/bbs/tw/"},
        {"relative", "tw", false, 0, "tw/"},
        {"69 with slash", std::string(68, 'a') + "/", false, 0, std::string(68, 'a') + "/"},
        {"68 gets its slash", std::string(68, 'a'), false, 0, std::string(68, 'a') + "/"},
        {"70 with slash", std::string(69, 'a') + "/", false, -1, std::string(69, 'a') + "/"},
        {"69 without slash", std::string(69, 'a'), false, -1, std::string(69, 'a')},
    };
    for (const Case& c : cases) {
        // An empty file is enough, as only its presence is asked for; the lower-case name shows
        // that the search ignores case.
        if (c.twdata_here) fclose(fopen("twdata.dat", "w"));
        strcpy(data_dir, c.given.c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.result, resolve_data_dir()) << c.name;
        std::string console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.expected, data_dir) << c.name;
        // Holds in both directions: a refusal must explain itself, and a success must not print
        // the message.
        EXPECT_EQ(c.result != 0, console.find("is too long") != std::string::npos) << c.name << ": " << console;
        // Keeps the file from deciding the next case and from blocking the final rmdir. Where a
        // case made none, the call fails without effect.
        unlink("twdata.dat");
    }
    ASSERT_EQ(0, chdir(cwd));
    rmdir(pattern);
}

// The tag in PROMPT as the programs the door starts see it. Each case runs
// in a child of its own, since the environment is the process's.
TEST(TagPrompt, ChildProgramsSeeTheTaggedPrompt)
{
    // An empty PROMPT counts as set, so it gets the tag alone; only a missing one gets the "> " as
    // well.
    struct Case {
        const char* before;  // nullptr: not set
        const char* after;
    } cases[] = {
        {"$P$G", "[VELDRO] $P$G"},
        {"", "[VELDRO] "},
        {nullptr, "[VELDRO] > "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        // The child asks a shell to compare, so the value has passed through the environment as it
        // would for a started program. Single quotes keep the expected "$P$G" from being expanded.
        // Status 7 stands for a match, so that neither a plain 0 nor the 1 of a mismatch can be
        // taken for it.
        EXPECT_EXIT(
            {
                if (c.before) {
                    setenv("PROMPT", c.before, 1);
                } else {
                    // The tests may themselves have been started with a PROMPT set, which the
                    // child inherits.
                    unsetenv("PROMPT");
                }
                tag_prompt();
                std::string check = std::string("test \"$PROMPT\" = '") + c.after + "'";
                _exit(system(check.c_str()) == 0 ? 7 : 1);
            },
            testing::ExitedWithCode(7), "");
    }
}

}  // namespace
