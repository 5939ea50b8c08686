/*
 * Tests the decoder mostly by comparing text: decode feeds a list of reads to a fresh decoder,
 * expires it and renders the keys as a string, so a table row needs just input and expected
 * output. The last test calls the decoder directly, because whether a sequence is pending does not
 * show in that text.
 */
#include "kit/line/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Keys as text: a character as itself, "<A-x>" for Alt, "<up>", "<down>";
// reads are fed one after the other, then the escape-time runs out.
std::string decode(const std::vector<std::string>& reads, bool expire = true)
{
    // One decoder serves all the reads, so its state carries across their boundaries.
    KeyDecoder decoder;
    std::string keys;
    auto add = [&](const DecodedKey* decoded, int count) {
        for (int i = 0; i < count; ++i) {
            switch (decoded[i].kind) {
            case KeyKind::character:
                keys += static_cast<char>(decoded[i].code);
                break;
            case KeyKind::alt:
                keys += std::string("<A-") + static_cast<char>(decoded[i].code) + ">";
                break;
            case KeyKind::up:
                keys += "<up>";
                break;
            case KeyKind::down:
                keys += "<down>";
                break;
            }
        }
    };
    for (const std::string& read : reads)
        for (unsigned char byte : read) {
            DecodedKey decoded[key_decoder_max_keys];
            // The feed fills decoded before the body of add runs, and add reads just the returned
            // count, so unwritten entries are not touched.
            add(decoded, key_decoder_feed(&decoder, byte, decoded));
        }
    // Expiry turns a trailing lone ESC into 27; after finished input it adds nothing.
    if (expire) {
        DecodedKey decoded[key_decoder_max_keys];
        add(decoded, key_decoder_expire(&decoder, decoded));
    }
    return keys;
}

struct KeyCase {
    const char* name;
    std::vector<std::string> reads;
    std::string keys;
};

TEST(KeyDecoder, Table)
{
    // The s suffix keeps NUL bytes in the input, where a plain literal would be cut at the first
    // one. In the row with a sequence inside an Enter pair, ESC clears after_cr, so the LF gives a
    // second 13.
    const KeyCase cases[] = {
        {"CR", {"a\r"s}, "a\r"s},
        {"CR LF", {"a\r\nb"s}, "a\rb"s},
        {"CR NUL", {"a\r\0b"s}, "a\rb"s},
        {"bare LF", {"a\nb"s}, "a\rb"s},
        {"CR | LF split across reads", {"a\r"s, "\nb"s}, "a\rb"s},
        {"CR | NUL split across reads", {"\r"s, "\0"s}, "\r"s},
        {"two Enters CR CR", {"\r\r"s}, "\r\r"s},
        {"CR LF LF is two Enters", {"\r\n\n"s}, "\r\r"s},
        {"LF CR is two Enters", {"\n\r"s}, "\r\r"s},
        {"NUL alone is no key", {"\0x"s}, "x"s},
        {"DEL is Backspace", {"ab\x7f"s}, "ab\b"s},
        {"Backspace stays", {"\b"s}, "\b"s},
        {"cursor keys are no keys", {"\x1b[C\x1b[D\x1bOC"s}, ""s},
        {"Up and Down", {"\x1b[A\x1bOB\x1b[1A"s}, "<up><down><up>"s},
        {"modified Up is no key", {"\x1b[1;5A"s}, ""s},
        {"cursor report and device attributes dropped", {"\x1b[12;40R\x1b[?1;2cx"s}, "x"s},
        {"sequence split across reads", {"\x1b"s, "["s, "24~q"s}, "q"s},
        {"Alt-letter", {"\x1bh"s}, "<A-h>"s},
        {"lone ESC after the escape-time", {"\x1b"s}, "\x1b"s},
        {"ESC ESC", {"\x1b\x1b"s}, "\x1b\x1b"s},
        {"ESC then Enter", {"\x1b\r\n"s}, "\x1b\r"s},
        {"ESC O cut short is Alt-O", {"\x1bO"s}, "<A-O>"s},
        {"ESC O then a control", {"\x1bO\r"s}, "<A-O>\r"s},
        {"cut-off CSI dropped at the escape-time", {"\x1b[1;"s}, ""s},
        {"CSI broken by a control keeps it", {"\x1b[1\r"s}, "\r"s},
        {"a sequence does not end an Enter pair", {"\r\x1b[C\n"s}, "\r\r"s},
        {"high bytes pass", {"\x80\xff"s}, "\x80\xff"s},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(c.keys, decode(c.reads)) << c.name;
}

TEST(KeyDecoder, OverlongSequenceIsAbandoned)
{
    // Of the 40 digits, 32 fill the limit and the 33rd drops the sequence, so digits 33 to 40 come
    // out as eight characters and x follows as plain text.
    std::string noise = "\x1b[" + std::string(40, '1') + "x";
    // 32 parameter bytes are kept as a sequence; the rest are typed keys.
    EXPECT_EQ("11111111x", decode({noise}));
}

TEST(KeyDecoder, PendingUntilTheSequenceEnds)
{
    KeyDecoder decoder;
    DecodedKey keys[key_decoder_max_keys];
    EXPECT_EQ(0, key_decoder_feed(&decoder, 27, keys));
    EXPECT_TRUE(key_decoder_pending(&decoder));
    EXPECT_EQ(0, key_decoder_feed(&decoder, '[', keys));
    EXPECT_TRUE(key_decoder_pending(&decoder));
    // A cursor key yields no key yet ends the sequence, so a return of 0 alone does not tell
    // whether more bytes are awaited.
    EXPECT_EQ(0, key_decoder_feed(&decoder, 'C', keys));
    EXPECT_FALSE(key_decoder_pending(&decoder));
    // A new ESC gives the reset something to forget; the expiry returning 0 shows that no late 27
    // comes out.
    key_decoder_feed(&decoder, 27, keys);
    key_decoder_reset(&decoder);
    EXPECT_FALSE(key_decoder_pending(&decoder));
    EXPECT_EQ(0, key_decoder_expire(&decoder, keys));
}

}  // namespace
