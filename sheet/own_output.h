// Workbooks this program wrote, and the leftovers of its saves, told apart from the user's own
// workbooks: a result saved inside the folder a tool scans must not come back as an input on the
// next run.
#pragma once

#include <string>
#include <string_view>

namespace sheet {

// Whether the workbook at path carries the mark every workbook of this program's writer
// carries (see writer.h). Cheap: only the package's document properties are read. A file that
// is not an xlsx package, or cannot be read, is not ours.
bool is_own_output(const std::string& path);

// Whether a file or folder name is that of a save's temporary (see writer.h:
// "." + name + "." + 8 hex digits + ".tmp").
bool is_unfinished_save_name(std::string_view name);

}  // namespace sheet
