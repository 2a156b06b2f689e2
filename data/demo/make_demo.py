#!/usr/bin/python3
# Makes the demo workbooks that ship with the program and that the tutorial walks through.
# Run from anywhere with Debian's /usr/bin/python3 (python3-openpyxl, python3-xlwt):
#   /usr/bin/python3 data/demo/make_demo.py
#
# 各单位报表/: one report form (办公用品采购表) filled in by 5 units, four as xlsx and one as
#   xls, all of one layout: title in row 1, unit and date in row 2, labels in row 4, a column
#   number row in row 5, five item rows from row 6, the 合计 row in row 11 (without a 序号).
#   Cells B2 (unit), E11 (total quantity) and G11 (total amount) lie at the same place in every
#   file, for the extraction; labels in row 4 and data from row 6, for the merge.
# 两表/: A表.xlsx (staff list, the table to work on) and B表.xlsx (phone book, the table to
#   search), labels in row 1, data from row 2. Some names in both, some in one only, one name
#   twice in B (for the all / first / last choice).
import os
import openpyxl
import xlwt

here = os.path.dirname(os.path.abspath(__file__))
forms = os.path.join(here, "各单位报表")
pairs = os.path.join(here, "两表")
os.makedirs(forms, exist_ok=True)
os.makedirs(pairs, exist_ok=True)

LABELS = ["序号", "品名", "规格", "单位", "数量", "单价", "金额", "备注"]
ITEMS = [("签字笔", "0.5mm黑色", "支", 2.5), ("A4复印纸", "70g 500张", "包", 26.0),
         ("文件夹", "A4双夹", "个", 8.8), ("订书钉", "24/6", "盒", 3.2), ("长尾夹", "32mm", "盒", 12.0)]
UNITS = [
    ("第一分公司", "2026-12-05", [40, 10, 12, 6, 4], ""),
    ("第二分公司", "2026-12-06", [25, 8, 20, 5, 2], "急用"),
    ("第三分公司", "2026-12-06", [60, 15, 6, 10, 6], ""),
    ("财务部", "2026-12-07", [10, 30, 40, 2, 3], "含年终装订"),
    ("办公室", "2026-12-08", [80, 20, 15, 8, 10], ""),
]


def rows_of(unit, date, counts, note):
    rows = [["2026年第四季度办公用品采购表"], ["填报单位：", unit, "", "填报日期：", date], [],
            LABELS, ["栏次", "1", "2", "3", "4", "5", "6=4×5", "7"]]
    total_q = total_a = 0
    for i, ((name, size, u, price), q) in enumerate(zip(ITEMS, counts), start=1):
        amount = round(q * price, 2)
        total_q += q
        total_a += amount
        rows.append([i, name, size, u, q, price, amount, note if i == 1 else ""])
    rows.append(["", "合计", "", "", total_q, "", round(total_a, 2), ""])
    return rows


for n, (unit, date, counts, note) in enumerate(UNITS, start=1):
    rows = rows_of(unit, date, counts, note)
    name = os.path.join(forms, "%d-%s" % (n, unit))
    if n == 4:  # one unit still saves in the old format
        book = xlwt.Workbook(encoding="utf-8")
        sh = book.add_sheet("采购表")
        for r, row in enumerate(rows):
            for c, v in enumerate(row):
                if v != "":
                    sh.write(r, c, v)
        book.save(name + ".xls")
    else:
        book = openpyxl.Workbook()
        sh = book.active
        sh.title = "采购表"
        for row in rows:
            sh.append([None if v == "" else v for v in row])
        sh.merge_cells("A1:H1")
        book.save(name + ".xlsx")

A = [["姓名", "部门", "年龄"],
     ["张伟", "财务部", 35], ["王芳", "办公室", 29], ["李娜", "第一分公司", 41],
     ["刘洋", "第二分公司", 26], ["陈静", "第三分公司", 33], ["杨磊", "财务部", 38],
     ["赵敏", "办公室", 45]]
B = [["姓名", "电话", "部门", "邮箱"],
     ["王芳", "13800000002", "办公室", "wangfang@example.com"],
     ["张伟", "13800000001", "财务部", "zhangwei@example.com"],
     ["陈静", "13800000005", "第三分公司", "chenjing@example.com"],
     ["周杰", "13800000009", "第一分公司", "zhoujie@example.com"],
     ["刘洋", "13800000004", "第二分公司", "liuyang@example.com"],
     ["刘洋", "13900000004", "第二分公司", "liuyang2@example.com"],
     ["孙丽", "13800000010", "办公室", "sunli@example.com"]]
for name, rows in (("A表.xlsx", A), ("B表.xlsx", B)):
    book = openpyxl.Workbook()
    sh = book.active
    sh.title = "Sheet1"
    for row in rows:
        sh.append(row)
    book.save(os.path.join(pairs, name))
