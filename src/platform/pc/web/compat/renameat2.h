// renameat2 for emscripten's C library, which has no such call: read before the card image's
// commit (pc/file/card_image_commit.cpp) in the browser flavour's build. It answers as a file
// system that does not know the flag does, so the commit takes its plain link instead.
#pragma once
#include <errno.h>

#if !defined(RENAME_NOREPLACE)
#define RENAME_NOREPLACE (1U << 0)
static inline int renameat2(int, const char*, int, const char*, unsigned int) {
    errno = EINVAL;
    return -1;
}
#endif
