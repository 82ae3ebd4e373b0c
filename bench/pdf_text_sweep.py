#!/usr/bin/env python3
"""Every character the two label fonts map, printed on labels and read back.

For Noto Serif CJK TC and Noto Sans CJK TC, every code point the font maps
(control characters and the line and paragraph separators left out) is
printed on labels through the real window's "列印全部", one a line and twenty
a line (tool pdf_text_sweep), and read back with pdftotext -raw (in content
order: its other modes drop a hyphen that ends a line). Prints, for each run,
the characters printed, those the page does not show (glyphs that draw
nothing, and a soft hyphen inside a line, which draws no glyph), the
characters missing from what pdftotext reads and those it reads that were not
printed (a character read back as another one counts in both; the characters
not shown may come back or not, and count in neither), and whether qpdf
--check passes.

    bench/pdf_text_sweep.py [BUILD_DIR]     (default: build-bench, else build-test)

Not part of ./test.sh: a run takes a few minutes.
"""

import collections
import os
import subprocess
import sys
import tempfile

FONTS = ["Noto Serif CJK TC", "Noto Sans CJK TC"]
PER_LINE = [1, 20]


def find_tool(root):
    dirs = sys.argv[1:2] or ["build-bench", "build-test"]
    for d in dirs:
        exe = os.path.join(d if os.path.isabs(d) else os.path.join(root, d), "pdf_text_sweep")
        if os.access(exe, os.X_OK):
            return exe
    sys.exit("pdf_text_sweep not built (cmake --build BUILD_DIR --target pdf_text_sweep)")


def names(chars, limit=12):
    shown = " ".join(f"{c}(U+{ord(c):04X})×{n}" if n > 1 else f"{c}(U+{ord(c):04X})"
                     for c, n in sorted(chars.items())[:limit])
    more = sum(chars.values()) - sum(n for _, n in sorted(chars.items())[:limit])
    return shown + (f" … and {more} more" if more > 0 else "")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    tool = find_tool(root)
    env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
    failed = False
    with tempfile.TemporaryDirectory(prefix="morvane-sweep-") as tmp:
        for family in FONTS:
            for per_line in PER_LINE:
                pdf = os.path.join(tmp, f"{family.replace(' ', '_')}_{per_line}.pdf")
                subprocess.run([tool, family, str(per_line), pdf], env=env, check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                with open(pdf + ".hidden") as f:
                    hidden = collections.Counter(chr(int(line, 16)) for line in f if line.strip())
                with open(pdf + ".chars", encoding="utf-8") as f:
                    printed = [c for c in f.read() if c != "\n"]
                expected = collections.Counter(printed) - hidden
                text = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", pdf, "-"], check=True,
                                      stdout=subprocess.PIPE).stdout.decode("utf-8")
                got = collections.Counter(c for c in text if not c.isspace())
                # What the page does not show may come back or not: a blank glyph
                # keeps the character drawn with it.
                missing, extra = expected - got, got - expected - hidden
                check = subprocess.run(["qpdf", "--check", pdf], stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT).returncode
                tag = f"{family.replace(' ', '_')}_{per_line}_a_line"
                print(f"{tag}_printed {len(printed)} chars")
                print(f"{tag}_not_shown {sum(hidden.values())} chars: {names(hidden, 40)}")
                print(f"{tag}_missing {sum(missing.values())} chars" + (f": {names(missing)}" if missing else ""))
                print(f"{tag}_read_as_another {sum(extra.values())} chars" + (f": {names(extra)}" if extra else ""))
                print(f"{tag}_qpdf_check {'passed' if check == 0 else 'FAILED'}")
                failed |= bool(missing or extra or check)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
