// Telnet input filter for a raw telnet socket handed over by the BBS: takes
// the bytes read from the socket and gives back the caller's data, with every
// command, option negotiation and subnegotiation removed and IAC IAC turned
// into one 0xFF byte. Harmless on a socket the BBS has decoded already (it
// holds no IAC then). No I/O; the state carries a command split across reads.
#pragma once

#include <cstddef>
#include <cstdint>

enum class TelnetState : uint8_t { data, command, option, subnegotiation, subnegotiation_command };

struct TelnetFilter {
    TelnetState state = TelnetState::data;
    size_t subnegotiation_length = 0;  // bytes swallowed in the current subnegotiation
};

// Filters length bytes of input into output (room for length bytes; the
// result is never longer). Returns the number of data bytes written.
size_t telnet_filter(TelnetFilter* filter, const unsigned char* input, size_t length, unsigned char* output);
