/*
 * Checks the drop-file readers against captured sample files and hand-written texts, then against
 * small edits of them. The parsing tests take a good text, change single lines with with_line() or
 * cut it with first_lines(), hand it to parse() and compare the DropInfo or the error message,
 * with no file written. The tests that read from disk instead build a scratch directory with
 * InDirectory, make it the current one, and fill it with texts from sample_for(). That directory
 * change holds for the whole process, so these tests must not run side by side in threads. Rows of
 * expected values depend on what the fixtures hold, so a changed fixture means changed rows.
 */
#include "kit/session/dropfile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Returns a fixture byte for byte. A missing file is recorded as a test failure but does not stop
// the caller, which goes on with an empty string; a parse of that then also fails, as an empty
// file.
std::string read_fixture(const char* name)
{
    std::string path = std::string(VELDRO_FIXTURES_DIR) + "/dropfiles/" + name;
    // Binary mode and the append by count keep CR, LF and NUL bytes as they are in the file, which
    // the line-end tests depend on.
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        ADD_FAILURE() << "cannot open " << path;
        return "";
    }
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    fclose(file);
    return bytes;
}

// Hand-written after the line lists of the formats; no real sample exists.
const char* const sfdoors_remote = "17\nJane Doe\nSECRET\nJane\n19200\n2\n45\n50400\nC:\\SF\\\nTRUE\n50\n3\n12\n60\n"
                                   "50400\n0\nFALSE\nFALSE\nFALSE\n38400\nTRUE\n1\n1\n3\n99\n0\n1024000\n0\n12\n340\n"
                                   "555-1212\nDayton, OH\n";
const char* const sfdoors_local = "1\nSYSOP\nX\nSYSOP\n0\n0\n120\n3600\nC:\\SF\\\nFALSE\n";
const char* const callinfo_remote =
    "John Smith\n3\nSpringfield, IL\n20\n90\nCOLOR\nPASSWORD\n12\n0\n14:30\n14:30 12/22/26\nABC\n0\n10\n0\n1000\n"
    "555-0100\n12/21/26 20:15\nEXPERT\nZmodem\n12/21/26\n42\n25\n100\n3\n5\n8\nREMOTE\nCOM2\n01/01/70\n9600\nTRUE\n"
    "Normal Connection\n12/22/26 14:30\n4\n1\n";
// Holds just the lines CALLINFO.BBS must have. The 1440 minutes are exactly 86400 seconds, the
// largest time that still counts as a limit.
const char* const callinfo_local = "Sysop\n5\n \n255\n1440\nMONO\n";

// Cuts text into lines without their ends, taking off one CR before each LF. A final LF does not
// produce an extra empty line: "a\r\nb\n" and "a\r\nb" both give "a" and "b". Empty text gives no
// lines.
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        // For a last line without LF, end is the text's size, so start lands beyond it and the
        // loop stops.
        start = end + 1;
    }
    return lines;
}

// text with line n's content replaced and its line end kept.
std::string with_line(std::string text, size_t n, const std::string& content)
{
    size_t start = 0;
    // Line n must exist, counted from 1. When there are too few LFs, find() gives npos, and npos +
    // 1 wraps to 0, so the count would start again at the top and another line would be replaced.
    for (size_t i = 1; i < n; ++i) start = text.find('\n', start) + 1;
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // A CR before the LF belongs to the line end, not to the content, so it is left outside the
    // replaced range and a CR LF file stays one.
    if (end > start && text[end - 1] == '\r') --end;
    return text.replace(start, end - start, content);
}

std::string first_lines(const std::string& text, size_t count)
{
    size_t end = 0;
    for (size_t i = 0; i < count; ++i) end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

// Parses text under the file name "DROP", which is why the expected messages begin with it.
// Without error a failed parse fails the test; with error the caller judges the outcome, and the
// string is empty after a success.
DropInfo parse(DropKind kind, const std::string& text, std::string* error = nullptr)
{
    // Handed over without initial values, so a field that parse_drop_file() left unset would hold
    // an arbitrary value. After a failure the returned info is not to be looked at;
    // MalformedFilesNameFileAndLine uses the message alone.
    DropInfo info;
    // Also bounds the message: a test with a line of 65536 characters expects it to arrive
    // shortened, with its closing quote, inside these 200 bytes.
    char message[200] = "";
    int result = parse_drop_file(kind, "DROP", text.data(), text.size(), &info, message, sizeof message);
    if (error)
        *error = result == 0 ? "" : message;
    else
        EXPECT_EQ(0, result) << message;
    return info;
}

// Flattens the parsed values into one string, so that two results can be compared at once and a
// mismatch prints them side by side. A field that is not printed here, such as other_name or
// socket_decoded, is not compared by LineEndsDoNotMatter.
std::string describe(const DropInfo& info)
{
    char text[300];
    snprintf(text, sizeof text,
             "name=[%s] baud=%u com=%u seconds=%d ansi=%d lines=%d pausing=%d system=[%s] node=%d comm=%d handle=%d",
             info.caller_name, info.baud_rate, info.com_port, info.seconds_left, info.caller_ansi, info.screen_lines,
             info.page_pausing, info.system_name, info.node_number, static_cast<int>(info.comm_type),
             info.comm_handle);
    return text;
}

// One good file with the format it must be read as; label is what a failing test shows.
struct Sample {
    const char* label;
    DropKind kind;
    std::string text;
};

// Builds the list anew at each call, reading the fixtures again. Its order is a contract:
// EverySampleLoadsWhatItHolds pairs entry i with row i of its own table, so a sample added here
// needs a row at the same place there.
std::vector<Sample> all_samples()
{
    return {
        {"talisman-door32.sys", DropKind::door32_sys, read_fixture("talisman-door32.sys")},
        {"mystic-DOOR.SYS", DropKind::door_sys, read_fixture("mystic-DOOR.SYS")},
        {"remoteaccess-DOOR.SYS", DropKind::door_sys, read_fixture("remoteaccess-DOOR.SYS")},
        {"renegade-DOOR.SYS", DropKind::door_sys, read_fixture("renegade-DOOR.SYS")},
        {"unidentified-DOOR.SYS", DropKind::door_sys, read_fixture("unidentified-DOOR.SYS")},
        {"remoteaccess-DORINFO1.DEF", DropKind::dorinfo_def, read_fixture("remoteaccess-DORINFO1.DEF")},
        {"sonicbbs-dorinfo1.def", DropKind::dorinfo_def, read_fixture("sonicbbs-dorinfo1.def")},
        {"wwiv-CHAIN.TXT", DropKind::chain_txt, read_fixture("wwiv-CHAIN.TXT")},
        {"wwiv-5.9.0-door32.sys", DropKind::door32_sys, read_fixture("wwiv-5.9.0-door32.sys")},
        {"wwiv-5.9.0-chain.txt", DropKind::chain_txt, read_fixture("wwiv-5.9.0-chain.txt")},
        {"wwiv-5.9.0-door.sys", DropKind::door_sys, read_fixture("wwiv-5.9.0-door.sys")},
        {"wwiv-5.9.0-dorinfo1.def", DropKind::dorinfo_def, read_fixture("wwiv-5.9.0-dorinfo1.def")},
        {"synchronet-3.22a-socket-DOOR32.SYS", DropKind::door32_sys, read_fixture("synchronet-3.22a-socket-DOOR32.SYS")},
        {"SFDOORS.DAT remote", DropKind::sfdoors_dat, sfdoors_remote},
        {"SFDOORS.DAT local, 10 lines", DropKind::sfdoors_dat, sfdoors_local},
        {"CALLINFO.BBS remote, 36 lines", DropKind::callinfo_bbs, callinfo_remote},
        {"CALLINFO.BBS local, 6 lines", DropKind::callinfo_bbs, callinfo_local},
    };
}

// Covers each field through a whole sample rather than an edited one, so a line read from the
// wrong place shows as a wrong name, rate or node.
TEST(ParseDropFile, EverySampleLoadsWhatItHolds)
{
    struct Expected {
        const char* name;
        uint32_t baud;
        int com_port;
        // Written as minutes x 60 where the minutes line decides, such as 821 * 60 = 49260 for the
        // first sample; a plain number otherwise, and -1 for no limit.
        int seconds;
        bool ansi;
        int lines;
        const char* system;
        // 0 where the format or the sample gives no node. The DORINFO rows have 0 too, because
        // parse() passes the name "DROP", which has no digit to take a node from.
        int node;
        CommType comm_type;
        int handle;
    };
    const Expected expected[] = {
        {"aLPHA", 38400, 0, 821 * 60, true, 0, "", 1, CommType::telnet, 8},
        {"Dexter Cellfish", 38400, 0, 59940, true, 24, "", 1, CommType::none, -1},
        {"Pete Rocca", 0, 0, 35940, true, 25, "", 1, CommType::none, -1},
        {"CORPORAL CLEGG", 0, 0, -1, true, 23, "", 2, CommType::none, -1},  // 1965406 s is beyond a day
        {"MR.QUICK .", 0, 0, 26133, true, 21, "", 1, CommType::none, -1},   // 26133 s beats 435 min
        {"PETE ROCCA", 0, 0, 599 * 60, true, 0, "MULTIBOARD COMMUNICATIONS", 0, CommType::none, -1},
        {"anubis", 2400, 1, 19 * 60, true, 0, "Sonic BBS", 0, CommType::none, -1},
        {"ANTONIN ARTAUD", 2400, 0, 2259, true, 23, "//\\/\\aize BBS", 0, CommType::none, -1},
        // WWIV 5.9.0 wrote these for one chain run: its DOOR32.SYS gives the
        // 254 minutes left as 15240 seconds, like its DOOR.SYS and DORINFO1.DEF.
        {"JANE TRADER", 38400, 0, 15240, true, 0, "", 1, CommType::local, 6},
        {"JANE TRADER", 38400, 0, 15300, true, 25, "My WWIV BBS", 0, CommType::none, -1},
        {"Jane Doe", 38400, 0, 15240, true, 25, "", 1, CommType::none, -1},
        {"JANE TRADER", 38400, 0, 15240, true, 0, "My WWIV BBS", 0, CommType::none, -1},
        {"Vel Tester", 38400, 0, 239 * 60, true, 0, "", 1, CommType::telnet, 17},
        {"Jane Doe", 19200, 1, 45 * 60, true, 0, "", 3, CommType::none, -1},
        {"SYSOP", 0, 0, 120 * 60, false, 0, "", 0, CommType::none, -1},
        {"John Smith", 9600, 1, 90 * 60, true, 25, "", 4, CommType::none, -1},
        {"Sysop", 0, 0, 86400, false, 0, "", 0, CommType::none, -1},  // exactly a day is still a limit
    };
    std::vector<Sample> samples = all_samples();
    // Fatal, because the loop indexes expected by the sample's position: with more samples than
    // rows it would read past the end of the table.
    ASSERT_EQ(std::size(expected), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].label);
        const Expected& e = expected[i];
        DropInfo info = parse(samples[i].kind, samples[i].text);
        EXPECT_EQ(samples[i].kind, info.kind);
        EXPECT_STREQ(e.name, info.caller_name);
        EXPECT_EQ(e.baud, info.baud_rate);
        EXPECT_EQ(e.com_port, info.com_port);
        EXPECT_EQ(e.seconds, info.seconds_left);
        EXPECT_EQ(e.ansi, info.caller_ansi);
        EXPECT_EQ(e.lines, info.screen_lines);
        EXPECT_STREQ(e.system, info.system_name);
        EXPECT_EQ(e.node, info.node_number);
        EXPECT_EQ(e.comm_type, info.comm_type);
        EXPECT_EQ(e.handle, info.comm_handle);
        // These two are not in the table since no drop file format sets them. They must be on
        // after each parse until an EXITINFO.BBS record changes them.
        EXPECT_TRUE(info.page_pausing);
        EXPECT_TRUE(info.screen_clearing);
    }
}

// Synchronet's DOOR32.SYS (line 4) names a socket it has decoded telnet on;
// no other board's file does.
TEST(ParseDropFile, SocketDecodedOnlyBySynchronet)
{
    const std::string door32 = read_fixture("talisman-door32.sys");
    EXPECT_TRUE(parse(DropKind::door32_sys, read_fixture("synchronet-3.22a-socket-DOOR32.SYS")).socket_decoded);
    // The last of the three texts that must give true differs in case from the sample: the board
    // name is compared without regard to letter case.
    EXPECT_TRUE(parse(DropKind::door32_sys, with_line(door32, 4, "synchronet BBS")).socket_decoded);
    EXPECT_FALSE(parse(DropKind::door32_sys, door32).socket_decoded);
    EXPECT_FALSE(parse(DropKind::door32_sys, read_fixture("wwiv-5.9.0-door32.sys")).socket_decoded);
    // The name must end where "Synchronet" ends; here "ish" follows directly, so a plain
    // comparison of the first ten letters would wrongly accept it.
    EXPECT_FALSE(parse(DropKind::door32_sys, with_line(door32, 4, "Synchronetish")).socket_decoded);
}

// Rewrites each sample with other line ends and expects the same result as from its original
// bytes.
TEST(ParseDropFile, LineEndsDoNotMatter)
{
    for (const Sample& sample : all_samples()) {
        SCOPED_TRACE(sample.label);
        std::vector<std::string> lines = split(sample.text);
        std::string crlf, lf, mixed;
        for (size_t i = 0; i < lines.size(); ++i) {
            crlf += lines[i] + "\r\n";
            lf += lines[i] + "\n";
            mixed += lines[i] + (i % 2 ? "\n" : "\r\n");
        }
        // The last two texts lack the final line end: two characters are cut from the CR LF text
        // and one from the LF text. The last line must still be counted and read.
        const std::string variants[] = {crlf, lf, mixed, crlf.substr(0, crlf.size() - 2), lf.substr(0, lf.size() - 1)};
        // The reference comes from the sample as stored, so the variants are held against the
        // captured file and not just against each other.
        std::string wanted = describe(parse(sample.kind, sample.text));
        for (const std::string& variant : variants) EXPECT_EQ(wanted, describe(parse(sample.kind, variant)));
    }
}

// The rules that decide local mode, the time left and ANSI.
TEST(ParseDropFile, LocalTimeAndAnsiRules)
{
    const std::string door32 = read_fixture("talisman-door32.sys");
    const std::string door_sys = read_fixture("mystic-DOOR.SYS");
    const std::string dorinfo = read_fixture("sonicbbs-dorinfo1.def");
    const std::string chain = read_fixture("wwiv-CHAIN.TXT");
    struct Case {
        const char* label;
        DropKind kind;
        std::string text;
        uint32_t baud;
        int seconds;
        bool ansi;
    } cases[] = {
        {"DOOR32 socket without a rate", DropKind::door32_sys, with_line(door32, 3, "0"), 38400, 49260, true},
        {"DOOR32 type 0, rate 0", DropKind::door32_sys, with_line(with_line(door32, 1, "0"), 3, "0"), 0, 49260, true},
        {"DOOR32 stdio door", DropKind::door32_sys, with_line(with_line(door32, 1, "0"), 2, "-1"), 38400, 49260, true},
        {"DOOR32 115200, ASCII", DropKind::door32_sys, with_line(with_line(door32, 3, "115200"), 10, "0"), 115200,
         49260, false},
        // Line 9 is minutes, but seconds from WWIV (line 4 "WWIV " and its version).
        {"DOOR32 from WWIV", DropKind::door32_sys, with_line(door32, 4, "WWIV 5.9.0"), 38400, 821, true},
        {"DOOR32 from wwiv, any case", DropKind::door32_sys, with_line(door32, 4, "wwiv 5.7"), 38400, 821, true},
        {"DOOR32 named WWIVnet", DropKind::door32_sys, with_line(door32, 4, "WWIVnet Hub"), 38400, 49260, true},
        {"DOOR32 WWIV's no limit", DropKind::door32_sys, with_line(with_line(door32, 4, "WWIV 5.9.0"), 9, "86401"),
         38400, -1, true},
        {"DOOR.SYS COM0:", DropKind::door_sys, with_line(door_sys, 1, "COM0:"), 0, 59940, true},
        {"DOOR.SYS COM0:STDIO", DropKind::door_sys, with_line(door_sys, 1, "COM0:STDIO"), 38400, 59940, true},
        {"DOOR.SYS rate 0", DropKind::door_sys, with_line(door_sys, 2, "0"), 0, 59940, true},
        {"DOOR.SYS WWIV's COM1", DropKind::door_sys, with_line(door_sys, 1, "COM1"), 38400, 59940, true},
        {"DOOR.SYS minutes win", DropKind::door_sys, with_line(with_line(door_sys, 18, "100"), 19, "5"), 38400, 300,
         true},
        {"DOOR.SYS a day and one", DropKind::door_sys, with_line(with_line(door_sys, 18, "86401"), 19, "0"), 38400,
         -1, true},
        {"DOOR.SYS negative", DropKind::door_sys, with_line(with_line(door_sys, 18, "-5"), 19, "-1"), 38400, 0, true},
        {"DOOR.SYS NG", DropKind::door_sys, with_line(door_sys, 20, "NG"), 38400, 59940, false},
        {"DOOR.SYS 7E", DropKind::door_sys, with_line(door_sys, 20, "7E"), 38400, 59940, false},
        {"DOOR.SYS RIP", DropKind::door_sys, with_line(door_sys, 20, "RIP"), 38400, 59940, true},
        {"DORINFO COM0", DropKind::dorinfo_def, with_line(dorinfo, 4, "COM0"), 0, 1140, true},
        {"DORINFO 0 BAUD", DropKind::dorinfo_def, with_line(dorinfo, 5, "0 BAUD,N,8,1"), 0, 1140, true},
        {"DORINFO ENiGMA rate", DropKind::dorinfo_def, with_line(dorinfo, 5, "57600"), 57600, 1140, true},
        {"DORINFO Envy rate", DropKind::dorinfo_def, with_line(dorinfo, 5, "115200 BAUD,N,8,1"), 115200, 1140, true},
        {"DORINFO ASCII", DropKind::dorinfo_def, with_line(dorinfo, 10, "0"), 2400, 1140, false},
        {"CHAIN KB", DropKind::chain_txt, with_line(chain, 20, "KB"), 0, 2259, true},
        {"CHAIN local flag", DropKind::chain_txt, with_line(chain, 15, "0"), 0, 2259, true},
        {"CHAIN Renegade's 0", DropKind::chain_txt, with_line(chain, 20, "0"), 0, 2259, true},
        {"CHAIN no ANSI", DropKind::chain_txt, with_line(chain, 14, "0"), 2400, 2259, false},
        {"SFDOORS local rate", DropKind::sfdoors_dat, with_line(sfdoors_remote, 5, "0"), 0, 2700, true},
        {"CALLINFO code 0", DropKind::callinfo_bbs, with_line(callinfo_remote, 2, "0"), 2400, 5400, true},
        {"CALLINFO code 5", DropKind::callinfo_bbs, with_line(callinfo_remote, 2, "5"), 0, 5400, true},
        {"CALLINFO code 7", DropKind::callinfo_bbs, with_line(with_line(callinfo_remote, 2, "7"), 31, "115200"),
         115200, 5400, true},
        {"CALLINFO code 7, no line 31", DropKind::callinfo_bbs, with_line(callinfo_local, 2, "7"), 38400, 86400,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Parsed without an error string, so a row that fails to load is reported with its message
        // and the remaining rows still run.
        DropInfo info = parse(c.kind, c.text);
        EXPECT_EQ(c.baud, info.baud_rate);
        EXPECT_EQ(c.seconds, info.seconds_left);
        EXPECT_EQ(c.ansi, info.caller_ansi);
    }
}

// Covers which line the name is taken from, how DORINFO's two parts are joined, and where the name
// is cut.
TEST(ParseDropFile, CallerNameRules)
{
    const std::string door32 = read_fixture("talisman-door32.sys");
    const std::string dorinfo = read_fixture("remoteaccess-DORINFO1.DEF");
    const std::string chain = read_fixture("wwiv-CHAIN.TXT");
    // Twice the 35 characters that fit, so the expected name is the first half.
    const std::string long_name(70, 'N');
    struct Case {
        DropKind kind;
        std::string text;
        const char* name;
    } cases[] = {
        {DropKind::door32_sys, with_line(door32, 7, ""), "Robbie Whiting"},
        {DropKind::door32_sys, with_line(door32, 7, "  "), "Robbie Whiting"},
        {DropKind::dorinfo_def, with_line(dorinfo, 8, ""), "PETE"},
        {DropKind::dorinfo_def, with_line(dorinfo, 7, "Tom "), "Tom  ROCCA"},
        {DropKind::dorinfo_def, with_line(with_line(dorinfo, 7, std::string(34, 'F')), 8, "LAST"),
         "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},  // no blank left dangling at the cut
        {DropKind::chain_txt, with_line(chain, 2, ""), "MARK S. ATKINSON"},
        {DropKind::chain_txt, with_line(chain, 2, long_name), "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.name, parse(c.kind, c.text).caller_name);
}

// The second name of the formats that carry two: what the door searches
// for when the first finds no player (ENiGMA½ writes the real name on
// DOOR.SYS line 10 and the user name on 36).
TEST(ParseDropFile, OtherNameBesideTheNameRead)
{
    const std::string enigma_door_sys = read_fixture("enigma-0.5.0b-node1-realname-differs-DOOR.SYS");
    const std::string door32 = read_fixture("talisman-door32.sys");
    const std::string chain = read_fixture("wwiv-CHAIN.TXT");
    struct Case {
        const char* label;
        DropKind kind;
        std::string text;
        const char* name;
        const char* other;
    } cases[] = {
        {"ENiGMA DOOR.SYS, real name differs", DropKind::door_sys, enigma_door_sys, "Jane Q Public", "Jane Trader"},
        {"ENiGMA DOOR.SYS, the same names", DropKind::door_sys, read_fixture("enigma-0.5.0b-node1-DOOR.SYS"),
         "Jane Trader", ""},
        {"alias differs only in case", DropKind::door_sys, with_line(enigma_door_sys, 36, "JANE Q PUBLIC"),
         "Jane Q Public", ""},
        {"blank alias line", DropKind::door_sys, with_line(enigma_door_sys, 36, "  "), "Jane Q Public", ""},
        {"31-line DOOR.SYS", DropKind::door_sys, first_lines(enigma_door_sys, 31), "Jane Q Public", ""},
        {"Mystic DOOR.SYS", DropKind::door_sys, read_fixture("mystic-DOOR.SYS"), "Dexter Cellfish", "dexter"},
        {"ENiGMA DOOR32.SYS, real name differs", DropKind::door32_sys,
         read_fixture("enigma-0.5.0b-node1-realname-differs-door32.sys"), "Jane Trader", "Jane Q Public"},
        {"DOOR32.SYS alias and real name", DropKind::door32_sys, door32, "aLPHA", "Robbie Whiting"},
        {"DOOR32.SYS without alias", DropKind::door32_sys, with_line(door32, 7, ""), "Robbie Whiting", ""},
        {"CHAIN.TXT alias and real name", DropKind::chain_txt, chain, "ANTONIN ARTAUD", "MARK S. ATKINSON"},
        {"CHAIN.TXT without alias", DropKind::chain_txt, with_line(chain, 2, ""), "MARK S. ATKINSON", ""},
        {"SFDOORS.DAT: one name", DropKind::sfdoors_dat, sfdoors_remote, "Jane Doe", ""},
        {"DORINFO1.DEF: one name", DropKind::dorinfo_def, read_fixture("remoteaccess-DORINFO1.DEF"), "PETE ROCCA",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both names are checked from one parse, since a swap of the two would leave each of them
        // plausible on its own.
        DropInfo info = parse(c.kind, c.text);
        EXPECT_STREQ(c.name, info.caller_name);
        EXPECT_STREQ(c.other, info.other_name);
    }
}

// Pins the exact wording, because the line number and the quoted text are what a sysop has to find
// the error with.
TEST(ParseDropFile, MalformedFilesNameFileAndLine)
{
    const std::string door32 = read_fixture("talisman-door32.sys");
    const std::string renegade = read_fixture("renegade-DOOR.SYS");
    const std::string dorinfo = read_fixture("sonicbbs-dorinfo1.def");
    std::string chain_mixed;
    for (size_t i = 0; const std::string& line : split(read_fixture("wwiv-CHAIN.TXT")))
        chain_mixed += line + (i++ % 3 ? "\n" : "\r\n");
    // Far longer than the message buffer. The quoted part must be cut and marked with dots, so
    // that the text after it still fits.
    std::string hostile = std::string(65536, 'x');
    struct Case {
        DropKind kind;
        std::string text;
        const char* message;
    } cases[] = {
        {DropKind::door_sys, with_line(renegade, 18, "abc"),
         "DROP line 18: expected a number of seconds, found \"abc\""},
        {DropKind::door_sys, first_lines(renegade, 20), "DROP line 21: missing (the file has 20 lines)"},
        {DropKind::door_sys, with_line(renegade, 1, "LPT1:"), "DROP line 1: expected a COM port (COMn), found \"LPT1:\""},
        {DropKind::door_sys, with_line(renegade, 2, "-300"), "DROP line 2: expected a baud rate, found \"-300\""},
        {DropKind::door_sys, with_line(renegade, 19, hostile),
         "DROP line 19: expected a number of minutes, found \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\""},
        {DropKind::door_sys, with_line(renegade, 21, std::string("\x1b[2J\0z", 6)),
         "DROP line 21: expected a page length, found \"?[2J?z\""},
        {DropKind::door32_sys, "", "DROP line 1: missing (the file is empty)"},
        {DropKind::door32_sys, "2\n", "DROP line 2: missing (the file has 1 line)"},
        {DropKind::door32_sys, with_line(door32, 1, "5"), "DROP line 1: expected a comm type (0, 1 or 2), found \"5\""},
        {DropKind::door32_sys, with_line(door32, 9, "lots"), "DROP line 9: expected a number of minutes, found \"lots\""},
        {DropKind::door32_sys, with_line(with_line(door32, 4, "WWIV 5.9.0"), 9, "lots"),
         "DROP line 9: expected a number of seconds, found \"lots\""},
        {DropKind::dorinfo_def, with_line(dorinfo, 5, "FAST BAUD,N,8,1"),
         "DROP line 5: expected a baud rate (n BAUD,...), found \"FAST BAUD,N,8,1\""},
        {DropKind::dorinfo_def, first_lines(dorinfo, 11), "DROP line 12: missing (the file has 11 lines)"},
        {DropKind::chain_txt, with_line(chain_mixed, 16, "  .58"),
         "DROP line 16: expected a number of seconds, found \"  .58\""},
        {DropKind::chain_txt, with_line(chain_mixed, 20, "fast"), "DROP line 20: expected a baud rate or KB, found \"fast\""},
        {DropKind::sfdoors_dat, with_line(sfdoors_remote, 7, ""), "DROP line 7: expected a number of minutes, found \"\""},
        {DropKind::sfdoors_dat, with_line(sfdoors_remote, 24, "three"),
         "DROP line 24: expected a node number, found \"three\""},
        {DropKind::callinfo_bbs, with_line(callinfo_remote, 2, "-1"),
         "DROP line 2: expected a baud code (0 to 7), found \"-1\""},
        {DropKind::callinfo_bbs, with_line(callinfo_remote, 29, "PORT2"),
         "DROP line 29: expected a COM port (COMn or n), found \"PORT2\""},
    };
    for (const Case& c : cases) {
        std::string error;
        // Passing the string keeps parse() from failing the test on the expected -1. If a row were
        // to load after all, error would be empty and the comparison below would fail.
        parse(c.kind, c.text, &error);
        EXPECT_EQ(c.message, error);
    }
}

// Puts oversized lines where the reader expects a short name, a number and a flag. The file must
// still load, each value cut or clamped to its field.
TEST(ParseDropFile, HostileLinesStayInBounds)
{
    std::string text = read_fixture("mystic-DOOR.SYS");
    text = with_line(text, 10, std::string(65536, 'x'));
    // 70000 nines do not fit in 64 bits. The value must stay large instead of wrapping to
    // something small or negative: above 86400 it gives -1, no limit, as expected below.
    text = with_line(text, 18, std::string(70000, '9'));
    // Replacing lines does not change the number of LFs, so the line numbers used in the calls
    // stay right from one edit to the next. Here the line begins with NUL and thus with neither G
    // nor RIP, so ANSI is off.
    text = with_line(text, 20, std::string(65536, '\0'));
    DropInfo info = parse(DropKind::door_sys, text);
    EXPECT_EQ(std::string(35, 'x'), info.caller_name);
    EXPECT_EQ(-1, info.seconds_left);
    EXPECT_FALSE(info.caller_ansi);

    // The explicit length 5 puts the NUL and the CD behind it into the text; the name must end at
    // the NUL.
    DropInfo named = parse(DropKind::sfdoors_dat, with_line(sfdoors_remote, 2, std::string("AB\0CD", 5)));
    EXPECT_STREQ("AB", named.caller_name);
}

// Builds one record per size and checks that the size alone selects the place of the attributes
// and the screen length.
TEST(ApplyExitinfo, VariantsBySize)
{
    struct Case {
        size_t size;
        size_t attributes_at;
        // Bit 1 is clearing, bit 2 pausing, bit 3 ANSI. 0x0a = 8 + 2 sets ANSI and clearing; 0x0c
        // = 8 + 4 sets ANSI and pausing; 0x06 = 4 + 2 sets clearing and pausing. A clear bit must
        // turn off what the drop file had on.
        unsigned char attributes;
        size_t lines_at;
        int lines;
        bool clearing;
        bool pausing;
        bool ansi;
        // Differs from lines when the record does not count: at 451 bytes it is ignored as a
        // whole, and a length of 0 is no length, so both keep the 24 of the drop file.
        int expected_lines;
    } cases[] = {
        {451, 360, 0x00, 389, 40, true, true, true, 24},    // too short: ignored
        {452, 360, 0x00, 389, 0, false, false, false, 24},  // no screen length: kept
        {476, 360, 0x04, 389, 43, false, true, false, 43},
        {476, 360, 0x02, 389, 43, true, false, false, 43},
        {644, 360, 0x0a, 389, 30, true, false, true, 30},   // QuickBBS 2.75 tail
        {903, 360, 0x0c, 389, 50, false, true, true, 50},   // Synchronet's QuickBBS 2.9
        {1493, 360, 0x06, 389, 60, true, true, false, 60},  // RA 1.0x extended
        {2363, 675, 0x08, 723, 40, false, false, true, 40}, // RA 2.x
        {2363, 675, 0x02, 723, 40, true, false, false, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<unsigned char> record(c.size, 0);
        // What another variant keeps at these places must not be read.
        for (size_t decoy : {size_t(360), size_t(645), size_t(675), size_t(701)})
            if (decoy < c.size && decoy != c.attributes_at) record[decoy] = 0xff;
        // A reader that took the length from another variant's place would report 99, which no row
        // expects. The bounds check leaves out places beyond a short record.
        for (size_t decoy : {size_t(389), size_t(648), size_t(723)})
            if (decoy + 1 < c.size && decoy != c.lines_at) record[decoy] = 99;
        record[c.attributes_at] = c.attributes;
        record[c.lines_at] = static_cast<unsigned char>(c.lines);
        // Parsed again for each case, since apply_exitinfo() overwrites the values. It starts with
        // ANSI on, 24 lines, and pausing and clearing on, so a row shows both what the record
        // changes and what it leaves.
        DropInfo info = parse(DropKind::door_sys, read_fixture("mystic-DOOR.SYS"));
        apply_exitinfo(record.data(), record.size(), &info);
        EXPECT_EQ(c.clearing, info.screen_clearing);
        EXPECT_EQ(c.pausing, info.page_pausing);
        EXPECT_EQ(c.ansi, info.caller_ansi);
        EXPECT_EQ(c.expected_lines, info.screen_lines);
    }
}

// A scratch directory that is the current directory for one test.
struct InDirectory {
    std::string path;
    std::string previous;
    // EXPECT is used here and in the destructor because the ASSERT macros return from their
    // function and do not compile in a constructor or destructor.
    InDirectory()
    {
        // A writable array, because mkdtemp() replaces the X characters in place.
        char pattern[] = "/tmp/veldro-drop-XXXXXX";
        path = mkdtemp(pattern);
        char cwd[4096];
        // Must be taken before chdir(), as it is the directory the destructor goes back to.
        previous = getcwd(cwd, sizeof cwd);
        EXPECT_EQ(0, chdir(path.c_str()));
        // Asked again after the change, so that path holds the resolved name even where /tmp is a
        // symbolic link. The "No drop file found in" message is compared with it.
        path = getcwd(cwd, sizeof cwd);
    }
    // Leaves the directory before removing it, so the next test does not start in one that is
    // gone. Errors of the removal are ignored; a leftover scratch directory does not fail a test.
    ~InDirectory()
    {
        EXPECT_EQ(0, chdir(previous.c_str()));
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // Writes to a name relative to the current directory, so it works only while this object's
    // directory is the current one; a subdirectory must exist beforehand. The size comes from the
    // string, so records full of NUL bytes are written whole. A failed open ends this function but
    // not the calling test.
    void write(const char* name, const std::string& bytes) const
    {
        FILE* file = fopen(name, "wb");
        ASSERT_NE(nullptr, file);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
};

// The sample each file name is written with; its caller shows which was read.
std::string sample_for(const std::string& name)
{
    std::string upper;
    // The cast matters: toupper() is defined only for values of unsigned char and EOF, and a plain
    // char may be negative.
    for (char c : name) upper += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (upper == "DOOR32.SYS") return read_fixture("talisman-door32.sys");
    if (upper.rfind("DORINFO", 0) == 0) return with_line(read_fixture("sonicbbs-dorinfo1.def"), 7, upper);
    if (upper == "DOOR.SYS") return read_fixture("mystic-DOOR.SYS");
    if (upper == "CHAIN.TXT") return read_fixture("wwiv-CHAIN.TXT");
    if (upper == "SFDOORS.DAT") return sfdoors_remote;
    // Any name not matched above gets this text, so a misspelt name in a test shows up as the
    // caller John Smith.
    return callinfo_remote;
}

// Each row puts several files side by side, or one alone, and expects one choice.
TEST(ReadDropFile, PicksByPrecedenceAndNodeInAnyCase)
{
    struct Case {
        std::vector<const char*> files;
        // Node 3 takes DORINFO3.DEF over DORINFO1.DEF, and falls back to DORINFO1.DEF without it.
        // Node 12 has no file of its own and uses DORINFO1.DEF. Node 2 must not take DORINFO3.DEF,
        // another node's file, and goes on to Chain.Txt.
        int node;
        // Spelled as on disk, since file_name reports the name that was found and not the one
        // looked for.
        const char* chosen;
        DropKind kind;
        const char* caller;
    } cases[] = {
        {{"door32.sys", "DOOR.SYS", "DORINFO1.DEF"}, 1, "door32.sys", DropKind::door32_sys, "aLPHA"},
        {{"DORINFO3.DEF", "DORINFO1.DEF", "DOOR.SYS"}, 3, "DORINFO3.DEF", DropKind::dorinfo_def, "DORINFO3.DEF"},
        {{"dorinfo1.def", "DOOR.SYS"}, 3, "dorinfo1.def", DropKind::dorinfo_def, "DORINFO1.DEF"},
        {{"DORINFO1.DEF", "DORINFO2.DEF"}, 12, "DORINFO1.DEF", DropKind::dorinfo_def, "DORINFO1.DEF"},
        {{"DORINFO3.DEF", "Chain.Txt"}, 2, "Chain.Txt", DropKind::chain_txt, "ANTONIN ARTAUD"},
        {{"CALLINFO.BBS", "SFDOORS.DAT", "CHAIN.TXT", "Door.Sys"}, 1, "Door.Sys", DropKind::door_sys,
         "Dexter Cellfish"},
        {{"callinfo.bbs", "sfdoors.dat"}, 1, "sfdoors.dat", DropKind::sfdoors_dat, "Jane Doe"},
        {{"CALLINFO.BBS"}, 1, "CALLINFO.BBS", DropKind::callinfo_bbs, "John Smith"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // Made inside the loop, so each row starts with an empty directory and no file of the row
        // before can be picked. It is also removed when the ASSERT below leaves the test.
        InDirectory directory;
        for (const char* name : c.files) directory.write(name, sample_for(name));
        DropInfo info;
        char error[300] = "";
        ASSERT_EQ(0, read_drop_file(c.node, &info, error, sizeof error)) << error;
        EXPECT_STREQ(c.chosen, info.file_name);
        EXPECT_EQ(c.kind, info.kind);
        EXPECT_STREQ(c.caller, info.caller_name);
    }
}

TEST(ReadDropFile, AppliesExitinfoBeside)
{
    InDirectory directory;
    directory.write("DORINFO1.DEF", read_fixture("remoteaccess-DORINFO1.DEF"));
    // 476 bytes select the basic record. The zero byte at 360 turns ANSI, pausing and clearing
    // off, and 30 at 389 sets the screen length that DORINFO1.DEF lacks.
    std::string record(476, '\0');
    record[389] = 30;
    directory.write("exitinfo.bbs", record);
    DropInfo info;
    char error[300] = "";
    ASSERT_EQ(0, read_drop_file(1, &info, error, sizeof error)) << error;
    EXPECT_FALSE(info.caller_ansi);
    EXPECT_FALSE(info.page_pausing);
    EXPECT_FALSE(info.screen_clearing);
    EXPECT_EQ(30, info.screen_lines);
    // The record changes display settings only; the caller still comes from the drop file.
    EXPECT_STREQ("PETE ROCCA", info.caller_name);
}

// Each block has its own InDirectory, which is left and removed at the closing brace before the
// next one is made.
TEST(ReadDropFile, Failures)
{
    char error[300];
    DropInfo info;
    {
        InDirectory directory;
        // A drop file is there, but for node 2. A search for node 3 must pass over it, and the
        // message lists DORINFO3.DEF and the fallback DORINFO1.DEF as the names tried.
        directory.write("DORINFO2.DEF", sample_for("DORINFO2.DEF"));
        ASSERT_EQ(-1, read_drop_file(3, &info, error, sizeof error));
        EXPECT_EQ("No drop file found in " + directory.path +
                      " (looked for DOOR32.SYS, DORINFO3.DEF, DORINFO1.DEF, DOOR.SYS, CHAIN.TXT, SFDOORS.DAT, "
                      "CALLINFO.BBS)",
                  error);
    }
    {
        InDirectory directory;
        // A directory of that name is found by the search but cannot be read as a file. The result
        // must be the system's error text and not "No drop file found".
        ASSERT_EQ(0, mkdir("DOOR.SYS", 0755));
        ASSERT_EQ(-1, read_drop_file(1, &info, error, sizeof error));
        EXPECT_STREQ("Cannot read DOOR.SYS: Is a directory", error);
    }
    {
        InDirectory directory;
        // Written in lower case, and the message must name it that way, so that it points at the
        // file as it is on disk.
        directory.write("door.sys", with_line(read_fixture("mystic-DOOR.SYS"), 18, "abc"));
        ASSERT_EQ(-1, read_drop_file(1, &info, error, sizeof error));
        EXPECT_STREQ("door.sys line 18: expected a number of seconds, found \"abc\"", error);
    }
    {
        InDirectory directory;
        directory.write("DOOR.SYS", read_fixture("mystic-DOOR.SYS"));
        // The drop file itself is good here. An EXITINFO.BBS that exists but cannot be read still
        // fails the whole call instead of being passed over.
        ASSERT_EQ(0, mkdir("EXITINFO.BBS", 0755));
        ASSERT_EQ(-1, read_drop_file(1, &info, error, sizeof error));
        EXPECT_STREQ("Cannot read EXITINFO.BBS: Is a directory", error);
    }
}

// The rejected names are near misses: no character or two in place of the DORINFO digit, a
// character that is neither letter nor digit, a further extension, and a path ending in a slash,
// whose last part is empty.
TEST(DropKindOfName, KnownNamesInAnyCaseAndTheirNodes)
{
    struct Case {
        const char* path;
        int result;
        DropKind kind;
        // The digit of DORINFO1 to DORINFO9, 0 for the other names. In rows with result -1, kind
        // and node are fillers that are not compared.
        int node;
    } cases[] = {
        {"DOOR32.SYS", 0, DropKind::door32_sys, 0},
        {"/bbs/temp1/door32.sys", 0, DropKind::door32_sys, 0},
        {"node1/Door.Sys", 0, DropKind::door_sys, 0},
        {"CHAIN.TXT", 0, DropKind::chain_txt, 0},
        {"sfdoors.dat", 0, DropKind::sfdoors_dat, 0},
        {"CallInfo.Bbs", 0, DropKind::callinfo_bbs, 0},
        {"DORINFO1.DEF", 0, DropKind::dorinfo_def, 1},
        {"/x/dorinfo9.def", 0, DropKind::dorinfo_def, 9},
        // Above node 9 boards disagree on the letter: the kind only.
        {"DORINFOA.DEF", 0, DropKind::dorinfo_def, 0},
        {"dorinfo0.def", 0, DropKind::dorinfo_def, 0},
        {"DORINFO.DEF", -1, DropKind::door32_sys, 0},
        {"DORINFO12.DEF", -1, DropKind::door32_sys, 0},
        {"DORINFO_.DEF", -1, DropKind::door32_sys, 0},
        {"EXITINFO.BBS", -1, DropKind::door32_sys, 0},
        {"DOOR.SYS.bak", -1, DropKind::door32_sys, 0},
        {"/bbs/DOOR.SYS/", -1, DropKind::door32_sys, 0},
        {"", -1, DropKind::door32_sys, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DropKind kind = DropKind::door32_sys;
        // Starts at -1, which no row expects, so a successful call that did not set the node would
        // fail.
        int16_t node = -1;
        EXPECT_EQ(c.result, drop_kind_of_name(c.path, &kind, &node));
        if (c.result == 0) {
            EXPECT_EQ(c.kind, kind);
            EXPECT_EQ(c.node, node);
        }
    }
}

// The named file is read, not the one the search would pick; in any letter
// case in its own directory, with the EXITINFO.BBS of that directory.
TEST(ReadNamedDropFile, ReadsThatFileWithTheExitinfoBesideIt)
{
    InDirectory directory;
    // DOOR32.SYS comes first in the search, so if the reader searched the current directory
    // instead of using the path, the kind and the caller would be wrong.
    directory.write("DOOR32.SYS", sample_for("DOOR32.SYS"));
    // An all-zero record would turn ANSI off and leave the length at the drop file's 24. The ANSI
    // and length checks below thus fail if this one were applied in place of node3's.
    directory.write("EXITINFO.BBS", std::string(476, '\0'));
    ASSERT_EQ(0, mkdir("node3", 0755));
    directory.write("node3/door.sys", sample_for("DOOR.SYS"));
    std::string record(476, '\0');
    // Only the ANSI bit is set, so pausing must go off while ANSI stays on.
    record[360] = 0x08;
    record[389] = 30;
    directory.write("node3/exitinfo.bbs", record);
    DropInfo info;
    char error[600] = "";
    // Asked for as DOOR.SYS while the disk has door.sys. file_name must keep the directory part
    // and take the spelling found on disk.
    ASSERT_EQ(0, read_named_drop_file("node3/DOOR.SYS", &info, error, sizeof error)) << error;
    EXPECT_EQ(DropKind::door_sys, info.kind);
    EXPECT_STREQ("node3/door.sys", info.file_name);
    EXPECT_STREQ("Dexter Cellfish", info.caller_name);
    EXPECT_EQ(30, info.screen_lines);
    EXPECT_TRUE(info.caller_ansi);
    EXPECT_FALSE(info.page_pausing);

    // Without an EXITINFO.BBS beside it the one in the current directory
    // does not count.
    ASSERT_EQ(0, mkdir("node5", 0755));
    // The digit 5 of the name becomes the node number, which the text of a DORINFO file does not
    // hold.
    directory.write("node5/DORINFO5.DEF", sample_for("DORINFO5.DEF"));
    ASSERT_EQ(0, read_named_drop_file(("node5/DORINFO5.DEF"), &info, error, sizeof error)) << error;
    EXPECT_EQ(DropKind::dorinfo_def, info.kind);
    EXPECT_EQ(5, info.node_number);
    // Would be false if the all-zero EXITINFO.BBS of the current directory had been applied.
    EXPECT_TRUE(info.page_pausing);
    EXPECT_STREQ("DORINFO5.DEF", info.caller_name);
}

// Checks that a named file which does not work is an error and does not lead to a search for
// another one.
TEST(ReadNamedDropFile, Failures)
{
    InDirectory directory;
    directory.write("DOOR.SYS", sample_for("DOOR.SYS"));
    // The content is a good DOOR.SYS, so the refusal can only come from the name.
    directory.write("USER.DAT", sample_for("DOOR.SYS"));
    struct Case {
        const char* path;
        // CHAIN.TXT must fail although a readable DOOR.SYS lies beside it. For a missing directory
        // the message names the path as it was given.
        const char* error;
    } cases[] = {
        {"USER.DAT",
         "USER.DAT is not a drop file the door reads (DOOR32.SYS, DORINFOn.DEF, DOOR.SYS, CHAIN.TXT, SFDOORS.DAT or "
         "CALLINFO.BBS)"},
        {"CHAIN.TXT", "Cannot read CHAIN.TXT: No such file or directory"},
        {"nowhere/DOOR.SYS", "Cannot read nowhere/DOOR.SYS: No such file or directory"},
    };
    for (const Case& c : cases) {
        DropInfo info;
        // Emptied for each row, so a call that failed without writing a message could not pass
        // with the text of the row before.
        char error[600] = "";
        EXPECT_EQ(-1, read_named_drop_file(c.path, &info, error, sizeof error)) << c.path;
        EXPECT_STREQ(c.error, error);
    }
}

}  // namespace
