/*
 * Runs a byte-at-a-time state machine over each read and copies only data bytes to the output. The
 * command byte after an IAC is decoded in one helper, shared by plain data and by a subnegotiation
 * that breaks off. State and count live in the caller's filter, so one connection's reads must
 * pass through the same filter in order.
 */
#include "kit/line/telnet.h"

namespace {
constexpr unsigned char iac = 255;
constexpr unsigned char dont = 254;
constexpr unsigned char will = 251;
constexpr unsigned char sb = 250;
constexpr unsigned char se = 240;
}  // namespace

// The byte after an IAC.
static void take_command(TelnetFilter* filter, unsigned char byte, unsigned char* output, size_t* written)
{
    if (byte == iac) {
        output[(*written)++] = iac;
        filter->state = TelnetState::data;
    } else if (byte >= will && byte <= dont) {
        // 251 to 254 carry one more byte, the option: FF FB 01 is dropped whole.
        filter->state = TelnetState::option;
    } else if (byte == sb) {
        filter->state = TelnetState::subnegotiation;
        // The limit holds per subnegotiation; a count left from an earlier one would cut this one
        // short.
        filter->subnegotiation_length = 0;
    } else {
        filter->state = TelnetState::data;  // NOP, GA, AYT, a stray SE ...
    }
}

size_t telnet_filter(TelnetFilter* filter, const unsigned char* input, size_t length, unsigned char* output)
{
    // An input byte yields at most one output byte, so written never passes i.
    size_t written = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = input[i];
        switch (filter->state) {
        case TelnetState::data:
            if (byte == iac)
                filter->state = TelnetState::command;
            else
                output[written++] = byte;
            break;
        case TelnetState::command:
            take_command(filter, byte, output, &written);
            break;
        case TelnetState::option:
            filter->state = TelnetState::data;
            break;
        case TelnetState::subnegotiation:
            if (byte == iac) {
                filter->state = TelnetState::subnegotiation_command;
            } else if (filter->subnegotiation_length == telnet_subnegotiation_limit) {
                // With 256 bytes swallowed, the 257th is already data and is kept.
                filter->state = TelnetState::data;
                output[written++] = byte;
            } else {
                ++filter->subnegotiation_length;
            }
            break;
        case TelnetState::subnegotiation_command:
            if (byte == se) {
                filter->state = TelnetState::data;
            } else if (byte == iac) {
                // Neither byte of the pair adds to the count.
                filter->state = TelnetState::subnegotiation;  // an escaped 0xFF inside it
            } else {
                // A peer that forgot IAC SE: take the byte as the next
                // command, as if the subnegotiation had ended.
                take_command(filter, byte, output, &written);
            }
            break;
        }
    }
    return written;
}
