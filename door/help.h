// The help viewer: pages VELDRO.hlp by the caller's screen length.
#pragma once

// 1 when the text was shown to its end or the file failed to open, 0 when
// the caller stopped it with N.
int view_help_file();
