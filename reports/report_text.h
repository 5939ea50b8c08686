// Composing report text: every piece of a report is built in line_buffer and
// handed to the capture sink with one write_report_piece per piece.
#pragma once

// The functions here keep the length of the text in line_buffer, so that a
// piece grows and goes out without being measured again: a piece starts with
// compose_report_text or clear_report_text, not with a write of its own
// into line_buffer.

// Copies text into line_buffer and writes it.
void write_report_text(const char* text);

// Empties line_buffer for a new piece.
void clear_report_text();

// Prints into line_buffer from its start / after what it holds; at most 127
// characters in all.
void compose_report_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
void append_report_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same for the pieces the reports' thousand-line tables are made of,
// without the cost of a format per piece: text, and a number right-aligned
// in width characters (as "%*d").
void append_report_string(const char* text);
void append_report_number(int value, int width);

// Hands the piece in line_buffer to the capture sink.
void write_report_piece();
