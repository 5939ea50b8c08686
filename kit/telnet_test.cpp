/*
 * Runs byte strings through telnet_filter one read at a time and compares the data that is left.
 * Each call of filter() starts a new TelnetFilter and keeps it over all its reads, which is what
 * lets a command cut between two reads be recognised.
 */
#include "kit/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

std::string filter(const std::vector<std::string>& reads)
{
    TelnetFilter state;
    std::string data;
    for (const std::string& read : reads) {
        // The result is never longer than the input, so a buffer of the read's size is enough; the
        // unused tail is cut off below.
        std::string out(read.size(), '\0');
        size_t length = telnet_filter(&state, reinterpret_cast<const unsigned char*>(read.data()), read.size(),
                                      reinterpret_cast<unsigned char*>(out.data()));
        data += out.substr(0, length);
    }
    return data;
}

struct TelnetCase {
    const char* name;
    std::vector<std::string> reads;
    std::string data;
};

TEST(TelnetFilter, Table)
{
    // The s suffix keeps NUL bytes inside the strings. Literals are split before a letter such as
    // b, which would otherwise be read as another digit of the hex escape.
    const TelnetCase cases[] = {
        {"plain data", {"hello\r\n"s}, "hello\r\n"s},
        {"IAC IAC is one 0xFF", {"a\xff\xff" "b"s}, "a\xff" "b"s},
        {"negotiations dropped", {"\xff\xfb\x01\xff\xfd\x03x\xff\xfe\x22\xff\xfc\x18y"s}, "xy"s},
        {"two-byte commands dropped", {"a\xff\xf1" "b\xff\xf9" "c"s}, "abc"s},
        {"subnegotiation dropped", {"a\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0" "b"s}, "ab"s},
        {"IAC IAC inside a subnegotiation", {"\xff\xfa\x18\xff\xff\x00\xff\xf0" "z"s}, "z"s},
        {"subnegotiation without IAC SE ends at the next command", {"\xff\xfa\x18\x00\xff\xfb\x01q"s}, "q"s},
        {"IAC split across reads", {"a\xff"s, "\xff" "b"s}, "a\xff" "b"s},
        {"negotiation split across reads", {"a\xff"s, "\xfb"s, "\x01" "b"s}, "ab"s},
        {"subnegotiation split across reads", {"\xff\xfa\x1f"s, "\x00\x50"s, "\xff"s, "\xf0" "c"s}, "c"s},
        {"CR NUL passes to the key decoder", {"\r\0"s}, "\r\0"s},
    };
    for (const TelnetCase& c : cases) EXPECT_EQ(c.data, filter(c.reads)) << c.name;
}

TEST(TelnetFilter, EndlessSubnegotiationGivesTheLineBack)
{
    // No IAC SE ever comes. Of the 2005 bytes after the opening, at least six must be swallowed,
    // yet the second read must arrive whole.
    std::string endless = "\xff\xfa\x18" + std::string(2000, 'x');
    std::string data = filter({endless, "typed"});
    EXPECT_LT(data.size(), 2000u);
    EXPECT_EQ("typed", data.substr(data.size() - 5));
}

}  // namespace
