# The folder tree of the extraction figures: 1,000 small workbooks (500 xlsx by
# python3-xlsxwriter, 500 xls by python3-xlwt) over ten nested folders, each with one sheet of
# 200 rows (A unit name, B a score 0..99, C a note, D a decimal, E an 18-digit identity number
# as text, F a row number: the layout of bench/peer_folders.h), and a few files that are not
# workbooks. Deterministic; a marker file says the tree is complete.
#   /usr/bin/python3 bench/peers/make_extract_tree.py FOLDER
import os
import shutil
import sys

import xlsxwriter
import xlwt

root = sys.argv[1]
marker = os.path.join(root, ".complete")
if os.path.exists(marker):
    sys.exit(0)
shutil.rmtree(root, ignore_errors=True)
DIRS = ["", "a", "a/a1", "a/a1/deep", "b", "b/b1", "c", "c/c1", "c/c2", "d"]


def rows(k):
    yield ["单位%d" % k, "得分", "备注"]
    for r in range(1, 200):
        yield ["单位%d-%d" % (k, r), (r * 7 + k) % 100, "备注%d" % r, r + 0.25, "1101011990%08d" % (k * 1000 + r), r]


for i in range(1000):
    folder = os.path.join(root, DIRS[i % 10])
    os.makedirs(folder, exist_ok=True)
    if i % 2 == 0:
        wb = xlsxwriter.Workbook(os.path.join(folder, "w%04d.xlsx" % i))
        ws = wb.add_worksheet("数据")
        for r, row in enumerate(rows(i)):
            for c, v in enumerate(row):
                if isinstance(v, str):
                    ws.write_string(r, c, v)
                else:
                    ws.write_number(r, c, v)
        wb.close()
    else:
        wb = xlwt.Workbook(encoding="utf-8")
        ws = wb.add_sheet("数据")
        for r, row in enumerate(rows(i)):
            for c, v in enumerate(row):
                ws.write(r, c, v)
        wb.save(os.path.join(folder, "b%04d.xls" % i))
for d in DIRS:
    with open(os.path.join(root, d, "readme.txt"), "w") as f:
        f.write("x")
open(marker, "w").close()
