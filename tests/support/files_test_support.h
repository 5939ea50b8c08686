// For in-process tests of what the modules write to files: a file's bytes,
// and whether another process is held waiting for one of kit/files.h's locks.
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

// All bytes of the file at path; empty when it cannot be read.
inline std::string read_whole_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
