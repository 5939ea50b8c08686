/*
 * Sorts a decoded key by its kind first and reads its code for Alt keys alone, so Alt with 'C' or
 * 'c' gives chat while a plain 'c' gives none.
 */
#include "kit/console/sysop_keys.h"

#include <cctype>

SysopKey sysop_key_of(const DecodedKey& key)
{
    switch (key.kind) {
    case KeyKind::up:
        return SysopKey::more_time;
    case KeyKind::down:
        return SysopKey::less_time;
    case KeyKind::alt:
        switch (tolower(key.code)) {
        case 'c':
            return SysopKey::chat;
        case 'j':
            return SysopKey::shell;
        case 'h':
            return SysopKey::hang_up;
        case 'd':
            return SysopKey::back_to_bbs;
        default:
            return SysopKey::none;
        }
    case KeyKind::character:
        return SysopKey::none;
    }
    return SysopKey::none;
}
