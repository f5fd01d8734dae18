#!/usr/bin/env python3
"""Checks ARCHITECTURE.md's table of build targets against the declarations
in the CMakeLists.txt files (read as scripts/check_layers.py reads them):

  - every target declared by quendrik_layer or program_part has one row,
    and every row is such a target;
  - a row's folder is the one its target's sources lie in ("-" when the
    build makes them all), with or without the closing slash;
  - a row's "sees" are its target's SEES, in any order ("-" for none).

The table is the first one under the heading "## Build targets"; its
columns are found by their headings (target, folder, sees...).

    check_architecture.py [ROOT]     ROOT: the source tree (default: this tree)

Prints one line per disagreement, "FILE:LINE: what", and exits 1 if there is
any; exits 0 with no output otherwise.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

DOCUMENT = "ARCHITECTURE.md"
SECTION = "## Build targets"


def cells(line):
    return [c.strip().replace("`", "") for c in line.strip().strip("|").split("|")]


def table(text):
    """The rows of the section's first table: [(line number, {column: cell})],
    or None when there is no table."""
    lines = text.split("\n")
    try:
        start = next(i for i, l in enumerate(lines) if l.strip() == SECTION)
    except StopIteration:
        return None
    header, rows = None, []
    for i in range(start + 1, len(lines)):
        line = lines[i]
        if line.startswith("## "):
            break
        if not line.lstrip().startswith("|"):
            if header:
                break
            continue
        row = cells(line)
        if header is None:
            header = [h.split()[0].lower() if h else "" for h in row]
        elif not all(set(c) <= set("-: ") for c in row):
            rows.append((i + 1, dict(zip(header, row))))
    return rows if header else None


def words(cell):
    return [w for w in cell.replace(",", " ").split() if w != "-"]


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    targets = check_layers.declarations(root, [])
    problems = []
    try:
        with open(os.path.join(root, DOCUMENT), encoding="utf-8") as f:
            rows = table(f.read())
    except OSError:
        rows = None
        problems.append(f"{DOCUMENT}: cannot be read")
    if rows is None and not problems:
        problems.append(f'{DOCUMENT}: has no table under "{SECTION}"')
    seen = {}
    for line, row in rows or []:
        where = f"{DOCUMENT}:{line}"
        name = row.get("target", "")
        t = targets.get(name)
        if t is None:
            problems.append(f"{where}: the table has a row for {name or '(nothing)'}, which no CMakeLists.txt declares")
            continue
        if name in seen:
            problems.append(f"{where}: a second row for {name} (the first is line {seen[name]})")
            continue
        seen[name] = line
        declared = f"{t.cmake}:{t.line}"
        folder = row.get("folder", "").rstrip("/")
        want = t.folder or "-"
        if folder != want:
            problems.append(f"{where}: {name}'s folder is {row.get('folder') or '(nothing)'} here, "
                            f"{want + '/' if t.folder else want} in {declared}")
        sees = words(row.get("sees", ""))
        if sorted(set(sees)) != sorted(set(t.sees)):
            problems.append(f"{where}: {name} sees {' '.join(sees) or '-'} here, "
                            f"{' '.join(t.sees) or '-'} in {declared}")
    for name, t in targets.items():
        if rows is not None and name not in seen:
            problems.append(f"{DOCUMENT}: the table has no row for {name}, declared in {t.cmake}:{t.line}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
