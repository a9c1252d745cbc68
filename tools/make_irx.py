#!/usr/bin/python3
"""Writes resources/music/amigamod.irx, the music module image that start-up hands to the IOP.

On the console this is the ProTracker player that runs on the IOP. On the host the stand-in IOP
plays the song itself; it only has to recognise this image as the music module, so the image is a
small ELF-shaped file of our own.

Layout (all numbers 32-bit little-endian unless said otherwise):

  offset  size  field
  0       4     e_ident magic 0x7F 'E' 'L' 'F'
  4       1     EI_CLASS 1 (32-bit)
  5       1     EI_DATA 1 (little-endian)
  6       1     EI_VERSION 1
  7       9     EI_OSABI, EI_ABIVERSION, padding: 0
  16      2     e_type 0xFF80: the IOP's relocatable module type
  18      2     e_machine 8: MIPS
  20      4     e_version 1
  24      4     e_entry 0
  28      4     e_phoff 0   (no program headers: nothing here is loaded or run)
  32      4     e_shoff 0   (no section headers)
  36      4     e_flags 0
  40      2     e_ehsize 52
  42      2     e_phentsize 32
  44      2     e_phnum 0
  46      2     e_shentsize 40
  48      2     e_shnum 0
  50      2     e_shstrndx 0
  52      9     module name "amigamod", NUL-terminated: what the stand-in IOP matches
  61      3     zero padding to a 4-byte boundary
  64      1     module version, minor (0)
  65      1     module version, major (1)
  66      2     zero
  68      ...   description text, NUL-terminated
  ...           zero padding up to IMAGE_SIZE bytes
"""
import hashlib
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "music", "amigamod.irx")

IMAGE_SIZE = 256
MODULE_NAME = b"amigamod"
ET_IOP_RELOCATABLE = 0xFF80
EM_MIPS = 8
DESCRIPTION = (b"Gantrova music module image: ProTracker MOD player over the IOP sound "
               b"library, RPC server 0x0BADCA11.")


def build():
    ident = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
    header = ident + struct.pack("<HHIIIIIHHHHHH", ET_IOP_RELOCATABLE, EM_MIPS, 1, 0, 0, 0, 0,
                                 52, 32, 0, 40, 0, 0)
    assert len(header) == 52
    body = MODULE_NAME + b"\0"
    body += bytes((-len(header + body)) % 4)
    body += bytes([0, 1, 0, 0])
    body += DESCRIPTION + b"\0"
    image = header + body
    image += bytes(IMAGE_SIZE - len(image))
    return image


def check(image):
    assert len(image) == IMAGE_SIZE
    assert image[:4] == b"\x7fELF" and image[4] == 1 and image[5] == 1
    assert struct.unpack_from("<H", image, 16)[0] == ET_IOP_RELOCATABLE
    assert struct.unpack_from("<H", image, 18)[0] == EM_MIPS
    assert image[52:52 + len(MODULE_NAME) + 1] == MODULE_NAME + b"\0"


def main():
    image = build()
    check(image)
    with open(OUT, "wb") as f:
        f.write(image)
    print("%s: %d bytes, sha256 %s" % (os.path.relpath(OUT), len(image),
                                       hashlib.sha256(image).hexdigest()[:16]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
