// Telnet input filter for a raw telnet socket handed over by the BBS: takes
// the bytes read from the socket and gives back the caller's data, with every
// command, option negotiation and subnegotiation removed and IAC IAC turned
// into one 0xFF byte. Harmless on a socket the BBS has decoded already (it
// holds no IAC then). No I/O; the state carries a command split across reads.
#pragma once

#include <cstddef>
#include <cstdint>

enum class TelnetState : uint8_t { data, command, option, subnegotiation, subnegotiation_command };

// A subnegotiation that never ends would swallow the caller's typing: after
// this many bytes (the option's included) it counts as ended, and what
// follows is data. Real ones stay well under it: a window size is 5 bytes
// (9 with doubled 0xFF), a terminal type at most 42, a speed, an X display,
// a LINEMODE SLC list or an environment of a few variables some dozens.
constexpr size_t telnet_subnegotiation_limit = 256;

struct TelnetFilter {
    TelnetState state = TelnetState::data;
    size_t subnegotiation_length = 0;  // bytes swallowed in the current subnegotiation
};

// Filters length bytes of input into output (room for length bytes; the
// result is never longer). Returns the number of data bytes written.
size_t telnet_filter(TelnetFilter* filter, const unsigned char* input, size_t length, unsigned char* output);
