// For tests of the file locks that kit/files.h takes: whether another
// process is held waiting for one.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

// Whether the kernel lists pid as waiting for a file lock (a "->" line of
// /proc/locks).
inline bool waits_for_lock(pid_t pid)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, arrow, kind, mode, access, owner;
        fields >> number >> arrow >> kind >> mode >> access >> owner;
        if (arrow == "->" && owner == std::to_string(pid)) return true;
    }
    return false;
}
