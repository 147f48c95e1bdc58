#!/usr/bin/env python3
"""Checks the execution level that Windows binaries ask for.

    check_manifests.py LEVEL=FILE...

Each FILE must carry an application manifest (resource type 24, RT_MANIFEST,
as Windows finds it through the PE resource directory) whose
requestedExecutionLevel is LEVEL (asInvoker, requireAdministrator). Without
one, Windows guesses from a name such as "setup" or "uninstall" that the
program installs something and elevates it.
"""
import re
import struct
import sys

RT_MANIFEST = 24


def sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + optional_size
    for i in range(count):
        name, size, rva, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        yield name.rstrip(b"\0"), rva, max(size, raw_size), raw


def manifests(data):
    """The data of every RT_MANIFEST resource."""
    rsrc = [s for s in sections(data) if s[0] == b".rsrc"]
    if not rsrc:
        return []
    _, base_rva, _, base = rsrc[0]

    def entries(offset):
        named, ids = struct.unpack_from("<12xHH", data, base + offset)
        for i in range(named + ids):
            ident, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            yield ident, target

    found = []
    for ident, target in entries(0):
        if ident != RT_MANIFEST or not target & 0x80000000:
            continue
        for _, names in entries(target & 0x7FFFFFFF):
            for _, leaf in entries(names & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                start = base + rva - base_rva
                found.append(data[start:start + size])
    return found


def main():
    failures = 0
    for item in sys.argv[1:]:
        want, _, name = item.partition("=")
        with open(name, "rb") as f:
            data = f.read()
        levels = []
        for manifest in manifests(data):
            text = manifest.decode("utf-8", errors="replace")
            levels += re.findall(r'requestedExecutionLevel\s+level\s*=\s*"([A-Za-z]+)"', text)
        if levels == [want]:
            print(f"{name}: requestedExecutionLevel {want}")
        else:
            print(f"FAIL {name}: requestedExecutionLevel {levels}, expected [{want!r}]")
            failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
