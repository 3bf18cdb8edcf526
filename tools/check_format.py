#!/usr/bin/env python3
"""Fails when a C++ file of the tree is not in the tree's style (.clang-format).

Every *.h and *.cpp below the source folders is given to clang-format
--dry-run; a file it would change is named with the first lines that differ.
Usage: check_format.py [ROOT]   (ROOT: the checkout, default the parent of
this script's folder). `make format` applies the style.
"""
import concurrent.futures
import difflib
import os
import shutil
import subprocess
import sys

SKIPPED_FOLDERS = {".git", "corpus", "testdata"}
# Files whose first differing lines are shown; the rest are only named.
SHOWN_DIFFERENCES = 20


def source_files(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders
                               if d not in SKIPPED_FOLDERS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(folder, name)


def first_differences(path, formatted, limit=6):
    with open(path, encoding="utf-8", errors="replace") as source:
        original = source.read().splitlines()
    lines = [line for line in difflib.unified_diff(original, formatted.splitlines(),
                                                   lineterm="", n=0)
             if not line.startswith(("---", "+++"))]
    return lines[:limit]


def check(tool, path):
    result = subprocess.run([tool, "--style=file", path], capture_output=True, text=True)
    if result.returncode != 0:
        return path, [result.stderr.strip() or "clang-format failed"]
    with open(path, encoding="utf-8", errors="replace") as source:
        if source.read() == result.stdout:
            return path, None
    return path, first_differences(path, result.stdout)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                           else os.path.join(os.path.dirname(__file__), ".."))
    tool = shutil.which("clang-format")
    if tool is None:
        print("check_format: clang-format is not installed", file=sys.stderr)
        return 1
    files = list(source_files(root))
    unformatted = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for path, differences in pool.map(lambda p: check(tool, p), files):
            if differences is not None:
                unformatted.append((os.path.relpath(path, root), differences))
    for shown, (path, differences) in enumerate(unformatted):
        print(f"{path}: not in the tree's style", file=sys.stderr)
        if shown < SHOWN_DIFFERENCES:
            for line in differences:
                print(f"    {line}", file=sys.stderr)
    if unformatted:
        print(f"check_format: {len(unformatted)} of {len(files)} files differ; "
              "`make format` formats them", file=sys.stderr)
        return 1
    print(f"check_format: {len(files)} files in style")
    return 0


if __name__ == "__main__":
    sys.exit(main())
