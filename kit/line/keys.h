// Key decoder: turns the bytes a caller's terminal sends into keys. No I/O.
//
// - Enter arrives as CR, CR LF, CR NUL or a bare LF; each is one 13, also
//   when the pair is split across two reads. DEL (127) is Backspace (8).
//   NUL alone is no key (0 means "no key" to the door).
// - Escape sequences (CSI ... final, SS3 x) are cursor and function keys or
//   a terminal's answers to queries (CSI ... R, CSI ? ... c); none of them is
//   a key, except that Up and Down are told apart for the sysop's console.
// - ESC followed by a plain character is Alt and that character.
// - A lone ESC is a partial sequence: it becomes the key 27 only when the
//   caller's side sends nothing more within the escape-time, which the
//   reader measures and reports with key_decoder_expire().
#pragma once

#include <cstddef>
#include <cstdint>

enum class KeyKind : uint8_t { character, alt, up, down };

struct DecodedKey {
    KeyKind kind;
    unsigned char code;  // the character (character, alt); 0 otherwise
};

enum class DecoderState : uint8_t { ground, escape, csi, ss3 };

struct KeyDecoder {
    DecoderState state = DecoderState::ground;
    bool after_cr = false;          // an LF or NUL right after CR belongs to it
    unsigned char csi_first = 0;    // first parameter byte of a CSI sequence, 0 = none yet
    uint8_t csi_length = 0;         // bytes of the CSI sequence so far
};

// Most keys one byte can complete (an ESC cut short and the byte itself).
constexpr int key_decoder_max_keys = 2;

// Feeds one byte; writes the keys it completes to keys (room for
// key_decoder_max_keys) and returns their number.
int key_decoder_feed(KeyDecoder* decoder, unsigned char byte, DecodedKey* keys);

// Whether a partial escape sequence waits for more bytes (the reader then
// waits at most the escape-time before calling key_decoder_expire).
bool key_decoder_pending(const KeyDecoder* decoder);

// The escape-time has passed with nothing more: a lone ESC becomes 27, ESC O
// becomes Alt-O, a cut-off CSI sequence is dropped. Returns the keys written.
int key_decoder_expire(KeyDecoder* decoder, DecodedKey* keys);

// Forgets a partial escape sequence (keys typed ahead are being thrown away).
void key_decoder_reset(KeyDecoder* decoder);
