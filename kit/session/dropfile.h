// Drop-file readers: what the BBS tells the door about the caller.
//
// Pure functions over the file's bytes (no I/O) for every format, plus
// read_drop_file(), which finds the node's file in the current directory
// (name matched in any case), and read_named_drop_file(), which reads the one
// file a BBS names; either applies an EXITINFO.BBS beside the file. Line ends
// may be CR LF, LF or mixed; the last line may lack one.
//
// How the files are read
// - One CR and the LF end a line; other blanks stay. Numbers are the line's
//   leading integer (blanks before it allowed; ".58", " BAUD,N,8,1" and the
//   like ignored), read in 64 bits and clamped to the field. A line read as
//   a number that holds none, or a missing line the format needs, fails with
//   "<file> line <n>: expected <what>, found \"<line>\"" or "<file> line <n>:
//   missing (the file has <k> lines)". Lines after those needed may be
//   missing and give the defaults (0, empty, no ANSI).
// - baud_rate 0 (the local console) comes only from a file that says local:
//   a rate of 0 where the format has one, COM0 (DORINFO, DOOR.SYS), CHAIN.TXT
//   "KB" or remote flag 0, CALLINFO baud code 5, DOOR32.SYS comm type 0 with
//   rate 0. A caller on the line whose file gives no rate (DOOR32.SYS type 1
//   or 2 with rate 0, CALLINFO code 7 without line 31) gets 38400.
// - seconds_left is the larger of the seconds line and the minutes line x 60;
//   above 86400 it is -1 (no limit), below 0 it is 0.
// - Names are cut to 35 characters, system names to 40; a NUL ends them.
//   com_port counts from 0 (COM1 is 0, COM0 stays 0).
// - other_name is the second name of a format that carries two: the real
//   name (DOOR32.SYS 6, CHAIN.TXT 3) when the name read is the alias, the
//   alias (DOOR.SYS 36, 52-line files only) beside DOOR.SYS's full name. It
//   is empty when that line is blank, missing, or the name read (any case).
//
// Lines used, by format (n/m: m when n is blank; optional lines in []):
//   DOOR32.SYS   1 comm type 0/1/2, 2 handle, 3 rate, 4 BBS name, 7/6 name,
//                9 minutes (seconds when line 4 begins "WWIV ", as WWIV
//                writes it), 10 emulation (not 0 = ANSI), [11 node]. No COM
//                port.
//   DORINFOn.DEF 1 system name, 4 COMn, 5 rate, 7 + " " + 8 name (8 may be
//                blank), 10 graphics (not 0 = ANSI), 12 minutes. Node 0 (a
//                named file's digit n of 1 to 9 is its node).
//   DOOR.SYS     1 COMn: ("COM0:" alone is local; "COM0:STDIO" is not),
//                2 rate, 4 node, 10 name, 18 seconds, 19 minutes, 20 "G..." or
//                "RIP..." = ANSI, 21 page length. The 31- and 52-line files
//                and shorter ones down to line 21 load.
//   CHAIN.TXT    2/3 name, 10 screen lines, 14 ANSI 1/0, 15 remote 1/0,
//                16 seconds, 20 rate or "KB", 21 COM port, 22 system name.
//   SFDOORS.DAT  2 name, 5 rate, 6 COM port, 7 minutes, 10 "T..." = ANSI,
//                [24 node].
//   CALLINFO.BBS 1 name, 2 baud code (1 300, 2 1200, 0 2400, 3 9600,
//                4 19200, 5 local, 6 38400, 7 other), 5 minutes, 6 "C..." =
//                ANSI, [23 screen lines], [29 COMn or n], [31 rate for code 7],
//                [35 node].
#pragma once

#include <cstddef>
#include <cstdint>

enum class DropKind { door32_sys, dorinfo_def, door_sys, chain_txt, sfdoors_dat, callinfo_bbs };

// Comm types of DOOR32.SYS.
enum class CommType { none, local, serial, telnet };

struct DropInfo {
    DropKind kind;
    char file_name[256];       // the name found on disk (a named file's whole path)
    char caller_name[36];
    char other_name[36];       // the name the file holds beside it (alias or real name); empty when none
    uint32_t baud_rate;        // 0 = local
    uint8_t com_port;          // counted from 0
    int32_t seconds_left;      // -1 = no limit (more than a day, or not given)
    bool caller_ansi;
    int16_t screen_lines;      // 0 when the format has none
    bool page_pausing;         // on unless EXITINFO.BBS says otherwise
    bool screen_clearing;      // on unless EXITINFO.BBS says otherwise
    char system_name[41];      // empty when the format has none
    int16_t node_number;       // 0 when the format has none
    CommType comm_type;        // DOOR32.SYS only; none for other formats
    int comm_handle;           // DOOR32.SYS line 2; -1 otherwise
    bool socket_decoded;       // DOOR32.SYS from Synchronet (line 4), whose socket doors get a
                               // socket it has decoded telnet on
};

// Parses one drop file of the given kind held in bytes. On a malformed file
// returns -1 with a message naming file_name and the line in error
// (error_size bytes); 0 on success.
int parse_drop_file(DropKind kind, const char* file_name, const char* bytes, size_t length, DropInfo* info,
                    char* error, size_t error_size);

// Applies an EXITINFO.BBS record (any of its size variants) to info:
// screen clearing (attribute bit 1), page pausing (bit 2), ANSI (bit 3) and
// a screen length above 0.
// Records of 2363 bytes or more are RemoteAccess 2.x (attributes at 675,
// screen length at 723); 452 to 2362 bytes hold the basic record (360, 389)
// whatever their tail; shorter ones are ignored.
void apply_exitinfo(const unsigned char* bytes, size_t length, DropInfo* info);

// Finds and reads the drop file in the current directory: DOOR32.SYS first,
// then DORINFO<node>.DEF for nodes 2 to 9, DORINFO1.DEF (node 1, any other
// node, and the fallback), DOOR.SYS, CHAIN.TXT, SFDOORS.DAT, CALLINFO.BBS,
// each name in any letter case; an EXITINFO.BBS beside it is applied. -1 with
// a message when none is found, one cannot be read (strerror text) or the
// file is malformed.
int read_drop_file(int node, DropInfo* info, char* error, size_t error_size);

// The kind of drop file a file name (the last part of a path, in any letter
// case) names: DOOR32.SYS, DORINFOn.DEF (n one letter or digit, as boards
// number their nodes), DOOR.SYS, CHAIN.TXT, SFDOORS.DAT or CALLINFO.BBS. The
// node is n for DORINFO1.DEF to DORINFO9.DEF, 0 otherwise (boards disagree on
// the letters above node 9). 0, or -1 when the name is none of these.
int drop_kind_of_name(const char* path, DropKind* kind, int16_t* node);

// Reads exactly the drop file at path (found in any letter case within its
// directory), its format decided by its name as drop_kind_of_name tells, and
// applies an EXITINFO.BBS in the same directory. -1 with a message when the
// name is no drop file's, the file cannot be read or is malformed.
int read_named_drop_file(const char* path, DropInfo* info, char* error, size_t error_size);
