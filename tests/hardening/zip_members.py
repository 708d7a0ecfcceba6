#!/usr/bin/python3
"""Prints each member of a zip archive, in order: the bytes of the name in its header (not the
Info-ZIP Unicode Path field, which zip 3.0 writes wrongly for some bytes) and its content, as
hex."""
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as archive:
    for info in archive.infolist():
        name = info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
        print(name.hex() or "-", archive.read(info).hex() or "-")
