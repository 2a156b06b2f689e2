// sheettool read [--password TEXT] FILE: reads every cell of every worksheet into row lists, as the tools do,
// and prints one line: the numbers of sheets, rows and non-empty cells (or the failure, which
// also goes to standard error, with the exit status 1).
#include <cstdio>
#include <string>

#include "command.h"
#include "sheet/value.h"
#include "sheet/workbook.h"

namespace sheettool {
namespace {

int run(const std::vector<std::string>& args) {
    std::string file;
    sheet::OpenOptions opt;
    if (!file_and_password(args, file, opt.password)) {
        std::fprintf(stderr, "usage: sheettool read [--password TEXT] FILE\n");
        return kExitUsage;
    }
    sheet::OpenResult r = sheet::open_workbook(file, opt);
    if (!r.ok()) {
        // The user's reason, then the technical detail (which part or record).
        std::printf("failed: %s%s%s\n", r.message.c_str(), r.detail.empty() ? "" : " | ", r.detail.c_str());
        return cannot_read(file, r);
    }
    std::size_t sheets = 0, rows = 0, cells = 0;
    for (sheet::Sheet& s : r.book->sheets) {
        const sheet::RowList list = s.take_rows();
        ++sheets;
        rows += list.size();
        for (const sheet::Row& row : list)
            for (const sheet::CellValue& v : row)
                if (!v.is_empty()) ++cells;
    }
    std::printf("sheets %zu rows %zu cells %zu\n", sheets, rows, cells);
    return 0;
}

const Register reg("read",
                   "[--password TEXT] FILE    read every cell; print the numbers of sheets, rows, cells",
                   run);

}  // namespace
}  // namespace sheettool
