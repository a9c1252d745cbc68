#!/usr/bin/python3
"""Writes resources/web/resident_loader.elf, the resident loader image the browser flavour carries.

A page starts no program, so there is no loader program to carry: the menu still places the
image it carries and reads its program headers (one log line per loadable segment) before the
hand-off, so this stand-in is an ELF header with one loadable segment and nothing to run.

Layout (64-bit little-endian, as the PC's loader):

  offset  size  field
  0       4     e_ident magic 0x7F 'E' 'L' 'F'
  4       1     EI_CLASS 2 (64-bit)
  5       1     EI_DATA 1 (little-endian)
  6       1     EI_VERSION 1
  7       9     EI_OSABI, EI_ABIVERSION, padding: 0
  16      2     e_type 3 (position-independent executable)
  18      2     e_machine 62 (x86-64)
  20      4     e_version 1
  24      8     e_entry 0
  32      8     e_phoff 64
  40      8     e_shoff 0 (no section headers)
  48      4     e_flags 0
  52      2     e_ehsize 64
  54      2     e_phentsize 56
  56      2     e_phnum 1
  58      2     e_shentsize 64
  60      2     e_shnum 0
  62      2     e_shstrndx 0
  64      56    one program header: p_type 1 (PT_LOAD), p_flags 4 (read), every offset,
                address and size 0, p_align 0x1000
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "web", "resident_loader.elf")


def main():
    ident = b"\x7fELF" + bytes([2, 1, 1]) + bytes(9)
    header = ident + struct.pack("<HHIQQQIHHHHHH", 3, 62, 1, 0, 64, 0, 0, 64, 56, 1, 64, 0, 0)
    segment = struct.pack("<IIQQQQQQ", 1, 4, 0, 0, 0, 0, 0, 0x1000)
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "wb") as out:
        out.write(header + segment)


if __name__ == "__main__":
    main()
