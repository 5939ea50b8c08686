/*
 * Builds a line byte by byte, looking one byte past each CR.
 */
#include "door/text_line.h"

char* read_text_line(char* buffer, int size, FILE* file)
{
    int length = 0;
    while (length < size - 1) {
        int c = getc(file);
        if (c == EOF) break;
        if (c == '\r') {
            int next = getc(file);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                // A lone CR is kept, and the byte after it is read again.
                ungetc(next, file);
            }
        }
        buffer[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    // A read error drops even a partial line, leaving buffer unterminated.
    if (length == 0 || ferror(file)) return nullptr;
    buffer[length] = 0;
    return buffer;
}
