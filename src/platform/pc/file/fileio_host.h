// The PC file client's own side. Each device is a directory, or an image: an ISO 9660
// image for the disc, an emulator's 8 MiB card image for the card.
#pragma once

#include "platform/fileio.h"

// Host path of the memory card's root directory (created on first use).
const char* fioCardRoot();
// Resolves a device path ("cdrom0:\\A.ELF;1", "mc0:/X/Y") to a host file path inside its
// device root; false when it does not resolve (no such device, escapes the root, ...).
// For a disc image the file is extracted to a temporary file first.
bool fioHostPath(const char* devicePath, char* hostPath, int hostPathSize);
// Whether path can be served as the disc: a directory, or a file holding an ISO 9660 volume.
// A path that does not exist is an empty drive, and passes.
bool fioUsableDisc(const char* path);
// Why the last read of a card file failed although the file is there (a page of a card
// image whose ECC cannot correct it): "mc0:/DIR/FILE: page N of the card image ..."; ""
// when no such failure happened this run.
const char* fioLastDeviceError();
// The device path of the file last opened for reading ("" before any): the
// entry names it when a picture read from it does not decode.
const char* fioLastReadPath();
// Tells the listener when the program starts (true) and ends (false) a change of the card
// on this computer: a file written (from its open to its close), a folder made or removed.
// A session that watches the menu's files (--watch) tells its own writes from
// everyone else's by it. Null for none.
void fioSetCardChangeListener(void (*listener)(bool starts));
