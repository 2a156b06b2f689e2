// Compound documents in a build without a reader of their container (the Windows build, until
// the program reads the container itself): such a workbook is refused as a version this build
// does not read, never misread. Bare BIFF streams, which need no container, are still read.
#include "sheet/xls/xls_internal.h"

namespace sheet::xls {

StreamResult read_workbook_stream(std::string_view) {
    StreamResult out;
    out.error = OpenError::UnsupportedVersion;
    out.detail = "compound documents are not read by this build";
    return out;
}

}  // namespace sheet::xls
