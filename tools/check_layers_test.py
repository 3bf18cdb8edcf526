#!/usr/bin/env python3
"""The layer check run on small trees made for each case: it passes a clean
tree and fails an include against the order, a system header outside
platform/, a folder without a layer and a README whose table differs."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")


def readme_table(layers):
    rows = ["| folder | layer | what lives there |", "|---|---|---|"]
    for rank, folders in enumerate(layers):
        rows += [f"| `{folder}/` | {rank} | x |" for folder in folders]
    rows.append("| `docs/` | — | x |")
    return "# A tree\n\n## Folders\n\n" + "\n".join(rows) + "\n"


# A tree that keeps every rule, as {path: text}.
CLEAN_TREE = {
    "README.md": readme_table(check_layers.LAYERS),
    "platform/File.h": "#pragma once\n#include <sys/types.h>\n#include <string>\n",
    "platform/File.cpp": '#include "platform/File.h"\n#include <fcntl.h>\n#include <unistd.h>\n',
    "store/Record.h": '#include <vector>\n#include "platform/File.h"\n#include "store/Other.h"\n',
    "store/Record_test.cpp": ('#include <gtest/gtest.h>\n#include <sys/xattr.h>\n'
                              '#include "store/Record.h"\n'),
    "media/Backer_testutil.cpp": '#include <unistd.h>\n#include "driver/Process_testutil.h"\n',
    "app/ui/Window.cpp": '#include <QWidget>\n#include "app/kit/Alert.h"\n#include "jobs/Job.h"\n',
    "bench/disk_bench.cpp": '#include <sys/mount.h>\n#include "media/Backer.h"\n',
    "docs/notes.md": '#include "nothing/checked.h"\n',
    "build/store/Generated.cpp": '#include "app/ui/Window.h"\n#include <unistd.h>\n',
}


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return result.returncode, result.stderr


class CheckLayersTest(unittest.TestCase):
    def test_a_clean_tree_passes(self):
        status, errors = run_check(CLEAN_TREE)
        self.assertEqual(0, status, errors)

    def test_each_broken_rule_fails_and_names_the_file(self):
        cases = [
            ("an upward include", "platform/Node.cpp", '#include "store/Record.h"\n',
             "reaches up from platform/"),
            ("an upward include from a test", "media/Medium_test.cpp", '#include "jobs/Job.h"\n',
             "reaches up from media/"),
            ("an include across one layer", "driver/Tape.cpp", '#include "selection/GQuery.h"\n',
             "reaches across from driver/ to selection/"),
            ("Qt below the interface kit", "jobs/Job.cpp", "#include <QString>\n",
             "the system header <QString>"),
            ("a system header outside platform", "store/Lock.cpp", "#include <unistd.h>\n",
             "the system header <unistd.h> outside platform/"),
            ("a C header in its C spelling", "jobs/Text.cpp", "#include <stdlib.h>\n",
             "the system header <stdlib.h>"),
            ("a library where it is not used", "store/Pack.cpp", "#include <zlib.h>\n",
             "the system header <zlib.h>"),
            ("a file in no layered folder", "app/Settings.cpp", "#include <string>\n",
             "app/Settings.cpp: the folder has no layer"),
            ("an include of no folder", "jobs/Job.cpp", '#include "Job.h"\n',
             '"Job.h" names no folder'),
            ("a README that shows another order", "README.md",
             readme_table([["store"]] + [f for f in check_layers.LAYERS if f != ["store"]]),
             "README.md: the folder table's layers differ"),
        ]
        for name, path, text, message in cases:
            with self.subTest(name):
                tree = dict(CLEAN_TREE)
                tree[path] = text
                status, errors = run_check(tree)
                self.assertEqual(1, status, errors)
                self.assertIn(message, errors)
                if path != "README.md":
                    self.assertIn(path, errors)


if __name__ == "__main__":
    unittest.main()
