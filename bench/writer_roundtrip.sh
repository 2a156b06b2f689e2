#!/bin/sh
# The writer's results opened by other readers: bench_writer --samples writes a workbook (at
# once and streamed) with a bold frozen heading row, identity numbers as texts and as integers
# no double holds, dates and times in their formats, a text longer than a cell holds and error
# values (#DIV/0!, #N/A); this reads both with openpyxl (normal and read-only) and with
# LibreOffice (converted to CSV), and checks values, the extent, date formats, bold, the frozen
# pane and the column widths.
#   bench/writer_roundtrip.sh [BUILD_DIR]      (default: build)
# Needs /usr/bin/python3 with Debian's python3-openpyxl and LibreOffice (soffice), which
# scripts/install-deps.sh bench installs; the test suite does not need them.
set -eu
build=${1:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$build/bench_writer" --samples "$out"

/usr/bin/python3 - "$out" <<'PY'
import datetime, sys
import openpyxl

out = sys.argv[1]
failures = []

def check(what, got, want):
    if got != want:
        failures.append(f"{what}: {got!r}, not {want!r}")

for name in ("whole.xlsx", "streamed.xlsx"):
    wb = openpyxl.load_workbook(f"{out}/{name}")
    ws = wb.active
    check(f"{name} max_row", ws.max_row, 3001)
    check(f"{name} max_column", ws.max_column, 8)
    check(f"{name} A1", ws["A1"].value, "姓名")
    check(f"{name} A1 bold", bool(ws["A1"].font.b), True)
    check(f"{name} A2 bold", bool(ws["A2"].font.b), False)
    check(f"{name} freeze_panes", ws.freeze_panes, "A2")
    check(f"{name} B2", ws["B2"].value, "110101199003074510")
    check(f"{name} C2 (an integer no double holds)", ws["C2"].value, "110101199003074578")
    check(f"{name} D2", ws["D2"].value, datetime.datetime(2019, 1, 1))
    check(f"{name} D2 format", ws["D2"].number_format, "yyyy-mm-dd")
    check(f"{name} E2 format", ws["E2"].number_format, 'yyyy"年"m"月"d"日"')
    check(f"{name} E2 is a date", ws["E2"].is_date, True)
    check(f"{name} F2 format", ws["F2"].number_format, "h:mm:ss")
    check(f"{name} G3", ws["G3"].value, 1.25)
    check(f"{name} H2", ws["H2"].value, "已核对 & <确认>")
    check(f"{name} H9 cut", len(ws["H9"].value), 32767)
    check(f"{name} H10 error", (ws["H10"].value, ws["H10"].data_type), ("#DIV/0!", "e"))
    check(f"{name} H11 error", (ws["H11"].value, ws["H11"].data_type), ("#N/A", "e"))
    check(f"{name} width of B", ws.column_dimensions["B"].width, 20)
    check(f"{name} width of D", ws.column_dimensions["D"].width, 12)
    check(f"{name} width of H", ws.column_dimensions["H"].width, 60)

    ro = openpyxl.load_workbook(f"{out}/{name}", read_only=True)
    rs = ro.active
    check(f"{name} read-only max_row", rs.max_row, 3001)
    check(f"{name} read-only max_column", rs.max_column, 8)
    rows = list(rs.iter_rows(values_only=True))
    check(f"{name} read-only rows", len(rows), 3001)
    check(f"{name} read-only row 2", rows[1][:4],
          ("张伟", "110101199003074510", "110101199003074578", datetime.datetime(2019, 1, 1)))
    ro.close()

if failures:
    print("openpyxl:", *failures, sep="\n  ")
    sys.exit(1)
print("openpyxl (normal and read-only): both workbooks as expected")
PY

for name in whole streamed; do
    mkdir -p "$out/csv_$name"
    soffice --headless -env:UserInstallation=file://"$out/profile" \
        --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir "$out/csv_$name" \
        "$out/$name.xlsx" > /dev/null 2>&1
done
/usr/bin/python3 - "$out" <<'PY'
import csv, sys
out = sys.argv[1]
failures = []
for name in ("whole", "streamed"):
    with open(f"{out}/csv_{name}/{name}.csv", encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    def check(what, got, want):
        if got != want:
            failures.append(f"{name} {what}: {got!r}, not {want!r}")
    check("rows", len(rows), 3001)
    check("heading", rows[0][:4], ["姓名", "身份证号", "证件号（整数）", "入职日期"])
    check("row 2", rows[1][:4], ["张伟", "110101199003074510", "110101199003074578", "2019-01-01"])
    check("row 2 birthday", rows[1][4], "1982年2月18日")
    check("row 2 time", rows[1][5], "9:00:00")
    check("H9 cut", len(rows[8][7]), 32767)
    check("H10, H11 errors", [rows[9][7], rows[10][7]], ["#DIV/0!", "#N/A"])
if failures:
    print("LibreOffice:", *failures, sep="\n  ")
    sys.exit(1)
print("LibreOffice (csv): both workbooks as expected")
PY
