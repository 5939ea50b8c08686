#include "kit/screen/screen_model.h"

#include <cstdio>
#include <cstring>

#include "kit/screen/ansi.h"

namespace {
constexpr int columns = ScreenModel::columns;

// ANSI's colour order (red first) to the PC's (blue first).
constexpr uint8_t pc_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }
}  // namespace

// A division per line would cost the caller's output more than the rest of
// the model's work together.
static int ring_row(const ScreenModel* model, int row)
{
    int ring = model->top + row;
    return ring < model->rows ? ring : ring - model->rows;
}

static unsigned char* text_of(ScreenModel* model, int ring) { return model->text.data() + ring * columns; }
static uint8_t* attributes_of(ScreenModel* model, int ring) { return model->attributes.data() + ring * columns; }

// Erased cells take the colour's background, as an ANSI terminal erases.
static void erase_cells(ScreenModel* model, int row, int from, int to)
{
    if (from >= to) return;
    int ring = ring_row(model, row);
    memset(text_of(model, ring) + from, ' ', static_cast<size_t>(to - from));
    memset(attributes_of(model, ring) + from, (model->attribute & 0x70) | 0x07, static_cast<size_t>(to - from));
}

// A whole row, in fixed sizes the compiler writes without a call: a line
// feed at the bottom does it for every line of a long text.
static void blank_row(ScreenModel* model, int ring)
{
    memset(text_of(model, ring), ' ', columns);
    memset(attributes_of(model, ring), (model->attribute & 0x70) | 0x07, columns);
}

static void erase_rows(ScreenModel* model, int from, int to)
{
    for (int row = from; row < to; ++row) erase_cells(model, row, 0, columns);
}

void screen_model_reset(ScreenModel* model, int rows)
{
    model->rows = clamp(rows, 1, ScreenModel::max_rows);
    model->text.assign(static_cast<size_t>(model->rows * columns), ' ');
    model->attributes.assign(static_cast<size_t>(model->rows * columns), 0x07);
    model->top = 0;
    model->attribute = 0x07;
    model->row = model->column = 0;
    model->wrap_pending = false;
    model->saved_row = model->saved_column = 0;
    model->state = ScreenModel::State::ground;
    model->escape_intermediate = false;
}

static void line_feed(ScreenModel* model)
{
    model->wrap_pending = false;
    if (model->row + 1 < model->rows) {
        ++model->row;
        return;
    }
    model->top = model->top + 1 < model->rows ? model->top + 1 : 0;
    blank_row(model, ring_row(model, model->row));
}

static void put_text(ScreenModel* model, const unsigned char* text, size_t length)
{
    while (length > 0) {
        if (model->wrap_pending) {
            model->column = 0;
            line_feed(model);
        }
        size_t room = static_cast<size_t>(columns - model->column);
        size_t count = length < room ? length : room;
        int ring = ring_row(model, model->row);
        memcpy(text_of(model, ring) + model->column, text, count);
        memset(attributes_of(model, ring) + model->column, model->attribute, count);
        model->column += static_cast<int>(count);
        if (model->column == columns) {
            model->column = columns - 1;
            model->wrap_pending = true;
        }
        text += count;
        length -= count;
    }
}

static void clear_screen(ScreenModel* model)
{
    erase_rows(model, 0, model->rows);
    ++model->clears;
}

static void control(ScreenModel* model, unsigned char byte)
{
    switch (byte) {
    case '\r':
        model->column = 0;
        model->wrap_pending = false;
        break;
    case '\n':
        line_feed(model);
        break;
    case '\b':
        if (model->column > 0 && !model->wrap_pending) --model->column;
        model->wrap_pending = false;
        break;
    case '\t':
        model->column = clamp((model->column / 8 + 1) * 8, 0, columns - 1);
        model->wrap_pending = false;
        break;
    case '\f':
        clear_screen(model);
        model->row = model->column = 0;
        model->wrap_pending = false;
        break;
    case 0x1b:
        model->state = ScreenModel::State::escape;
        model->escape_intermediate = false;
        break;
    default:
        break;  // BEL and the other controls show nothing
    }
}

static void select_graphic_rendition(ScreenModel* model)
{
    if (model->parameter_count == 0) model->parameters[model->parameter_count++] = 0;
    uint8_t attribute = model->attribute;
    for (int i = 0; i < model->parameter_count; ++i) {
        int value = model->parameters[i];
        if (value == 0)
            attribute = 0x07;
        else if (value == 1)
            attribute |= 0x08;
        else if (value == 5)
            attribute |= 0x80;
        else if (value == 22)
            attribute &= ~0x08;
        else if (value == 25)
            attribute &= ~0x80;
        else if (value >= 30 && value <= 37)
            attribute = (attribute & 0xf8) | pc_of_ansi[value - 30];
        else if (value == 39)
            attribute = (attribute & 0xf8) | 0x07;
        else if (value >= 40 && value <= 47)
            attribute = (attribute & 0x8f) | (pc_of_ansi[value - 40] << 4);
        else if (value == 49)
            attribute &= 0x8f;
    }
    model->attribute = attribute;
}

static int parameter(const ScreenModel* model, int index, int fallback)
{
    if (index >= model->parameter_count || model->parameters[index] <= 0) return fallback;
    return model->parameters[index];
}

static void move_cursor(ScreenModel* model, int row, int column)
{
    model->row = clamp(row, 0, model->rows - 1);
    model->column = clamp(column, 0, columns - 1);
    model->wrap_pending = false;
}

static void erase_in_display(ScreenModel* model)
{
    switch (model->parameter_count > 0 ? model->parameters[0] : 0) {
    case 0:
        erase_cells(model, model->row, model->column, columns);
        erase_rows(model, model->row + 1, model->rows);
        break;
    case 1:
        erase_rows(model, 0, model->row);
        erase_cells(model, model->row, 0, model->column + 1);
        break;
    case 2:
        clear_screen(model);
        break;
    default:
        break;
    }
}

static void erase_in_line(ScreenModel* model)
{
    switch (model->parameter_count > 0 ? model->parameters[0] : 0) {
    case 0:
        erase_cells(model, model->row, model->column, columns);
        break;
    case 1:
        erase_cells(model, model->row, 0, model->column + 1);
        break;
    case 2:
        erase_cells(model, model->row, 0, columns);
        break;
    default:
        break;
    }
}

static void control_sequence(ScreenModel* model, unsigned char final)
{
    if (model->private_sequence) return;
    switch (final) {
    case 'm':
        select_graphic_rendition(model);
        break;
    case 'H':
    case 'f':
        move_cursor(model, parameter(model, 0, 1) - 1, parameter(model, 1, 1) - 1);
        break;
    case 'A':
        move_cursor(model, model->row - parameter(model, 0, 1), model->column);
        break;
    case 'B':
        move_cursor(model, model->row + parameter(model, 0, 1), model->column);
        break;
    case 'C':
        move_cursor(model, model->row, model->column + parameter(model, 0, 1));
        break;
    case 'D':
        move_cursor(model, model->row, model->column - parameter(model, 0, 1));
        break;
    case 'G':
        move_cursor(model, model->row, parameter(model, 0, 1) - 1);
        break;
    case 'd':
        move_cursor(model, parameter(model, 0, 1) - 1, model->column);
        break;
    case 'J':
        erase_in_display(model);
        break;
    case 'K':
        erase_in_line(model);
        break;
    case 's':
        model->saved_row = model->row;
        model->saved_column = model->column;
        break;
    case 'u':
        move_cursor(model, model->saved_row, model->saved_column);
        break;
    default:
        break;
    }
}

static void escape_byte(ScreenModel* model, unsigned char byte)
{
    if (model->state == ScreenModel::State::escape) {
        // ESC ( B and the like: intermediate bytes, then a final one that
        // chooses a character set.
        if (byte >= 0x20 && byte <= 0x2f) {
            model->escape_intermediate = true;
            return;
        }
        model->state = ScreenModel::State::ground;
        if (model->escape_intermediate) {
            model->escape_intermediate = false;
        } else if (byte == '[') {
            model->state = ScreenModel::State::csi;
            model->private_sequence = false;
            model->parameter_count = 0;
        } else if (byte == '7') {
            model->saved_row = model->row;
            model->saved_column = model->column;
        } else if (byte == '8') {
            move_cursor(model, model->saved_row, model->saved_column);
        } else if (byte == 'c') {
            uint32_t clears = model->clears;
            screen_model_reset(model, model->rows);
            model->clears = clears + 1;
        } else if (byte == 0x1b) {
            model->state = ScreenModel::State::escape;
        }
        return;
    }
    // In a control sequence: parameters, then the final byte.
    if (byte >= '0' && byte <= '9') {
        if (model->parameter_count == 0) model->parameters[model->parameter_count++] = 0;
        int& value = model->parameters[model->parameter_count - 1];
        if (value < 10000) value = value * 10 + (byte - '0');
    } else if (byte == ';') {
        if (model->parameter_count == 0) model->parameters[model->parameter_count++] = 0;
        if (model->parameter_count < static_cast<int>(sizeof model->parameters / sizeof model->parameters[0]))
            model->parameters[model->parameter_count++] = 0;
    } else if (byte >= 0x3c && byte <= 0x3f) {
        model->private_sequence = true;
    } else if (byte >= 0x40 && byte <= 0x7e) {
        model->state = ScreenModel::State::ground;
        control_sequence(model, byte);
    } else if (byte == 0x1b) {
        model->state = ScreenModel::State::escape;  // a sequence cut short by the next
        model->escape_intermediate = false;
    } else if (byte == 0x18 || byte == 0x1a) {
        model->state = ScreenModel::State::ground;  // CAN and SUB cancel it
    }
    // Intermediate bytes and other controls change nothing the model keeps.
}

// The first control character (below 0x20) from next on, or end. Eight
// bytes at a time: text is most of what a door sends.
static const unsigned char* end_of_text(const unsigned char* next, const unsigned char* end)
{
    constexpr uint64_t ones = 0x0101010101010101u;
    constexpr uint64_t highs = 0x8080808080808080u;
    while (end - next >= 8) {
        uint64_t word;
        memcpy(&word, next, sizeof word);
        // A byte below 0x20 borrows into its high bit; a byte at 0x80 or
        // above has it set already and is masked out (text in CP437).
        if ((word - ones * 0x20) & ~word & highs) break;
        next += 8;
    }
    while (next < end && *next >= 0x20) ++next;
    return next;
}

static void feed_all(ScreenModel* model, const unsigned char* next, const unsigned char* end)
{
    while (next < end) {
        if (model->state != ScreenModel::State::ground) {
            escape_byte(model, *next++);
            continue;
        }
        const unsigned char* run = next;
        next = end_of_text(next, end);
        if (next > run) put_text(model, run, static_cast<size_t>(next - run));
        if (next < end) control(model, *next++);
    }
}

uint8_t screen_model_attribute(const ScreenModel* model, int row, int column)
{
    if (row < 0 || row >= model->rows || column < 0 || column >= columns) return 0x07;
    return model->attributes[static_cast<size_t>(ring_row(model, row) * columns + column)];
}

// Where the bytes' plain lines begin, from the ground state on: just after
// the line feed that follows their last form feed or last escape sequence
// other than a CSI of digits and ';' that ends in m, J or K (one cut off at
// the end aside); next when they are plain lines throughout. From there no
// sequence holds a line end and nothing moves the cursor up. A screen drawn
// with the cursor moved home, then a long capture, is plain lines from the
// drawing's end on.
static const unsigned char* plain_lines_from(const unsigned char* next, const unsigned char* end)
{
    const unsigned char* last_other =
        static_cast<const unsigned char*>(memrchr(next, '\f', static_cast<size_t>(end - next)));
    for (const unsigned char* at = next;
         (at = static_cast<const unsigned char*>(memchr(at, 0x1b, static_cast<size_t>(end - at))));) {
        const unsigned char* escape = at;
        if (++at == end) break;
        if (*at == '[') {
            for (++at; at < end && ((*at >= '0' && *at <= '9') || *at == ';'); ++at) {
            }
            if (at == end) break;
            if (*at == 'm' || *at == 'J' || *at == 'K') continue;
        }
        if (!last_other || escape > last_other) last_other = escape;
    }
    if (!last_other) return next;
    const unsigned char* line_feed =
        static_cast<const unsigned char*>(memchr(last_other, '\n', static_cast<size_t>(end - last_other)));
    return line_feed ? line_feed + 1 : end;
}

// Whether there are at least count line feeds from next to end.
static bool has_line_feeds(const unsigned char* next, const unsigned char* end, int count)
{
    for (; count > 0; --count, ++next)
        if (next >= end || !(next = static_cast<const unsigned char*>(memchr(next, '\n', static_cast<size_t>(end - next)))))
            return false;
    return true;
}

// Where the plain lines' last screen begins: just after a CR LF (or LF CR)
// with at least rows - 1 line feeds after it and rows before it. There the
// cursor is at the start of the bottom row, which the line feed has just
// blanked, and every row above it scrolls away before the end. end when
// there is no such place.
static const unsigned char* last_screen(const ScreenModel* model, const unsigned char* next, const unsigned char* end)
{
    int after = 0;
    for (const unsigned char* at = end; at-- > next;) {
        if (*at != '\n') continue;
        if (after + 1 >= model->rows) {
            const unsigned char* start = nullptr;
            if (at > next && at[-1] == '\r')
                start = at + 1;
            else if (at + 1 < end && at[1] == '\r')
                start = at + 2;
            if (start) return has_line_feeds(next, at + 1, model->rows) ? start : end;
        }
        ++after;
    }
    return end;
}

// Only the colours and the clears of what scrolls away.
static void skim(ScreenModel* model, const unsigned char* next, const unsigned char* end)
{
    while ((next = static_cast<const unsigned char*>(memchr(next, 0x1b, static_cast<size_t>(end - next))))) {
        model->state = ScreenModel::State::escape;
        model->escape_intermediate = false;
        for (++next; model->state != ScreenModel::State::ground; ++next) escape_byte(model, *next);
    }
}

void screen_model_feed(ScreenModel* model, const char* bytes, size_t length)
{
    const unsigned char* next = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* end = next + length;
    const unsigned char* plain = model->state == ScreenModel::State::ground ? plain_lines_from(next, end) : end;
    if (end - plain >= 4 * model->rows) {
        // What comes before the plain lines is taken in full; they then
        // begin in the ground state, or are taken in full too.
        feed_all(model, next, plain);
        next = plain;
        const unsigned char* start = model->state == ScreenModel::State::ground ? last_screen(model, next, end) : end;
        if (start != end) {
            skim(model, next, start);
            model->row = model->rows - 1;
            model->column = 0;
            model->wrap_pending = false;
            blank_row(model, ring_row(model, model->row));
            next = start;
        }
    }
    feed_all(model, next, end);
}

bool screen_model_idle(const ScreenModel* model) { return model->state == ScreenModel::State::ground; }

std::string screen_model_row_text(const ScreenModel* model, int row)
{
    if (row < 0 || row >= model->rows) return "";
    const unsigned char* text = model->text.data() + ring_row(model, row) * columns;
    int length = columns;
    while (length > 0 && text[length - 1] == ' ') --length;
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

static void append_move(std::string* out, int row, int column)
{
    char text[32];
    snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
    *out += text;
}

static void append_colour(std::string* out, uint8_t attribute)
{
    char text[ansi_colour_size];
    ansi_colour(attribute, text);
    *out += text;
}

std::string screen_model_draw(const ScreenModel* model, int window_rows, int window_columns)
{
    std::string out;
    if (window_rows < 1 || window_columns < 1) return out;
    int first = model->row - (window_rows - 1);
    if (first < 0 || model->rows <= window_rows) first = 0;
    int shown_rows = model->rows - first < window_rows ? model->rows - first : window_rows;
    int shown_columns = window_columns < columns ? window_columns : columns;
    int drawn = -1;
    for (int i = 0; i < shown_rows; ++i) {
        int ring = ring_row(model, first + i);
        const unsigned char* text = model->text.data() + ring * columns;
        const uint8_t* attributes = model->attributes.data() + ring * columns;
        // The window is cleared: blanks in light grey on black need no drawing.
        int length = shown_columns;
        while (length > 0 && text[length - 1] == ' ' && attributes[length - 1] == 0x07) --length;
        if (length == 0) continue;
        append_move(&out, i + 1, 1);
        for (int column = 0; column < length; ++column) {
            if (attributes[column] != drawn) {
                drawn = attributes[column];
                append_colour(&out, attributes[column]);
            }
            out += static_cast<char>(text[column]);
        }
    }
    int cursor_row = model->row - first + 1;
    if (model->wrap_pending && shown_columns == columns) {
        // Writing the last column again leaves the terminal waiting to wrap,
        // as the caller's is.
        int ring = ring_row(model, model->row);
        append_move(&out, cursor_row, columns);
        append_colour(&out, model->attributes[static_cast<size_t>(ring * columns + columns - 1)]);
        out += static_cast<char>(model->text[static_cast<size_t>(ring * columns + columns - 1)]);
    } else {
        append_move(&out, cursor_row, model->column + 1 < shown_columns ? model->column + 1 : shown_columns);
    }
    append_colour(&out, model->attribute);
    return out;
}
