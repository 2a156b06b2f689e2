#!/usr/bin/python3
"""Lists every string literal holding Chinese text that the program's sources write more
than once (app/, tools/, ui/, sheet/), each with the places it stands. A text the user sees
belongs in one place; run it after a change to see what is still written twice."""
import collections
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ["app", "tools", "ui", "sheet"]
LITERAL = re.compile(r'(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"')
CJK = re.compile(r"[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]")


def literals(path):
    text = path.read_text(encoding="utf-8", errors="replace")
    for lineno, line in enumerate(text.splitlines(), 1):
        stripped = line.lstrip()
        if stripped.startswith("//") or stripped.startswith("*"):
            continue
        for m in LITERAL.finditer(line):
            if CJK.search(m.group(1)):
                yield m.group(1), lineno


def main():
    places = collections.defaultdict(list)
    for folder in FOLDERS:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h", ".ui"):
                continue
            for text, lineno in literals(path):
                places[text].append(f"{path.relative_to(ROOT)}:{lineno}")
    repeated = {t: p for t, p in places.items() if len(p) > 1}
    for text in sorted(repeated, key=lambda t: (-len(repeated[t]), t)):
        print(f"{len(repeated[text])}x \"{text}\"")
        for place in repeated[text]:
            print(f"    {place}")
    print(f"{len(repeated)} texts written more than once", file=sys.stderr)


if __name__ == "__main__":
    main()
