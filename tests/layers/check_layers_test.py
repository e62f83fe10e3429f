#!/usr/bin/python3
"""The layer check (scripts/check-layers.py) on a copy of the source tree with faults planted.

    check_layers_test.py <project root> <layer_links.txt of a build>
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = None
LINKS = None


def copy_tree(destination):
    def ignore(directory, names):
        if os.path.samefile(directory, ROOT):
            return [n for n in names if n.startswith((".", "build")) or n in ("tests", "bench")]
        return []

    shutil.copytree(ROOT, destination, ignore=ignore)


def plant(root, path, text):
    """Puts text at the top of an existing file, or writes a new file holding it."""
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    old = ""
    if os.path.exists(full):
        with open(full, encoding="utf-8") as f:
            old = f.read()
    with open(full, "w", encoding="utf-8") as f:
        f.write(text + old)


def run_check(root, links=None):
    command = ["/usr/bin/python3", os.path.join(root, "scripts", "check-layers.py"), "--root", root]
    if links:
        command += ["--links", links]
    result = subprocess.run(command, capture_output=True, text=True)
    return result.returncode, result.stdout


class LayerCheck(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(dir=os.environ.get("TABULON_TEST_TMP") or None)
        self.root = os.path.join(self.scratch.name, "src")
        copy_tree(self.root)

    def tearDown(self):
        self.scratch.cleanup()

    def test_planted_includes_fail_naming_file_line_and_layers(self):
        # (what, {file: text put at its top}, the fault the check must print)
        cases = [
            ("client reaches up to the program's state",
             {"mysql_client/MYSQL_RS.cpp": '#include "common/globals.h"\n'},
             'mysql_client/MYSQL_RS.cpp:1: includes "common/globals.h": '
             "common lies above mysql_client"),
            ("a relative path reaches up as well",
             {"mysql_client/MYSQL_RS.cpp": '#include "../common/globals.h"\n'},
             "common lies above mysql_client"),
            ("a road's engine reaches the program's top",
             {"excel_to_mysql/excel2sql.cpp": '\n#include "app/task_runners.h"\n'},
             'excel_to_mysql/excel2sql.cpp:2: includes "app/task_runners.h": '
             "app lies above excel_to_mysql"),
            ("the common engine reaches its own screens",
             {"common/task_log.cpp": '#include "common/screens/frmMessage.h"\n'},
             "common:screens lies above common"),
            ("the workbook layer reaches the program",
             {"platform/workbook/Workbook.h": '#include "common/date_text.h"\n'},
             "common lies above platform/workbook"),
            ("one road's engine reaches a sibling road",
             {"mysql_to_excel/export_plan.cpp":
              '#include "excel_to_mysql/conversion_sql.h"\n'},
             "excel_to_mysql is a sibling of mysql_to_excel and no arrow allows it"),
            ("the PHP road reaches past the shared texts",
             {"excel_to_php/excel2php.cpp": '#include "excel_to_mysql/excel2sql.h"\n'},
             "excel_to_mysql is a sibling of excel_to_php and no arrow allows it"),
            ("the arrow from the PHP road runs one way only",
             {"excel_to_mysql/excel2sql.cpp": '#include "excel_to_php/excel2php.h"\n'},
             "excel_to_php is a sibling of excel_to_mysql and no arrow allows it"),
            ("a private header of the workbook layer from outside",
             {"platform/excel/Automation.cpp":
              '#include "platform/workbook/writers/new_sheet.h"\n'},
             'includes "platform/workbook/writers/new_sheet.h": '
             "a private header of platform/workbook"),
            ("a folder no layer names",
             {"reports/summary.cpp": '#include "common/globals.h"\n'},
             "reports/summary.cpp: belongs to no layer of cmake/layers.txt"),
            ("a road's screen reaches another road's engine undeclared",
             {"mysql_to_excel/screens/Form4.cpp": '#include "excel_to_mysql/excel2sql.h"\n'},
             'mysql_to_excel/screens/Form4.cpp:1: includes "excel_to_mysql/excel2sql.h": '
             "excel_to_mysql is another road's engine and no arrow declares the crossing"),
            ("a declared crossing allows its one header only",
             {"excel_to_php/screens/frmphp4.cpp": '#include "excel_to_mysql/excel2sql.h"\n'},
             "excel_to_mysql is another road's engine and no arrow declares the crossing"),
            ("the Excel side's screens reach the PHP generator",
             {"excel_to_mysql/screens/myform5.cpp": '#include "excel_to_php/excel2php.h"\n'},
             'excel_to_mysql/screens/myform5.cpp:1: includes "excel_to_php/excel2php.h": '
             "excel_to_php is another road's engine and no arrow declares the crossing"),
            ("one road's screen reaches another road's screen",
             {"excel_to_mysql/screens/frmSheets.h": "#pragma once\n",
              "excel_to_php/screens/frmPHP.cpp":
              '#include "excel_to_mysql/screens/frmSheets.h"\n'},
             "excel_to_mysql:screens is a sibling of excel_to_php:screens "
             "and no arrow allows it"),
        ]
        for what, files, fault in cases:
            with self.subTest(what):
                self.tearDown()
                self.setUp()
                for path, text in files.items():
                    plant(self.root, path, text)
                code, out = run_check(self.root)
                self.assertEqual(code, 1, out)
                self.assertIn(fault, out)

    def test_declared_arrows_and_lower_layers_pass(self):
        plant(self.root, "excel_to_php/excel2php.cpp",
              '#include "excel_to_mysql/conversion_sql.h"\n'
              '#include "platform/workbook/Workbook.h"\n')
        plant(self.root, "app/cmd_tabulon.cpp", '#include "excel_to_php/excel2php.h"\n')
        # The PHP screen may use what the PHP engine's arrows allow.
        plant(self.root, "excel_to_php/screens/frmphp4.cpp", '#include "excel_to_mysql/conversion_sql.h"\n')
        self.assertEqual(run_check(self.root), (0, ""))

    def test_planted_links_fail(self):
        with open(LINKS, encoding="utf-8") as f:
            lines = f.read().splitlines()
        cases = [
            ("the client links the common layer back",
             {"tabulon_mysql_client": "tabulon_common"},
             ["library tabulon_mysql_client links tabulon_common: "
              "common lies above mysql_client",
              "libraries link each other: "
              "tabulon_common -> tabulon_mysql_client -> tabulon_common"]),
            ("a road links a sibling road",
             {"tabulon_mysql_to_excel": "tabulon_excel_to_mysql"},
             ["library tabulon_mysql_to_excel links tabulon_excel_to_mysql: excel_to_mysql is a "
              "sibling of mysql_to_excel and no arrow allows it"]),
            ("a road's screens link another road's engine undeclared",
             {"tabulon_mysql_to_excel_screens": "tabulon_excel_to_mysql"},
             ["library tabulon_mysql_to_excel_screens links tabulon_excel_to_mysql: "
              "excel_to_mysql is another road's engine and no arrow declares the crossing"]),
            ("two libraries of one layer link each other",
             {"tabulon_forms_core": "tabulon_forms"},
             ["libraries link each other: "
              "tabulon_forms_core -> tabulon_forms -> tabulon_forms_core"]),
        ]
        for what, extra, faults in cases:
            with self.subTest(what):
                planted = []
                for line in lines:
                    name, folder, links = (line.split("\t") + [""])[:3]
                    if name in extra:
                        links = ";".join(filter(None, [links, extra[name]]))
                    planted.append("\t".join([name, folder, links]))
                path = os.path.join(self.scratch.name, "links.txt")
                with open(path, "w", encoding="utf-8") as f:
                    f.write("\n".join(planted) + "\n")
                code, out = run_check(self.root, path)
                self.assertEqual(code, 1, out)
                for fault in faults:
                    self.assertIn(fault, out)


if __name__ == "__main__":
    ROOT = os.path.abspath(sys.argv.pop(1))
    LINKS = os.path.abspath(sys.argv.pop(1))
    unittest.main()
