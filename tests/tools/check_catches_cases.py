#!/usr/bin/env python3
"""tools/check-catches.py on small trees: what fails, what passes."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check-catches.py")

# (case, text of src/x/Unit.cpp, a line the check prints, or None: it passes)
CASES = [
    ("slot catch handing on by hand",
     "void F() { try { G(); } catch (...) { Undo(); HandleUncaughtException(); } }",
     "src/x/Unit.cpp:1: hand-written try/report block"),
    ("typed catch reporting by hand",
     "void F() {\n  try { G(); }\n  catch (Exception& e) { FormatExceptionText(e, \"X.F\"); }\n}",
     "src/x/Unit.cpp:3: hand-written try/report block"),
    ("catch-all reporting by hand",
     "void F() { try { G(); } catch (...) { ReportCurrentException(\"X.F\"); } }",
     "src/x/Unit.cpp:1: hand-written try/report block"),
    ("swallowed without a reason",
     "void F() { try { G(); } catch (...) { n = 0; } }",
     "src/x/Unit.cpp:1: catch (...) neither reports, re-raises"),
    ("the wrappers", "void F() { Guarded(\"X.F\", [] { G(); }); RunUncaught([] { G(); });\n"
                     "  WithLogName(\"X.G\", [] { G(); }); }", None),
    ("a named reason", "void F() { try { G(); } catch (...) {\n  // Silent: the probe may fail.\n} }", None),
    ("the report named in a comment or text",
     "// catch (...) { HandleUncaughtException(); }\nconst char* t = \"catch (...) { HandleUncaughtException(); }\";",
     None),
]


def run(text):
    with tempfile.TemporaryDirectory() as src:
        os.makedirs(os.path.join(src, "x"))
        with open(os.path.join(src, "x", "Unit.cpp"), "w") as f:
            f.write(text + "\n")
        env = dict(os.environ, KV_CHECK_SRC=src)
        return subprocess.run([sys.executable, CHECK], env=env, capture_output=True, text=True)


def main():
    failed = 0
    for name, text, expect in CASES:
        r = run(text)
        ok = (r.returncode == 0) if expect is None else (r.returncode == 1 and expect in r.stdout)
        if not ok:
            failed += 1
            print(f"FAIL {name}: exit {r.returncode}\n{r.stdout}{r.stderr}")
    print(f"{len(CASES) - failed} of {len(CASES)} cases hold")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
