"""What the checks of src/ (check-layers.py, check-catches.py) share: where
the tree is, its C++ files one by one, and how a check ends."""
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Another tree in its place: the checks' own tests run them on small ones.
OWN_TREE = not os.environ.get("KV_CHECK_SRC")
SRC = os.path.join(ROOT, "src") if OWN_TREE else os.environ["KV_CHECK_SRC"]


def source_files():
    """(path below src/, text) of every .h and .cpp file of src/."""
    for folder, _, files in os.walk(SRC):
        for base in sorted(files):
            if not base.endswith((".h", ".cpp")):
                continue
            full = os.path.join(folder, base)
            with open(full, encoding="utf-8", errors="replace") as f:
                yield os.path.relpath(full, SRC), f.read()


def finish(check, problems, what):
    """Prints each problem and the count; the exit code (1 when any)."""
    for p in problems:
        print(p)
    if problems:
        print(f"{check}: {len(problems)} {what}")
        return 1
    return 0
