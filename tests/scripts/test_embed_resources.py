"""The resource generator on small groups of its own, compiled and asked."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "embed-resources")

LOOKUP = r"""
#include <cstdio>
namespace Group
{
extern const char* namedResourceList[];
extern const char* originalFilenames[];
extern const int namedResourceListSize;
const char* getNamedResource (const char*, int&);
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        for (int i = 0; i < Group::namedResourceListSize; ++i)
            std::printf ("%s|%s\n", Group::namedResourceList[i], Group::originalFilenames[i]);
        return 0;
    }
    int size = -1;
    const char* data = Group::getNamedResource (argv[1], size);
    std::printf ("%d %.*s\n", size, size, data != nullptr ? data : "");
    return 0;
}
"""


@unittest.skipIf(shutil.which("c++") is None, "needs a C++ compiler")
class EmbedResourcesTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.folder)

    def build_group(self, files):
        paths = []
        for name, data in files.items():
            path = os.path.join(self.folder.encode(), name)
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
        generated = os.path.join(self.folder, "Group.cpp")
        subprocess.run([sys.executable, SCRIPT, "Group", generated] + paths, check=True)
        main = os.path.join(self.folder, "main.cpp")
        with open(main, "w") as f:
            f.write(LOOKUP)
        program = os.path.join(self.folder, "lookup")
        subprocess.run(["c++", "-std=c++17", "-o", program, generated, main], check=True)
        return program

    def ask(self, program, name=None):
        arguments = [program] + ([name] if name is not None else [])
        return subprocess.run(arguments, capture_output=True, check=True).stdout

    def test_letters_above_ascii_leave_the_resource_name_and_stay_in_the_file_name(self):
        program = self.build_group({"ünï bär.txt".encode(): b"umlauts", b"plain.txt": b"plain"})
        self.assertEqual(self.ask(program).decode().splitlines(), ["n_br_txt|ünï bär.txt", "plain_txt|plain.txt"])
        self.assertEqual(self.ask(program, b"n_br_txt"), b"7 umlauts\n")
        self.assertEqual(self.ask(program, "ünï_bär_txt".encode()), b"0 \n")

    def test_a_name_with_bytes_above_0x7f_hashes_them_as_negative(self):
        # "ab_pr\xeb" differs from "ab_png" in its last two bytes by
        # 31 * 4 + (0xeb - 256 - "g") == 0: the same hash only when 0xeb counts
        # as -21. The lookup goes by the hash alone, so it finds ab.png.
        program = self.build_group({b"ab.png": b"picture", b"other.png": b"other"})
        self.assertEqual(self.ask(program, b"ab_png"), b"7 picture\n")
        self.assertEqual(self.ask(program, b"ab_pr\xeb"), b"7 picture\n")
        # Another last byte hashes elsewhere: nothing found.
        self.assertEqual(self.ask(program, b"ab_pr\x6b"), b"0 \n")


if __name__ == "__main__":
    unittest.main()
