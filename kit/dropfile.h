// Drop-file readers: what the BBS tells the door about the caller.
//
// Pure functions over the file's bytes (no I/O) for every format, plus
// read_drop_file(), which finds the node's file in the current directory
// (name matched in any case) and an EXITINFO.BBS beside it. Line ends may be
// CR LF, LF or mixed; the last line may lack one.
#pragma once

#include <cstddef>
#include <cstdint>

enum class DropKind { door32_sys, dorinfo_def, door_sys, chain_txt, sfdoors_dat, callinfo_bbs };

// Comm types of DOOR32.SYS.
enum class CommType { none, local, serial, telnet };

struct DropInfo {
    DropKind kind;
    char file_name[64];        // the name found on disk
    char caller_name[36];
    uint32_t baud_rate;        // 0 = local
    uint8_t com_port;          // counted from 0
    int32_t seconds_left;      // -1 = no limit (more than a day, or not given)
    bool caller_ansi;
    int16_t screen_lines;      // 0 when the format has none
    bool page_pausing;         // on unless EXITINFO.BBS says otherwise
    char system_name[41];      // empty when the format has none
    int16_t node_number;       // 0 when the format has none
    CommType comm_type;        // DOOR32.SYS only; none for other formats
    int comm_handle;           // DOOR32.SYS line 2; -1 otherwise
};

// Parses one drop file of the given kind held in bytes. On a malformed file
// returns -1 with a message naming file_name and the line in error
// (error_size bytes); 0 on success.
int parse_drop_file(DropKind kind, const char* file_name, const char* bytes, size_t length, DropInfo* info,
                    char* error, size_t error_size);

// Applies an EXITINFO.BBS record (any of its size variants) to info:
// page pausing, ANSI and screen length where it holds them.
void apply_exitinfo(const unsigned char* bytes, size_t length, DropInfo* info);

// Finds and reads the drop file in the current directory: DOOR32.SYS first,
// then DORINFO<node>.DEF (DORINFO1.DEF above node 9), DOOR.SYS, CHAIN.TXT,
// SFDOORS.DAT, CALLINFO.BBS; an EXITINFO.BBS beside it is applied. -1 with
// a message when none is found or the file is malformed.
int read_drop_file(int node, DropInfo* info, char* error, size_t error_size);
