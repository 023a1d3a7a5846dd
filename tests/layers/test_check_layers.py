"""The layer check on small trees of its own: what it lets through and what it catches."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")


class CheckLayersTest(unittest.TestCase):
    def run_check(self, table, files):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "layers.txt"), "w") as f:
                f.write(textwrap.dedent(table))
            for path, text in files.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as f:
                    f.write(textwrap.dedent(text))
            done = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)
            return done.returncode, done.stdout

    TABLE = """
        src/low:
        src/mid: src/low   # mid sits on low
        src/top: src/mid src/low
    """

    def test_allowed_includes_pass(self):
        code, out = self.run_check(self.TABLE, {
            "src/low/A.h": '#include <vector>\n',
            "src/mid/B.cpp": '#include "mid/B.h"\n#include "low/A.h"\n#include "B.h"\n',
            "src/top/C.cpp": '#include "mid/B.h"\n  #  include "low/A.h"\n',
        })
        self.assertEqual(code, 0, out)

    def test_forbidden_includes_are_named_by_file_and_line(self):
        cases = [
            # (file, text, the fault's start)
            ("src/low/A.cpp", '// up\n#include "mid/B.h"\n', "src/low/A.cpp:2: src/low may not include mid/B.h"),
            ("src/mid/B.cpp", '#include "top/C.h"\n', "src/mid/B.cpp:1: src/mid may not include top/C.h"),
            ("src/mid/B.cpp", '#include "other/D.h"\n', "src/mid/B.cpp:1: src/mid may not include other/D.h"),
            ("src/new/E.cpp", '#include "low/A.h"\n', "src/new/E.cpp:1: src/new has no line"),
        ]
        for path, text, fault in cases:
            with self.subTest(path=path, text=text):
                code, out = self.run_check(self.TABLE, {path: text})
                self.assertEqual(code, 1, out)
                self.assertIn(fault, out)

    def test_table_naming_a_later_folder_is_refused(self):
        code, out = self.run_check("""
            src/low: src/mid
            src/mid: src/low
        """, {"src/low/A.h": "\n"})
        self.assertEqual(code, 1, out)
        self.assertIn("src/low may include src/mid, which must stand on an earlier line", out)


if __name__ == "__main__":
    unittest.main()
