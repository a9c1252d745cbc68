// syncfs for emscripten's C library, which declares it but has none: the directory card
// syncs the file system under a file it wrote (pc/file/file_directory.cpp). The browser's
// file systems (memory, or the host's under node) are synced by the file's own fsync.
#include <unistd.h>

extern "C" int syncfs(int fd) { return fsync(fd); }
