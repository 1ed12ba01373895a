#!/usr/bin/env python3
"""Checks which test files cmake/unity_batches.py lets share a batch."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "unity_batches.py")

HEADER = "#pragma once\nusing Bytes = int;\nint Shared(int);\n"

# name -> text; each case names the files it batches and the expected groups.
FILES = {
    "q1.cpp": "namespace {\nconstexpr int Q = 1;\n}\nTEST(A, One) { EXPECT_EQ(1, Q); }\n",
    "q2.cpp": "namespace {\nconstexpr int Q = 2;\n}\nTEST(A, Two) { EXPECT_EQ(2, Q); }\n",
    "helper.cpp": "namespace {\nint Bytes(int n) { return n; }\n}\nTEST(B, One) { Bytes(1); }\n",
    "header_user.cpp": '#include "h.h"\nTEST(B, Two) { Shared(2); }\n',
    "plain.cpp": "namespace {\nstruct Case { int a; };\nconst Case kCases[] = {{1}};\n}\n"
                 "TEST(A, Three) { EXPECT_EQ(1, kCases[0].a); }\n",
    "shared_impl.cpp": '#include "h.h"\nint Shared(int n) { return n; }\n',
    "macro.cpp": "#include <string>\n#define CHECK_ONE(x) EXPECT_EQ(1, x)\nTEST(C, One) { CHECK_ONE(1); }\n",
    "macro_user.cpp": "namespace {\nint CHECK_ONE = 3;\n}\nTEST(C, Two) { EXPECT_EQ(3, CHECK_ONE); }\n",
    "early_macro.cpp": "#define OPTION 1\n#include <string>\nTEST(D, One) {}\n",
    "using.cpp": "namespace {\nusing namespace std;\n}\nTEST(D, Two) {}\n",
    "pragma.cpp": '#pragma GCC diagnostic ignored "-Wshadow"\nTEST(D, Three) {}\n',
    "broken.cpp": "namespace {\nvoid F() {\n}\nTEST(D, Four) {}\n",
    "overload.cpp": "namespace {\nint Twice(int n) { return 2 * n; }\n"
                    "template <typename T> T Half(T v) { return v / 2; }\n}\n",
    "overload_user.cpp": "namespace {\nlong Twice(long n, long m = 0) { return n + m; }\n}\n"
                         "TEST(E, One) { Twice(1); }\n",
    "enum.cpp": "namespace {\nenum Mode { kRed, kBlue };\n}\nTEST(F, One) { (void)kRed; }\n",
    "enum_user.cpp": "namespace {\nint kBlue = 2;\n}\nTEST(F, Two) { (void)kBlue; }\n",
    "operator.cpp": "struct P { int v; };\nbool operator==(P a, P b) { return a.v == b.v; }\n",
    "operator2.cpp": "struct R { int v; };\nbool operator==(R a, R b) { return a.v == b.v; }\n",
}


class UnityBatchesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        root = self.dir.name
        os.makedirs(os.path.join(root, "inc"))
        with open(os.path.join(root, "inc", "h.h"), "w") as f:
            f.write(HEADER)
        for name, text in FILES.items():
            with open(os.path.join(root, name), "w") as f:
                f.write(text)

    def tearDown(self):
        self.dir.cleanup()

    def batches(self, names, *options):
        """The groups the script forms, as sets of file names."""
        root = self.dir.name
        out = os.path.join(root, "out")
        listing = subprocess.run(
            [sys.executable, SCRIPT, "--out", out, "--include", os.path.join(root, "inc"),
             *options, *[os.path.join(root, n) for n in names]],
            check=True, capture_output=True, text=True).stdout.rstrip("\n").split("\n")
        compiled = listing[:listing.index("--")]
        groups = []
        for path in compiled:
            if path.startswith(out):
                with open(path) as f:
                    text = f.read()
                groups.append({os.path.basename(line.split('"')[1])
                               for line in text.splitlines() if line.startswith("#include")})
            else:
                groups.append({os.path.basename(path)})
        return groups, listing[listing.index("--") + 1:]

    def test_which_files_share_a_batch(self):
        cases = [
            # (files, groups expected)
            (["q1.cpp", "q2.cpp"], [{"q1.cpp"}, {"q2.cpp"}]),
            (["q1.cpp", "plain.cpp"], [{"q1.cpp", "plain.cpp"}]),
            (["helper.cpp", "header_user.cpp"], [{"helper.cpp"}, {"header_user.cpp"}]),
            (["shared_impl.cpp", "header_user.cpp"], [{"shared_impl.cpp", "header_user.cpp"}]),
            (["macro.cpp", "macro_user.cpp"], [{"macro.cpp"}, {"macro_user.cpp"}]),
            (["macro.cpp", "q1.cpp"], [{"macro.cpp", "q1.cpp"}]),
            (["overload.cpp", "overload_user.cpp"], [{"overload.cpp"}, {"overload_user.cpp"}]),
            (["enum.cpp", "enum_user.cpp"], [{"enum.cpp"}, {"enum_user.cpp"}]),
            (["operator.cpp", "operator2.cpp"], [{"operator.cpp"}, {"operator2.cpp"}]),
            (["q1.cpp", "operator.cpp"], [{"q1.cpp", "operator.cpp"}]),
        ]
        for files, expected in cases:
            with self.subTest(files=files):
                groups, _ = self.batches(files)
                self.assertCountEqual(expected, groups)

    def test_a_file_that_could_change_the_next_stays_alone(self):
        for name in ["early_macro.cpp", "using.cpp", "pragma.cpp", "broken.cpp"]:
            with self.subTest(file=name):
                groups, _ = self.batches([name, "q1.cpp", "plain.cpp"])
                self.assertIn({name}, groups)
                self.assertIn({"q1.cpp", "plain.cpp"}, groups)

    def test_macros_are_undefined_after_their_file(self):
        self.batches(["macro.cpp", "q1.cpp"])
        with open(os.path.join(self.dir.name, "out", "batch_0.cpp")) as f:
            lines = f.read().splitlines()
        macro = next(n for n, line in enumerate(lines) if "macro.cpp" in line)
        self.assertEqual("#undef CHECK_ONE", lines[macro + 1])

    def test_batches_keep_to_their_size(self):
        names = ["q1.cpp", "plain.cpp", "shared_impl.cpp", "header_user.cpp", "enum.cpp"]
        groups, _ = self.batches(names, "--max-files", "2")
        self.assertEqual(sorted([2, 2, 1]), sorted(len(g) for g in groups))
        groups, _ = self.batches(names, "--max-bytes", "1")
        self.assertEqual(5, len(groups))

    def test_headers_read_are_listed_for_the_build(self):
        _, headers = self.batches(["header_user.cpp", "q1.cpp"])
        self.assertEqual([os.path.join(self.dir.name, "inc", "h.h")], headers)


if __name__ == "__main__":
    unittest.main()
