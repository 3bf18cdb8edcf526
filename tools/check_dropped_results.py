#!/usr/bin/env python3
"""Fails when a status marked [[nodiscard]] is dropped anywhere in the tree.

g++ 12 does not report a dropped result of a virtual call through a pointer
or reference (the media are reached that way), so every translation unit of
the build's compile database is parsed once more by clang with
-Werror=unused-result. Usage: check_dropped_results.py BUILD_DIR
"""
import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys


def clang_command(entry):
    words = shlex.split(entry["command"])
    command = ["clang++"]
    skip = False
    for word in words[1:]:
        if skip:
            skip = False
            continue
        if word == "-o":
            skip = True
            continue
        if word == "-c":
            continue
        command.append(word)
    return command + ["-fsyntax-only", "-Wno-everything", "-Werror=unused-result"]


def check(entry):
    result = subprocess.run(clang_command(entry), cwd=entry["directory"],
                            capture_output=True, text=True)
    return entry["file"], result.returncode, result.stderr


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    if shutil.which("clang++") is None:
        print("check_dropped_results: clang++ is not installed", file=sys.stderr)
        return 1
    with open(os.path.join(sys.argv[1], "compile_commands.json")) as database:
        entries = json.load(database)
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        for path, status, errors in pool.map(check, entries):
            if status != 0:
                failures += 1
                sys.stderr.write(errors)
    print(f"dropped results: {len(entries)} files parsed, {failures} with a dropped result")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
