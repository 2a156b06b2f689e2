# What a user's script would do to pull one cell out of every workbook of a folder tree:
# walk the tree, read the cell from the first sheet of each workbook (openpyxl for xlsx, xlrd
# for xls), write the list (file, value) as a new xlsx.
#   /usr/bin/python3 bench/peers/extract_openpyxl_xlrd.py FOLDER OUT.xlsx [CELL]   (CELL default C6)
# Debian's /usr/bin/python3 with python3-openpyxl and python3-xlrd.
import os
import sys

import openpyxl
import xlrd
from openpyxl.utils.cell import coordinate_from_string, column_index_from_string

folder, out = sys.argv[1], sys.argv[2]
cell = sys.argv[3] if len(sys.argv) > 3 else "C6"
letters, row = coordinate_from_string(cell)
col = column_index_from_string(letters)

found = []
for root, dirs, files in os.walk(folder):
    dirs.sort()
    for name in sorted(files):
        path = os.path.join(root, name)
        low = name.lower()
        try:
            if low.endswith((".xlsx", ".xlsm")):
                wb = openpyxl.load_workbook(path, read_only=True, data_only=True)
                value = wb.worksheets[0].cell(row=row, column=col).value
                wb.close()
            elif low.endswith(".xls"):
                book = xlrd.open_workbook(path, on_demand=True)
                sh = book.sheet_by_index(0)
                value = sh.cell_value(row - 1, col - 1) if row <= sh.nrows and col <= sh.ncols else None
                book.release_resources()
            else:
                continue
        except Exception as e:  # a workbook that cannot be read is listed with its reason
            value = "无法读取: %s" % e
        found.append((os.path.relpath(path, folder), value))

wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("提取")
ws.append(["文件", cell])
for name, value in found:
    ws.append([name, value])
wb.save(out)
print(len(found), "workbooks")
