#!/usr/bin/python3
# Prints the top rows of the first worksheet of the corpus workbooks sampled for
# tests/label_rows_known.tsv, from the corpus's reference dumps, for deciding their label row
# and first data row by hand. Candidates: first sheets the reference read with at least 6 rows,
# 3 columns and 18 cells. Sample "first": 70 of them (seed 7); "second": 60 of the rest (seed 11).
#   scripts/label_rows_sample.py CORPUS_DIR first|second
import glob
import json
import os
import random
import sys

corpus, which = sys.argv[1], sys.argv[2]
candidates = []
for path in sorted(glob.glob(os.path.join(corpus, "expected", "*", "*.json"))):
    try:
        dump = json.load(open(path))
    except Exception:
        continue
    if not dump.get("ok") or not dump["sheets"]:
        continue
    sheet = dump["sheets"][0]
    if sheet["nrows"] >= 6 and sheet["ncols"] >= 3 and len(sheet["cells"]) >= 18:
        candidates.append(path)
random.seed(7)
first = random.sample(candidates, 70)
if which == "first":
    sample = first
else:
    random.seed(11)
    sample = random.sample([c for c in candidates if c not in set(first)], 60)
for path in sorted(sample):
    sheet = json.load(open(path))["sheets"][0]
    grid = {}
    for r, c, t, v in sheet["cells"]:
        if r < 9 and c < 10:
            grid.setdefault(r, {})[c] = str(v)[:14] if t == 1 else "#" + str(v)[:8]
    name = os.path.relpath(path, os.path.join(corpus, "expected"))[: -len(".json")]
    print("==", name, sheet["nrows"], "x", sheet["ncols"])
    for r in range(min(9, sheet["nrows"])):
        row = grid.get(r, {})
        print(" %d|" % (r + 1) + " | ".join(row.get(c, "") for c in range(min(10, sheet["ncols"]))))
