// Workbooks that stand for a user's own: written by the project's writer, but naming another
// program in their document properties, as a workbook saved by a spreadsheet program does. The
// folder tools pass over this program's own results; these they read as inputs.
#pragma once

#include <string>

#include "sheet/writer.h"

namespace testsupport {

inline constexpr const char* kUserApplication = "Microsoft Excel";

inline bool saveUserWorkbook(const std::string& path, const sheet::RowList& rows, std::string* error = nullptr) {
    sheet::SaveOptions options;
    options.application = kUserApplication;
    return sheet::save_xlsx(path, rows, options, error);
}

}  // namespace testsupport
