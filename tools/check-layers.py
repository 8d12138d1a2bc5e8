#!/usr/bin/env python3
"""Fails when a file of src/ includes from a layer above (or beside) its own.

The layers are the library targets of src/CMakeLists.txt and the order their
DEPS form: a file may include the headers of its own target and of the
targets its target builds on (directly or through others), nothing else. Qt
headers count as their Qt module: a target may include QtWidgets only when
it links Qt6::Widgets itself (a GUI target), another module (QtNetwork,
QtPrintSupport) only when it builds on it; and a target that is no GUI
target builds on none that is, so the layers below the GUI never need a
display.

    tools/check-layers.py            check; prints each violation, exit 1
    tools/check-layers.py --layers   print layer, GUI or not, target, folder

An allowed exception is one line in ALLOWED below, with its reason.
"""
import os
import re
import sys

sys.dont_write_bytecode = True   # no __pycache__ in tools/
from srctree import SRC, finish, source_files  # noqa: E402

CMAKE = os.path.join(SRC, "CMakeLists.txt")
QT_DIRS = ["/usr/include/x86_64-linux-gnu/qt6", "/usr/include/qt6"]

# (including file below src/, included header below src/), or (target without
# a GUI, GUI target it builds on): the reason.
ALLOWED = {
    ("kv_app_globals", "kv_global_header"):
        "the global header's design objects are its controls too (each makes its own view), so its data has "
        "no target below its designer; the globals make the one TghData",
}


def cmake_calls(text):
    """The calls of the file as (command, [arguments]), comments dropped."""
    text = re.sub(r"#[^\n]*", "", text)
    for m in re.finditer(r"(\w+)\s*\(([^()]*)\)", text):
        yield m.group(1), m.group(2).split()


def read_targets():
    """target -> {dir, only, exclude, source, deps}; set() variables expanded."""
    with open(CMAKE, encoding="utf-8") as f:
        text = f.read()
    variables = {}
    targets = {}

    def expand(args):
        out = []
        for a in args:
            v = re.fullmatch(r"\$\{(\w+)\}", a)
            out.extend(variables.get(v.group(1), []) if v else [a])
        return out

    for cmd, args in cmake_calls(text):
        if cmd == "set" and args:
            variables[args[0]] = expand(args[1:])
        elif cmd in ("kv_library", "kv_program") and args:
            t = {"dir": None, "only": [], "exclude": [], "source": None, "deps": []}
            key = None
            for a in expand(args[1:]):
                if a in ("DIR", "ONLY", "EXCLUDE", "SOURCE", "DEPS"):
                    key = a.lower()
                elif key in ("dir", "source"):
                    t[key] = a
                elif key:
                    t[key].append(a)
            targets[args[0]] = t
        elif cmd == "target_link_libraries" and args and args[0] in targets:
            targets[args[0]]["deps"] += [a for a in args[1:] if a not in ("PUBLIC", "PRIVATE", "INTERFACE")]
    return targets


def closure(targets, name, seen=None):
    """Everything a target builds on, itself included (Qt modules as Qt6::X)."""
    if seen is None:
        seen = set()
    if name in seen:
        return seen
    seen.add(name)
    for d in targets.get(name, {}).get("deps", []):
        closure(targets, d, seen)
    return seen


def owner_of(targets, path):
    """The target that compiles a file below src/ (None: no target)."""
    folder, base = os.path.split(path)
    unit = os.path.splitext(base)[0]
    for name, t in targets.items():
        if t["source"] == path:
            return name
    for name, t in targets.items():
        if t["dir"] != folder:
            continue
        if t["only"] and unit not in t["only"]:
            continue
        if unit in t["exclude"]:
            continue
        return name
    return None


def qt_folder():
    for d in QT_DIRS:
        if os.path.isdir(os.path.join(d, "QtCore")):
            return d
    sys.exit("check-layers: no Qt 6 headers in " + ", ".join(QT_DIRS) + " (qt6-base-dev)")


def qt_module(folder, header):
    """The Qt module a header like QLabel belongs to (Qt6::Widgets), or None."""
    for module in sorted(os.listdir(folder)):
        if os.path.isfile(os.path.join(folder, module, header)):
            return "Qt6::" + module[2:]
    return None


def depth(targets, name, memo):
    """The layer number: 0 for a target on nothing, else one above its highest dependency."""
    if name not in memo:
        memo[name] = 0
        memo[name] = 1 + max([depth(targets, d, memo) for d in targets[name]["deps"] if d in targets] or [-1])
    return memo[name]


def main():
    targets = read_targets()
    gui = {n for n, t in targets.items() if "Qt6::Widgets" in t["deps"]}
    # A program is a GUI program when it builds on one.
    gui |= {n for n, t in targets.items() if t["source"] and closure(targets, n) & gui}
    if "--layers" in sys.argv:
        memo = {}
        for name in sorted(targets, key=lambda n: (depth(targets, n, memo), n)):
            t = targets[name]
            where = t["dir"] or t["source"]
            print(f"{depth(targets, name, memo):2d}  {'GUI' if name in gui else '   '}  {name:22s} src/{where}")
        return 0

    qt = qt_folder()
    include = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
    qt_cache = {}
    problems = []
    for path, text in source_files():
        owner = owner_of(targets, path)
        if owner is None:
            problems.append(f"src/{path}: belongs to no target of src/CMakeLists.txt")
            continue
        below = closure(targets, owner)
        for m in include.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            header = m.group(2)
            if m.group(1) == '"':
                if not os.path.isfile(os.path.join(SRC, header)):
                    continue   # generated, or beside the file
                other = owner_of(targets, header)
                if other is None or other in below or (path, header) in ALLOWED:
                    continue
                where = "above" if owner in closure(targets, other) else "beside"
                problems.append(f"src/{path}:{line}: includes {header} of {other}, which is {where} "
                                f"{owner} (it does not build on it)")
            elif header.startswith("Q") and "/" not in header:
                if header not in qt_cache:
                    qt_cache[header] = qt_module(qt, header)
                module = qt_cache[header]
                linked = owner in gui if module == "Qt6::Widgets" else module in below
                if module and module not in ("Qt6::Core", "Qt6::Gui") and not linked \
                        and (path, header) not in ALLOWED:
                    itself = " itself" if module == "Qt6::Widgets" else ""
                    problems.append(f"src/{path}:{line}: includes <{header}> of {module}, "
                                    f"which {owner} does not link{itself}")
    # The GUI sits above the logic: a target that does not link QtWidgets
    # itself builds on no target that does.
    for name in sorted(targets):
        if name in gui or targets[name]["source"]:
            continue
        for other in sorted(closure(targets, name) & gui):
            if (name, other) not in ALLOWED:
                problems.append(f"src/CMakeLists.txt: {name} (no GUI) builds on the GUI target {other}")
    return finish("check-layers", problems, "place(s) against the layers of src/CMakeLists.txt")


if __name__ == "__main__":
    sys.exit(main())
