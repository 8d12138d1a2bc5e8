#!/usr/bin/env python3
"""Fails on a catch of src/ that swallows an error without saying so, and
on a hand-written try/report block.

Every `catch (...)` reports (stderr where no handler can be reached),
re-raises (`throw`, or hands the exception on with std::current_exception()),
or carries the one marker comment of a silent catch, `// Silent: ` and the
reason. A catch of any type whose body holds no statement carries the marker
too. A `catch (...)` that passes the error on its own way (a box, a reply, a
count it shows) is one line in HANDLED below, with where the error goes.
A catch of any type that hands the error to the reporter itself
(ReportCurrentException, FormatExceptionText, HandleUncaughtException)
outside the reporter's own unit fails: the boundary reports through
Guarded, GuardedOr or RunUncaught (Objects/Utils.h), with an undo where
state must be put right first. A guard (Guarded, GuardedOr, WithLogName,
RunUncaught) directly inside another guard's lambda fails too: the outer one
already reports, so the inner one only renames the failure or swallows it
half-way. Directly: the inner call's nearest enclosing lambda is one written
among the outer call's arguments (a lambda inside that lambda, a slot that
runs later, is a boundary of its own).

Where a Guarded stands cannot be told from the text (whether its function
is a boundary: a slot, an event handler, a thread's body, a dialog's run,
the tick, a remote command); --count and --list show them by folder.

    tools/check-catches.py            check; prints each violation, exit 1
    tools/check-catches.py --count    the hand-written try/report blocks,
                                      the silent catches and the Guarded,
                                      GuardedOr and WithLogName uses by
                                      folder, one count a line
    tools/check-catches.py --list     each of them, file:line
"""
import functools
import re
import sys

sys.dont_write_bytecode = True   # no __pycache__ in tools/
from srctree import OWN_TREE, finish, source_files  # noqa: E402

MARKER = "// Silent: "

# What in a catch body passes the error on.
REPORTS = re.compile(r"\b(ReportCurrentException|HandleUncaughtException|FormatExceptionText)\s*\(|\bstderr\b|std::cerr")
RAISES = re.compile(r"\bthrow\b|\bcurrent_exception\s*\(|\bRaiseWithLogName\s*\(")
# A hand-written report: what Guarded and its siblings do (the reporter's
# own unit aside).
HAND_REPORT = re.compile(r"\b(ReportCurrentException|FormatExceptionText|HandleUncaughtException)\s*\(")
REPORTER = ("Objects/Utils.h", "Objects/Utils.cpp")
# The reporter's wrappers, counted by folder.
WRAPPERS = re.compile(r"\b(Guarded|GuardedOr|WithLogName)\s*\(")
# Every guard, for the nesting check.
GUARDS = re.compile(r"\b(Guarded|GuardedOr|WithLogName|RunUncaught)\s*\(")

# (file below src/, a text of the catch body): where the error goes instead.
HANDLED = {
    ("Objects/Utils.cpp", "reported below as"):
        "HandleUncaughtException reports it as \"Unknown exception\"",
    ("modules/service/Terminal.cpp", "++errors;"):
        "counted: the speed line shows the failed polls",
    ("graphs/print/PrintProps.cpp", "return false;"):
        "false: the print page shows the PrinterError warning",
    ("app/sibling/ControllerUnit.cpp", "kMarlowinNotFound"):
        "the warning that the sibling program is not found, then the program ends",
    ("ExportObjects/AtiComm.cpp", "Available = 0;"):
        "no library: the export page says the ATI export is not available",
    ("ExportObjects/CommObject.cpp", "driverError ="):
        "\"Error while exporting: %s\" and the run's ErrorText",
    ("ExportObjects/ExcelComm.cpp", "Could not open Excel worksheet"):
        "the message \"Could not open Excel worksheet\"",
    ("app/remote/ScopeServerProto.cpp", "its outcome is unknown"):
        "the outcome the peer's next REC? is answered with",
    ("DaqObjects/LiveDataUnit.cpp", "Connect failed"):
        "the server list shows \"Error\" or \"Connect failed\" in the server's row",
    ("app/main/MainFormRecord.cpp", "return \"Unknown exception\";"):
        "the text of the failure, which the failed start tells",
    ("app/main/MainFormRecord.cpp", "The recording cannot start: "):
        "\"The recording cannot start: %s\", or a remote REC's reply",
    ("app/main/MainFormStoring.cpp", "Trigger channel can't be assigned"):
        "the warning \"Trigger channel can't be assigned\"",
}


@functools.lru_cache(maxsize=4)   # each check of a file asks for it
def blank(text):
    """The text with comments, string and character literals blanked (same
    length, line breaks kept), so that braces and words in them do not count."""
    out = list(text)
    i, n = 0, len(text)

    def wipe(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            wipe(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            wipe(i, j)
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            wipe(i + 2, end - 1)
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                i += 1   # a digit separator (1'000)
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            wipe(i + 1, j)
            i = j + 1
        else:
            i += 1
    return "".join(out)


def catches(text):
    """(line, the catch's parameter, body with comments, body without) of each
    catch; the bodies without the catches nested in them, which answer for
    themselves."""
    code = blank(text)
    found = []
    for m in re.finditer(r"\bcatch\s*\(", code):
        i, depth = m.end(), 1
        while i < len(code) and depth:
            depth += (code[i] == "(") - (code[i] == ")")
            i += 1
        param = " ".join(code[m.end():i - 1].split())
        j = code.find("{", i)
        if j < 0:
            continue
        k, depth = j + 1, 1
        while k < len(code) and depth:
            depth += (code[k] == "{") - (code[k] == "}")
            k += 1
        found.append((m.start(), param, j + 1, k - 1))
    for start, param, a, b in found:
        keep = []
        at = a
        for other, _, c, d in found:
            if at <= other and d <= b:
                keep.append((at, other))
                at = d
        keep.append((at, b))
        body = "".join(text[x:y] for x, y in keep)
        bare = "".join(code[x:y] for x, y in keep)
        yield text.count("\n", 0, start) + 1, param, body, bare


def folder(path):
    """The folder a use is counted in: the first level below src/, two for
    app/ (its parts differ in kind)."""
    parts = path.split("/")
    return "/".join(parts[:2]) if parts[0] == "app" and len(parts) > 2 else parts[0]


def wrapper_uses(path, text):
    """(line, wrapper) of each Guarded, GuardedOr and WithLogName call."""
    if path == REPORTER[0]:
        return   # where they are defined
    code = blank(text)
    for m in WRAPPERS.finditer(code):
        if code[max(0, m.start() - 1)] in ".:>":
            continue   # a member of that name, not the reporter's
        yield text.count("\n", 0, m.start()) + 1, m.group(1)


def closing(code, i):
    """The index of the bracket that closes the one at i (or the end)."""
    opening, close = code[i], {"(": ")", "[": "]", "{": "}"}[code[i]]
    depth = 0
    for k in range(i, len(code)):
        depth += (code[k] == opening) - (code[k] == close)
        if not depth:
            return k
    return len(code)


LAMBDA_TAIL = re.compile(r"(\s*(mutable|constexpr|noexcept|->\s*[\w:<>,*& ]+?))*\s*\{")


def lambdas(code):
    """(introducer, body's opening brace, its closing brace) of each lambda."""
    for m in re.finditer(r"\[", code):
        i = m.start()
        j = i - 1
        while j >= 0 and code[j].isspace():
            j -= 1
        if (j >= 0 and (code[j].isalnum() or code[j] in "_)]")) or code.startswith("[[", i):
            continue   # a subscript or an attribute
        k = closing(code, i) + 1
        while k < len(code) and code[k].isspace():
            k += 1
        if k < len(code) and code[k] == "(":
            k = closing(code, k) + 1
        tail = LAMBDA_TAIL.match(code, k)
        if tail:
            yield i, tail.end() - 1, closing(code, tail.end() - 1)


def nested_guards(path, text):
    """(line, guard, outer line, outer guard) of each guard called directly
    inside a lambda that is an argument of another guard."""
    if path in REPORTER or not GUARDS.search(text):
        return
    code = blank(text)
    spans = list(lambdas(code))

    def innermost(at):
        inside = [s for s in spans if s[1] < at < s[2]]
        return max(inside, key=lambda s: s[1]) if inside else None

    calls = []
    for m in GUARDS.finditer(code):
        if code[max(0, m.start() - 1)] not in ".:>":
            calls.append((m.start(), m.end() - 1, closing(code, m.end() - 1), m.group(1)))
    for start, _, _, name in calls:
        lam = innermost(start)
        if not lam:
            continue
        for outer, a, b, outer_name in calls:
            # the lambda is among the outer call's arguments, not inside
            # another lambda there
            if outer != start and a < lam[0] < b and not (innermost(lam[0]) and a < innermost(lam[0])[0] < b):
                yield (text.count("\n", 0, start) + 1, name, text.count("\n", 0, outer) + 1, outer_name)


def main():
    problems = []
    listed = []
    reports = silent = 0
    uses = {}
    seen_handled = set()
    for path, text in source_files():
        for line, name, outer_line, outer in nested_guards(path, text):
            problems.append(f"src/{path}:{line}: {name} nested directly in the {outer} of line {outer_line}: "
                            "the outer guard already reports: let the inner body raise, or make it a routine of its own")
        for line, name in wrapper_uses(path, text):
            uses.setdefault(name, {}).setdefault(folder(path), 0)
            uses[name][folder(path)] += 1
            listed.append(f"src/{path}:{line}: {name}")
        for line, param, body, code in catches(text):
            where = f"src/{path}:{line}"
            marked = MARKER in body
            if marked:
                silent += 1
                listed.append(f"{where}: silent")
            if path not in REPORTER and HAND_REPORT.search(code):
                reports += 1
                listed.append(f"{where}: hand-written try/report")
                problems.append(f"{where}: hand-written try/report block: report through Guarded, GuardedOr "
                                "or RunUncaught (Objects/Utils.h)")
                continue
            if marked:
                continue
            keys = [key for key in HANDLED if key[0] == path and key[1] in body]
            if keys:
                seen_handled.update(keys)
                continue
            if not code.strip():
                problems.append(f"{where}: catch ({param}) with an empty body and no '{MARKER.strip()}' reason")
                continue
            if param != "...":
                continue
            if REPORTS.search(code) or RAISES.search(code):
                continue
            problems.append(f"{where}: catch (...) neither reports, re-raises nor says '{MARKER.strip()}' why")
    if "--count" in sys.argv:
        print(f"hand-written try/report blocks: {reports}")
        print(f"silent catches: {silent}")
        for name in ("Guarded", "GuardedOr", "WithLogName"):
            by = uses.get(name, {})
            print(f"{name} uses: {sum(by.values())}" +
                  "".join(f"\n  {f}: {n}" for f, n in sorted(by.items())))
        return 0
    if "--list" in sys.argv:
        for entry in listed:
            print(entry)
        return 0
    # (a small tree of the check's own tests holds none of those catches)
    for key in sorted(set(HANDLED) - seen_handled) if OWN_TREE else []:
        problems.append(f"tools/check-catches.py: HANDLED entry {key} matches no catch (...) any more")
    return finish("check-catches", problems,
                  "catch(es) that swallow an error without saying so or report it by hand, or nested guard(s)")


if __name__ == "__main__":
    sys.exit(main())
