// Where a test reaches the menu tool's changes to a disc or card folder: one call before each
// (a file written under a temporary name, renamed into place or removed, a folder made or
// removed, the record of the edit started, added to or removed), so that an edit can be
// stopped at each of them in turn.
#pragma once

// `what` says what is about to be done, `path` where, inside the device; null: none.
void menuWatchFolderWrites(void (*watcher)(const char* what, const char* path));
