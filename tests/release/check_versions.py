#!/usr/bin/env python3
"""Checks the version resource of Windows binaries.

    check_versions.py VERSION QUAD PRODUCT FILE...

Each FILE must hold a fixed file information block whose file and product
versions are QUAD (a.b.c.d) and string entries ProductName = PRODUCT,
ProductVersion = VERSION, FileVersion = QUAD and a non-empty FileDescription.
"""
import re
import struct
import sys


def strings(data):
    # VERSIONINFO strings are UTF-16 and 32-bit aligned: key, NULs, value, NUL.
    text = data.decode("utf-16-le", errors="replace")
    found = {}
    for key, value in re.findall(r"(ProductName|ProductVersion|FileVersion|FileDescription)"
                                 r"\x00+([^\x00]*)\x00", text):
        found.setdefault(key, value)
    return found


def main():
    version, quad, product, *files = sys.argv[1:]
    parts = [int(p) for p in quad.split(".")]
    want_ms, want_ls = (parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]
    failures = 0
    for name in files:
        with open(name, "rb") as f:
            data = f.read()
        problems = []
        at = data.find(struct.pack("<I", 0xFEEF04BD))
        if at < 0:
            problems.append("no fixed file information")
        else:
            file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", data, at + 8)
            if (file_ms, file_ls) != (want_ms, want_ls):
                problems.append(f"file version {file_ms >> 16}.{file_ms & 0xFFFF}."
                                f"{file_ls >> 16}.{file_ls & 0xFFFF}, expected {quad}")
            if (product_ms, product_ls) != (want_ms, want_ls):
                problems.append("product version differs from " + quad)
        found = strings(data)
        for key, want in (("ProductName", product), ("ProductVersion", version),
                          ("FileVersion", quad)):
            if found.get(key) != want:
                problems.append(f"{key} is {found.get(key)!r}, expected {want!r}")
        if not found.get("FileDescription"):
            problems.append("no FileDescription")
        for p in problems:
            print(f"FAIL {name}: {p}")
        if not problems:
            print(f"{name}: {found['ProductName']} {found['FileVersion']}, "
                  f"\"{found['FileDescription']}\"")
        failures += len(problems)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
