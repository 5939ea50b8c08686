// The smallest program a BBS could start as a door: it says the menu's
// prompt on the caller's line (the descriptor named as its argument) and
// waits for the caller to hang up. door_bench starts it as the floor for the
// door's start-up time and memory.
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    int line = argc > 1 ? atoi(argv[1]) : 1;
    static const char prompt[] = "Your selection? ";
    if (write(line, prompt, sizeof prompt - 1) != sizeof prompt - 1) return 1;
    char byte;
    while (read(line, &byte, 1) > 0) {
    }
    return 0;
}
