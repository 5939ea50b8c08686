// The sysop keys of the local console, as decoded keys (kit/line/keys.h): Alt-C
// chat, Alt-J shell, Alt-H hang up, Alt-D back to the BBS, Up and Down a
// minute more or less. Letters count in either case. No I/O.
#pragma once

#include <cstdint>

#include "kit/line/keys.h"

enum class SysopKey : uint8_t { none, chat, shell, hang_up, back_to_bbs, more_time, less_time };

// The sysop key a decoded key is; none for every other key.
SysopKey sysop_key_of(const DecodedKey& key);
