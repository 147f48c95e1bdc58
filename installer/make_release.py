#!/usr/bin/env python3
"""Writes the Windows release archive, reproducibly.

    make_release.py --output X.zip --folder NAME [--source-dir DIR] PATH=FILE ...

Every FILE goes into the archive as NAME/PATH. Entries are sorted, all carry one
time and fixed permissions, so the same inputs give the same bytes. The time is
SOURCE_DATE_EPOCH when it is set, else the time of the source tree's last commit,
else 1980-01-01 (the earliest a ZIP can hold). Files named *.txt get Windows line
ends.
"""
import argparse
import os
import subprocess
import sys
import time
import zipfile

ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC


def archive_time(source_dir):
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if not value and source_dir:
        try:
            value = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"],
                                   capture_output=True, text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            value = ""
    seconds = int(value) if value and value.isdigit() else ZIP_EPOCH
    return time.gmtime(max(seconds, ZIP_EPOCH))[:6]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--source-dir")
    parser.add_argument("files", nargs="+", metavar="PATH=FILE")
    args = parser.parse_args()

    stamp = archive_time(args.source_dir)
    entries = []
    for item in args.files:
        path, sep, file = item.partition("=")
        if not sep or not path or not file:
            sys.exit(f"make_release.py: expected PATH=FILE, got '{item}'")
        with open(file, "rb") as f:
            data = f.read()
        if path.endswith(".txt"):
            data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        entries.append((f"{args.folder}/{path}", data))
    entries.sort()

    folders = sorted({name.rsplit("/", 1)[0] + "/" for name, _ in entries} |
                     {f"{args.folder}/"})
    temporary = args.output + ".tmp"
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as archive:
        for folder in folders:
            info = zipfile.ZipInfo(folder, stamp)
            info.create_system = 3
            info.external_attr = (0o40755 << 16) | 0x10
            archive.writestr(info, b"")
        for name, data in entries:
            info = zipfile.ZipInfo(name, stamp)
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    os.replace(temporary, args.output)


if __name__ == "__main__":
    main()
