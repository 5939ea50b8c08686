// Fuzz target for the caller's input path: bytes from a raw telnet socket
// through the telnet filter into the key decoder, in reads of any size.
//
// Input: chunks of [n] [n mod 64 bytes]; n of 0 lets the escape-time pass
// instead of a read (the reader then calls key_decoder_expire when a
// sequence is pending).
//
// Beyond the sanitizers it checks the two modules' promises: the filter's
// output never outgrows its input, does not depend on how the bytes were
// split into reads and is the input itself when that holds no IAC (0xFF);
// the decoder completes at most key_decoder_max_keys keys a byte, nothing
// waits after an expiry, and no key is NUL, a bare LF or DEL.
// Without an ESC in the data the keys must be exactly the plain ones: each
// CR, CR LF, CR NUL or lone LF one Enter (13), DEL Backspace (8), NUL
// nothing, every other byte itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kit/line/keys.h"
#include "kit/line/telnet.h"

namespace {

void check_keys(const DecodedKey* keys, int count)
{
    if (count < 0 || count > key_decoder_max_keys) abort();
    for (int i = 0; i < count; ++i) {
        if (keys[i].kind != KeyKind::character) continue;
        if (keys[i].code == 0 || keys[i].code == '\n' || keys[i].code == 127) abort();
    }
}

// The keys of data that holds no ESC.
std::vector<uint8_t> plain_keys(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> keys;
    bool after_cr = false;
    for (uint8_t byte : data) {
        if (byte == '\r') {
            keys.push_back(13);
        } else if (byte == '\n') {
            if (!after_cr) keys.push_back(13);
        } else if (byte == 127) {
            keys.push_back(8);
        } else if (byte != 0) {
            keys.push_back(byte);
        }
        after_cr = byte == '\r';
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TelnetFilter filter;
    KeyDecoder decoder;
    std::vector<uint8_t> whole;
    std::vector<uint8_t> chunked;
    std::vector<uint8_t> characters;
    bool any_escape = false;
    DecodedKey keys[key_decoder_max_keys];
    size_t at = 0;
    while (at < size) {
        size_t length = data[at++] % 64;
        if (length == 0) {
            if (!key_decoder_pending(&decoder)) continue;
            int count = key_decoder_expire(&decoder, keys);
            check_keys(keys, count);
            if (key_decoder_pending(&decoder)) abort();
            continue;
        }
        if (length > size - at) length = size - at;
        // An exact-size copy, so that a read past the chunk is caught.
        std::vector<uint8_t> input(data + at, data + at + length);
        std::vector<uint8_t> output(length);
        size_t written = telnet_filter(&filter, input.data(), length, output.data());
        if (written > length) abort();
        whole.insert(whole.end(), input.begin(), input.end());
        chunked.insert(chunked.end(), output.begin(), output.begin() + static_cast<long>(written));
        for (size_t i = 0; i < written; ++i) {
            if (output[i] == 27) any_escape = true;
            int count = key_decoder_feed(&decoder, output[i], keys);
            check_keys(keys, count);
            for (int k = 0; k < count; ++k) {
                if (keys[k].kind == KeyKind::character) characters.push_back(keys[k].code);
                else if (!any_escape) abort();  // Alt, Up and Down come only from ESC
            }
        }
        at += length;
    }
    TelnetFilter one_read;
    std::vector<uint8_t> output(whole.size());
    size_t written = telnet_filter(&one_read, whole.data(), whole.size(), output.data());
    if (written != chunked.size() || (written > 0 && memcmp(output.data(), chunked.data(), written) != 0)) abort();
    if (std::find(whole.begin(), whole.end(), 0xFF) == whole.end() && chunked != whole) abort();
    if (!any_escape && characters != plain_keys(chunked)) abort();
    return 0;
}
