#include "kit/line/telnet.h"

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

// An IAC SB that never gets its IAC SE swallows no more than a real one
// could need; the caller's keys after that come through, in any split.
TEST(TelnetFilter, EndlessSubnegotiationEndsAtItsBound)
{
    std::string start = "\xff\xfa\x18";  // the option byte counts
    std::string swallowed(telnet_subnegotiation_limit - 1, 'x');
    std::string typed = "d\rq\r" + std::string(200, 'k');
    EXPECT_EQ(typed, filter({start + swallowed + typed}));
    EXPECT_EQ(typed, filter({start, swallowed, typed.substr(0, 1), typed.substr(1)}));
    // A real terminal type, the longest RFC 1091 allows, is still dropped whole.
    EXPECT_EQ("z", filter({"\xff\xfa\x18\x00" + std::string(40, 'T') + "\xff\xf0" "z"}));
}

}  // namespace
