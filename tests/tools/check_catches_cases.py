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
    ("a guard directly in a guard's lambda",
     "void F() {\n  Guarded(\"X.F\", [&] {\n    G();\n    Guarded(\"X.G\", [&] { H(); });\n  });\n}",
     "src/x/Unit.cpp:4: Guarded nested directly in the Guarded of line 2"),
    ("a named routine directly in a guard with a result",
     "int F() { return GuardedOr(\"X.F\", 0, [&]() -> int {\n  return WithLogName(\"X.G\", [&] { return G(); }); }); }",
     "src/x/Unit.cpp:2: WithLogName nested directly in the GuardedOr of line 1"),
    ("a guard directly in a guard's undo",
     "void F() { Guarded(\"X.F\", [&] { G(); },\n  [&](void) mutable { RunUncaught([] { U(); }); }); }",
     "src/x/Unit.cpp:2: RunUncaught nested directly in the Guarded of line 1"),
    ("a slot made inside a guard is a boundary of its own",
     "void F() { Guarded(\"X.F\", [&] {\n  connect(b, &B::clicked, [this](bool on) { Guarded(\"X.Click\", [&] { G(on); }); });\n"
     "  int v[2] = {}; v[0] = 1; }); }",
     None),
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
