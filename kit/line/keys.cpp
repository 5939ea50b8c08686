/*
 * Runs a state machine over terminal input, one byte per call, and keeps what it must remember in
 * the caller's KeyDecoder, so a sequence may be split anywhere between reads. Ground bytes go to
 * feed_ground; the other states finish a sequence or return to ground and hand on the byte that
 * did not fit. The result counts the valid entries in the caller's array.
 */
#include "kit/line/keys.h"

namespace {
constexpr unsigned char esc = 27;
// Longer CSI sequences do not occur from real terminals; a longer run is
// line noise and is abandoned rather than swallowing what follows.
constexpr uint8_t csi_limit = 32;

DecodedKey character(unsigned char code) { return {KeyKind::character, code}; }
}  // namespace

// A byte outside any escape sequence.
static int feed_ground(KeyDecoder* decoder, unsigned char byte, DecodedKey* keys)
{
    // Read before the overwrite below, so the flag covers just the next byte: CR LF LF gives 13,
    // nothing, 13.
    bool after_cr = decoder->after_cr;
    decoder->after_cr = byte == '\r';
    switch (byte) {
    case '\r':
        keys[0] = character(13);
        return 1;
    case '\n':
        if (after_cr) return 0;
        keys[0] = character(13);
        return 1;
    case 0:
        return 0;
    case 127:
        keys[0] = character(8);
        return 1;
    case esc:
        decoder->state = DecoderState::escape;
        return 0;
    default:
        keys[0] = character(byte);
        return 1;
    }
}

int key_decoder_feed(KeyDecoder* decoder, unsigned char byte, DecodedKey* keys)
{
    switch (decoder->state) {
    case DecoderState::ground:
        return feed_ground(decoder, byte, keys);
    case DecoderState::escape:
        if (byte == '[') {
            decoder->state = DecoderState::csi;
            decoder->csi_first = 0;
            decoder->csi_length = 0;
            return 0;
        }
        if (byte == 'O') {
            decoder->state = DecoderState::ss3;
            return 0;
        }
        // Space, DEL and bytes from 128 up are no Alt keys and take the two-key path below.
        if (byte > ' ' && byte < 127) {
            decoder->state = DecoderState::ground;
            decoder->after_cr = false;
            keys[0] = {KeyKind::alt, byte};
            return 1;
        }
        // ESC then a control key (another ESC, Enter ...): both are keys.
        decoder->state = DecoderState::ground;
        keys[0] = character(esc);
        // The state must be ground before this call because feed_ground may change it: ESC ESC
        // yields 27 and leaves the second ESC pending.
        return 1 + feed_ground(decoder, byte, keys + 1);
    case DecoderState::csi:
        if (byte >= 0x40 && byte <= 0x7e) {
            decoder->state = DecoderState::ground;
            decoder->after_cr = false;
            // Up and Down count with no parameter or a lone 1: ESC [ 1 A is Up, but ESC [ 1 ; 5 A
            // has length 3 and gives nothing.
            bool plain = decoder->csi_first == 0 || (decoder->csi_first == '1' && decoder->csi_length == 1);
            if (plain && byte == 'A') {
                keys[0] = {KeyKind::up, 0};
                return 1;
            }
            if (plain && byte == 'B') {
                keys[0] = {KeyKind::down, 0};
                return 1;
            }
            return 0;  // other keys and the terminal's answers
        }
        // The 33rd byte fails the length test and is decoded as an ordinary key.
        if (byte >= 0x20 && byte <= 0x3f && decoder->csi_length < csi_limit) {
            if (decoder->csi_length == 0) decoder->csi_first = byte;
            ++decoder->csi_length;
            return 0;
        }
        // Not a sequence after all: drop what came so far, keep the byte.
        decoder->state = DecoderState::ground;
        return feed_ground(decoder, byte, keys);
    case DecoderState::ss3:
        decoder->state = DecoderState::ground;
        if (byte >= 0x40 && byte <= 0x7e) {
            decoder->after_cr = false;
            if (byte == 'A') {
                keys[0] = {KeyKind::up, 0};
                return 1;
            }
            if (byte == 'B') {
                keys[0] = {KeyKind::down, 0};
                return 1;
            }
            return 0;
        }
        keys[0] = {KeyKind::alt, 'O'};
        return 1 + feed_ground(decoder, byte, keys + 1);
    }
    return 0;
}

bool key_decoder_pending(const KeyDecoder* decoder) { return decoder->state != DecoderState::ground; }

int key_decoder_expire(KeyDecoder* decoder, DecodedKey* keys)
{
    // Call this only while a sequence is pending: in ground it writes no key but clears after_cr,
    // so the LF of a split CR LF would become a second Enter.
    DecoderState state = decoder->state;
    decoder->state = DecoderState::ground;
    decoder->after_cr = false;
    switch (state) {
    case DecoderState::escape:
        keys[0] = character(esc);
        return 1;
    case DecoderState::ss3:
        keys[0] = {KeyKind::alt, 'O'};
        return 1;
    default:
        return 0;
    }
}

// after_cr is kept, so an LF whose CR came just before the reset is still swallowed.
void key_decoder_reset(KeyDecoder* decoder) { decoder->state = DecoderState::ground; }
