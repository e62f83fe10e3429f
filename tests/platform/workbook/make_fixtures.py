"""Writes every fixture workbook of the workbook tests into a fresh OUTDIR: .xlsx files from
openpyxl and xlsxwriter, .xls files from xlwt, .xls conversions by LibreOffice, and hand-built
files for what no program here writes.

Usage: make_fixtures.py OUTDIR
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.abspath(sys.argv[1])
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
for script in sorted(glob.glob(os.path.join(here, "make_*_fixtures.py"))):
    subprocess.run([sys.executable, script, out], check=True)

# LibreOffice turns the .xlsx files into .xls (one start for all of them).
profile = tempfile.mkdtemp(prefix="lo-workbook-")
lo_dir = os.path.join(out, "lo")
os.makedirs(lo_dir)
try:
    subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{profile}",
                    "--convert-to", "xls", "--outdir", lo_dir]
                   + sorted(glob.glob(os.path.join(out, "*.xlsx"))),
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
finally:
    shutil.rmtree(profile, ignore_errors=True)
