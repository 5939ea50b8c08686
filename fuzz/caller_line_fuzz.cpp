// Fuzz target for the kit's reading of the caller's line: a raw telnet
// socket behind the kit's system seam, bytes arriving in reads at scripted
// moments, taken by the door one key at a time with door_get_key.
//
// Input: chunks of [h] [h mod 64 bytes], each arriving (h / 64) x 40 ms
// after the one before; at most 128 bytes in all, which keeps the kit's key
// queue from overflowing. The moments never fall on an escape-time's end
// (a multiple of 40 ms against 100 ms), so which comes first is never a tie.
//
// The keys the door gets must be those of the telnet filter and the key
// decoder run over the same reads, with each partial escape sequence given
// up when the escape-time has passed since its ESC with nothing more: Alt as
// ESC and the character, cursor keys dropped.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "kit/kit.h"
#include "kit/line/keys.h"
#include "kit/line/telnet.h"
#include "kit/session/session.h"
#include "kit/sys/system.h"

namespace {

// A descriptor number no real file has in the process.
constexpr int caller_fd = 900;
constexpr size_t most_bytes = 128;

struct Arrival {
    int64_t at_ms;
    std::vector<uint8_t> bytes;
};

std::deque<Arrival> arrivals;
int64_t now_ms;

bool arrived() { return !arrivals.empty() && arrivals.front().at_ms <= now_ms; }

ssize_t scripted_read(int fd, void* buffer, size_t size)
{
    if (fd != caller_fd || !arrived()) {
        errno = fd != caller_fd ? EBADF : EAGAIN;
        return -1;
    }
    Arrival& next = arrivals.front();
    size_t count = next.bytes.size() < size ? next.bytes.size() : size;
    memcpy(buffer, next.bytes.data(), count);
    next.bytes.erase(next.bytes.begin(), next.bytes.begin() + static_cast<long>(count));
    if (next.bytes.empty()) arrivals.pop_front();
    return static_cast<ssize_t>(count);
}

ssize_t scripted_write(int, const void*, size_t size) { return static_cast<ssize_t>(size); }
ssize_t scripted_send(int, const void*, size_t size, int) { return static_cast<ssize_t>(size); }

// Time moves only here: to the next arrival when it comes within the
// timeout, else by the whole timeout.
int scripted_poll(struct pollfd* fds, nfds_t count, int timeout_ms)
{
    struct pollfd* line = nullptr;
    for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = 0;
        if (fds[i].fd == caller_fd) line = &fds[i];
    }
    if (timeout_ms < 0) abort();  // nothing would ever wake the kit
    if (line && (line->events & POLLIN) && !arrived() && !arrivals.empty() &&
        arrivals.front().at_ms <= now_ms + timeout_ms)
        now_ms = arrivals.front().at_ms;
    if (line && (line->events & POLLIN) && arrived()) {
        line->revents = POLLIN;
        return 1;
    }
    now_ms += timeout_ms;
    return 0;
}

int64_t scripted_clock() { return now_ms; }

const KitSystem scripted_system = {scripted_read, scripted_write, scripted_send, scripted_poll, scripted_clock};

void append_keys(std::vector<uint8_t>* out, const DecodedKey* keys, int count)
{
    for (int i = 0; i < count; ++i) {
        if (keys[i].kind == KeyKind::alt) out->push_back(27);
        if (keys[i].kind == KeyKind::alt || keys[i].kind == KeyKind::character) out->push_back(keys[i].code);
    }
}

// The keys the door should get from the arrivals.
std::vector<uint8_t> expected_keys(const std::deque<Arrival>& script)
{
    std::vector<uint8_t> out;
    TelnetFilter filter;
    KeyDecoder decoder;
    DecodedKey keys[key_decoder_max_keys];
    int64_t escape_ms = 0;
    for (const Arrival& arrival : script) {
        if (key_decoder_pending(&decoder) && arrival.at_ms > escape_ms + escape_time_ms)
            append_keys(&out, keys, key_decoder_expire(&decoder, keys));
        std::vector<uint8_t> data(arrival.bytes.size());
        size_t length = telnet_filter(&filter, arrival.bytes.data(), arrival.bytes.size(), data.data());
        for (size_t i = 0; i < length; ++i) {
            if (data[i] == 27) escape_ms = arrival.at_ms;
            append_keys(&out, keys, key_decoder_feed(&decoder, data[i], keys));
        }
    }
    append_keys(&out, keys, key_decoder_expire(&decoder, keys));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    arrivals.clear();
    now_ms = 0;
    int64_t at_ms = 0;
    size_t total = 0;
    for (size_t i = 0; i < size && total < most_bytes;) {
        uint8_t head = data[i++];
        at_ms += (head / 64) * 40;
        size_t length = head % 64;
        if (length > size - i) length = size - i;
        if (length > most_bytes - total) length = most_bytes - total;
        if (length > 0) arrivals.push_back({at_ms, std::vector<uint8_t>(data + i, data + i + length)});
        i += length;
        total += length;
    }
    std::deque<Arrival> script = arrivals;

    kit_system = scripted_system;
    skip_flags = skip_drop_file | skip_carrier_check | skip_time_limit;
    inactivity_seconds = 0;
    SessionSetup setup = {};
    setup.line.kind = LineKind::socket;
    setup.line.input_fd = caller_fd;
    setup.line.output_fd = caller_fd;
    setup.console = ConsoleKind::none;
    setup.seconds_left = -1;
    kit_session_start(&setup);

    std::vector<uint8_t> got;
    for (;;) {
        char key = door_get_key(false);
        if (key != 0) {
            got.push_back(static_cast<uint8_t>(key));
            continue;
        }
        if (arrivals.empty() && !key_decoder_pending(&kit_session.decoder)) break;
        door_yield();
    }
    kit_session = KitSession{};
    if (got != expected_keys(script)) abort();
    return 0;
}
