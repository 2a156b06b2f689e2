// sheettool dump [--password TEXT] FILE: every worksheet's non-empty cells as one JSON document
//   {"ok": true, "datemode": 0, "sheets": [{"name": ..., "nrows": ..., "ncols": ...,
//    "cells": [[row, col, ctype, value], ...]}]}
// or {"ok": false, "error": "..."} when the workbook cannot be read: the reason then goes to
// standard error too, and the exit status is 1 (see main.cpp).
// Texts are JSON strings, numbers and dates their shortest round-trip text as a string,
// booleans 0/1, errors (type 5) the text the spreadsheet shows ("#DIV/0!") as a string.
#include <cstdio>
#include <string>

#include "command.h"
#include "sheet/value.h"
#include "sheet/workbook.h"

namespace sheettool {
namespace {

void append_value(std::string& out, const sheet::CellValue& v, sheet::CellType t) {
    switch (t) {
    case sheet::CellType::Boolean: out += sheet::text_of(v); return;
    case sheet::CellType::Number:
    case sheet::CellType::Date:
        if (v.is_decimal()) {
            out += '"';
            out += sheet::decimal_text(v.decimal_value());
            out += '"';
            return;
        }
        break;
    default: break;
    }
    out += json_string(sheet::text_of(v));
}

int run(const std::vector<std::string>& args) {
    std::string file;
    sheet::OpenOptions opt;
    if (!file_and_password(args, file, opt.password)) {
        std::fprintf(stderr, "usage: sheettool dump [--password TEXT] FILE\n");
        return kExitUsage;
    }
    sheet::OpenResult r = sheet::open_workbook(file, opt);
    std::string out;
    if (!r.ok()) {
        out = "{\"ok\": false, \"error\": " + json_string(r.message) + "}\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        return cannot_read(file, r);
    }
    out = "{\"ok\": true, \"datemode\": ";
    out += r.book->date1904 ? "1" : "0";
    out += ", \"sheets\": [";
    bool first_sheet = true;
    for (const sheet::Sheet& s : r.book->sheets) {
        out += first_sheet ? "\n" : ",\n";
        first_sheet = false;
        out += "  {\"name\": " + json_string(s.name()) + ", \"nrows\": " + std::to_string(s.rows()) +
               ", \"ncols\": " + std::to_string(s.cols()) + ", \"cells\": [";
        bool first = true;
        for (int row = 0; row < s.rows(); ++row) {
            // A sparse sheet's row ends at its last value: the cells after it are empty.
            const int cols = s.sparse() ? int(s.row(row).size()) : s.cols();
            for (int col = 0; col < cols; ++col) {
                const sheet::CellType t = s.type(row, col);
                const sheet::CellValue& v = s.value(row, col);
                if (t == sheet::CellType::Empty || t == sheet::CellType::Blank) continue;
                if (t == sheet::CellType::Text && v.is_empty()) continue;
                out += first ? "\n    [" : ",\n    [";
                first = false;
                out +=
                    std::to_string(row) + ", " + std::to_string(col) + ", " + std::to_string(int(t)) + ", ";
                append_value(out, v, t);
                out += ']';
            }
            if (out.size() > (1u << 20)) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        }
        out += "\n  ]}";
    }
    out += "\n]}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

const Register reg("dump", "[--password TEXT] FILE    all cells of every worksheet as JSON", run);

}  // namespace
}  // namespace sheettool
