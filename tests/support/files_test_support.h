// For in-process tests of what the modules write to files: a file's bytes,
// and whether another process is held waiting for one of kit/sys/files.h's locks.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <cstdio>
#include <set>

#include <fstream>
#include <sstream>
#include <string>

// Whether pid is held at one of the kit's locks: it has a file open that
// another process holds locked (/proc/locks: "1: POSIX ADVISORY WRITE 123
// 08:01:4567 0 EOF", the file as major:minor:inode in hexadecimal, decimal).
// The door tries a taken lock again between pauses, so the kernel lists it
// as no waiter of its own.
inline bool waits_for_lock(pid_t pid)
{
    std::set<std::string> locked;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, owner, file;
        fields >> number >> kind;
        if (kind == "->") continue;  // a process waiting in the kernel
        fields >> mode >> access >> owner >> file;
        // An open-file-description lock (the download file's) has no owner.
        if (owner != std::to_string(pid) && owner != "-1") locked.insert(file);
    }
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (!dir) return false;
    bool waiting = false;
    while (struct dirent* entry = readdir(dir)) {
        struct stat info;
        if (entry->d_name[0] == '.' || stat((fds + "/" + entry->d_name).c_str(), &info) != 0) continue;
        char file[64];
        snprintf(file, sizeof file, "%02x:%02x:%lu", major(info.st_dev), minor(info.st_dev),
                 static_cast<unsigned long>(info.st_ino));
        if (locked.count(file)) waiting = true;
    }
    closedir(dir);
    return waiting;
}

// All bytes of the file at path; empty when it cannot be read.
inline std::string read_whole_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
