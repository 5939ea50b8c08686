// Where a running door offers its console, and what passes over it: shared
// by the door's attach point (kit/console/console_attach.h) and the sysop's
// veldro-console.
//
// Principles of operation
// - Each door listens on a Unix-domain stream socket "node<N>-<board>.sock"
//   in a run directory of the sysop's account: VELDRO_RUN_DIR when it is
//   set, else $XDG_RUNTIME_DIR/veldro, else /tmp/veldro-<uid>. <board> is
//   16 hex digits of a hash of the board's game directory's real path, so
//   that two boards (or a board and a test run) of one account on the same
//   node numbers never share a socket, with nothing set up for it. The door
//   makes the directory (mode 0700) when it is missing and uses it only when
//   it is a directory of its own account, not a symbolic link, that nobody
//   else may enter; the client lists every one of them that exists, as the
//   door and the sysop's shell need not share an environment.
// - Both ends check the other's credentials (SO_PEERCRED): only the same
//   user id counts, root's included.
// - The client speaks first, in frames of a type byte, a length byte and as
//   many bytes: frame_list asks for one line of what the door is doing and
//   the door closes; frame_attach ("ROWS COLUMNS") makes the connection a
//   console, which the door then sends its screen as terminal text;
//   frame_keys carries what the sysop types, frame_size a new terminal size.
//   The listing's line is "NODE TAB CALLER TAB MINUTES TAB DOING TAB
//   GAMEDIR", GAMEDIR the real path the socket's name was made from.
#pragma once

#include <string>

enum : unsigned char {
    frame_list = 'l',
    frame_attach = 'a',
    frame_keys = 'k',
    frame_size = 's',
};

// The key the client keeps for itself: it detaches, and the door goes on.
constexpr unsigned char detach_key = 0x1d;  // Ctrl-]
constexpr char detach_key_name[] = "Ctrl-]";

// The run directories in the order the door picks them (duplicates
// removed): the first is the door's.
void attach_run_dirs(std::string dirs[3], int* count);

// Makes dir when it is missing (its parent must exist) and checks it: 0, or
// -1 with the reason in *error.
int attach_run_dir_make(const std::string& dir, std::string* error);

// Whether dir can be trusted as a run directory: 0, or -1 with the reason.
int attach_run_dir_check(const std::string& dir, std::string* error);

// A board: its game directory's real path (the directory as given when it
// cannot be resolved), and the hash of it that names its sockets.
struct AttachBoard {
    std::string path;
    std::string key;
};
AttachBoard attach_board(const std::string& game_dir);

// The socket's name for a node of a board in its run directory.
std::string attach_socket_name(int node, const std::string& board_key);

// A socket's name taken apart: 0 with its node and board key, or -1 for a
// name that is no door's.
int attach_socket_parse(const char* name, int* node, std::string* board_key);

// The user id of the process at the other end of a connected socket; -1
// when it cannot be told.
long attach_peer_uid(int fd);

// One frame: type, length, payload (payload at most 255 bytes).
std::string attach_frame(unsigned char type, const std::string& payload);
