// The file client with its disc ("cdrom0:") and memory-card ("mc0:") devices.
// Every path resolves inside its device's root. Reads and writes take the
// device's transfer time, so they may end the run (docs/ARCHITECTURE.md).
#pragma once
#include <cstdint>

constexpr int kFioReadOnly = 0x0001;
constexpr int kFioWriteCreate = 0x0202;  // write, create when missing; no truncation
constexpr int kFioSeekSet = 0;
constexpr int kFioSeekCur = 1;
constexpr int kFioSeekEnd = 2;
constexpr int kFioSyncBlockingAnswer = -54789;  // fioSync's answer in blocking mode

int fioInit();                                        // 0, or negative
void fioExit();                                       // releases the client; the next call sets it up again
int fioSync(int mode, int* result);                   // blocking mode: answers kFioSyncBlockingAnswer at once
int fioOpen(const char* path, int flags);             // descriptor (> 0), or negative
int fioClose(int fd);                                 // 0: a written file is there whole; negative: not at all
int fioRead(int fd, void* buffer, int count);         // bytes read (0 at the end); may end the run
int fioWrite(int fd, const void* buffer, int count);  // bytes written; may end the run
int fioLseek(int fd, int offset, int whence);         // new position, or negative
int fioMkdir(const char* path);                       // negative on failure, also when it exists
int fioRmdir(const char* path);                       // removes an empty card directory; negative on failure
int fioGets(int fd, char* buffer, int size);          // one line, see the file services; may end the run

int cdInit(int mode);  // 1 = no disc check; 0 = failure
int cdSync(int mode);  // 1 = poll: non-zero while a disc command runs
int cdStop();          // 1
int mcInit(int type);  // negative = failure
