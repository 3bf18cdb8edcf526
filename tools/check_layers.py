#!/usr/bin/env python3
"""Fails on an include against the layer order and on system headers outside platform/.

The folders of the tree are layered. A file may include headers of its own
folder and of folders in lower layers; folders of one layer do not include
one another. Every folder holding C++ files must have a layer, and README's
folder table must give each folder the layer written here.

Linux system headers (<unistd.h>, <sys/...>, <fcntl.h> ...) are included in
platform/ only: the C++ standard library is allowed everywhere, each other
library only in the folders that use it (Qt in app/kit and app/ui). Tests
(*_test.cpp), test utilities (*_testutil.*) and the harnesses in bench/ and
fuzz/ set up and inspect real files, mounts and processes with the system's
own calls, so that what the platform does is checked against the system and
not against itself: the layer order holds for them, the rule on system
headers does not. Usage: check_layers.py SOURCE_DIR
"""
import os
import re
import sys

# Lowest first. Written here once; README's folder table shows the same.
LAYERS = [
    ["platform"],
    ["driver", "selection"],
    ["store"],
    ["media"],
    ["settings"],
    ["jobs"],
    ["daemon", "tools", "veskctl"],
    ["app/kit"],
    ["app/ui"],
    ["bench", "fuzz"],
]

# The C++ standard library, with the C library in its C++ spelling.
STANDARD_HEADERS = set("""
algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
cwctype deque exception execution expected filesystem format forward_list fstream functional
future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale
map memory memory_resource mutex new numbers numeric optional ostream queue random ranges
ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream stack
stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
version
""".split())

# Libraries other than the standard one, and where they may be included.
LIBRARY_HEADERS = [
    (re.compile(r"(gtest|gmock)/"), "tests"),
    (re.compile(r"Q[A-Za-z]*$|Qt[A-Za-z]+/"), ["app/kit", "app/ui"]),
    (re.compile(r"canberra\.h$"), ["app/kit"]),
    (re.compile(r"(zlib|xxhash|xxh_x86dispatch)\.h$"), ["media", "bench"]),
    (re.compile(r"sqlite3\.h$"), ["bench"]),
]

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
HARNESS_FOLDERS = ("bench", "fuzz")
SKIPPED_DIRECTORIES = {".git", "corpus"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of_folder():
    layers = {}
    for rank, folders in enumerate(LAYERS):
        for folder in folders:
            layers[folder] = rank
    return layers


def folder_of(relative_path, layers):
    """The layered folder a file (or an include's path) belongs to, or None."""
    parts = relative_path.split("/")
    for length in (2, 1):
        candidate = "/".join(parts[:length])
        if len(parts) > length and candidate in layers:
            return candidate
    return None


def is_test_file(relative_path):
    name = os.path.basename(relative_path)
    return name.endswith("_test.cpp") or "_testutil." in name


def library_allowed(header, folder, test_file):
    for pattern, where in LIBRARY_HEADERS:
        if pattern.match(header):
            return test_file if where == "tests" else folder in where
    return False


def check_system_header(header, folder, relative_path):
    if header in STANDARD_HEADERS or folder == "platform":
        return None
    test_file = is_test_file(relative_path)
    if library_allowed(header, folder, test_file):
        return None
    if test_file or folder in HARNESS_FOLDERS:
        return None
    return f"the system header <{header}> outside platform/"


def check_quoted_include(header, folder, layers):
    target = folder_of(header, layers)
    if target is None:
        return f'"{header}" names no folder of the layer order'
    if target == folder:
        return None
    if layers[target] > layers[folder]:
        return f'"{header}" reaches up from {folder}/ (layer {layers[folder]}) to {target}/ (layer {layers[target]})'
    if layers[target] == layers[folder]:
        return f'"{header}" reaches across from {folder}/ to {target}/ of the same layer'
    return None


def check_file(path, relative_path, folder, layers):
    problems = []
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if match is None:
                continue
            kind, header = match.groups()
            if kind == "<":
                problem = check_system_header(header, folder, relative_path)
            else:
                problem = check_quoted_include(header, folder, layers)
            if problem:
                problems.append(f"{relative_path}:{number}: {problem}")
    return problems


def source_files(root):
    for directory, subdirectories, files in os.walk(root):
        subdirectories[:] = sorted(d for d in subdirectories
                                   if d not in SKIPPED_DIRECTORIES and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(directory, name)
                yield path, os.path.relpath(path, root).replace(os.sep, "/")


def readme_layers(root):
    """The folders and layers of README's folder table: {folder: layer}."""
    shown = {}
    row = re.compile(r"^\|\s*`([a-z/]+?)/?`\s*\|\s*(\d+)\s*\|")
    with open(os.path.join(root, "README.md"), encoding="utf-8") as readme:
        for line in readme:
            match = row.match(line)
            if match:
                shown[match.group(1)] = int(match.group(2))
    return shown


def check_readme(root, layers):
    try:
        shown = readme_layers(root)
    except OSError as error:
        return [f"README.md: {error.strerror}"]
    if shown != layers:
        return ["README.md: the folder table's layers differ from the order of "
                f"tools/check_layers.py: README {sorted(shown.items(), key=lambda i: i[1])}, "
                f"check {sorted(layers.items(), key=lambda i: i[1])}"]
    return []


def check_tree(root):
    layers = layer_of_folder()
    problems = check_readme(root, layers)
    files = 0
    for path, relative_path in source_files(root):
        files += 1
        folder = folder_of(relative_path, layers)
        if folder is None:
            problems.append(f"{relative_path}: the folder has no layer in tools/check_layers.py")
            continue
        problems.extend(check_file(path, relative_path, folder, layers))
    return files, problems


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    files, problems = check_tree(sys.argv[1])
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"layers: {files} files read, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
