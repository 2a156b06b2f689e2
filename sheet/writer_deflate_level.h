// The compression level of saved workbooks: the program's own zipOpenNewFileInZip4_64 (see
// writer_deflate_level.cpp).
#pragma once

namespace sheet {

// How many times the library has opened a part of a package through the program's own entry
// point since the start (each part of each saved workbook is one call). Tests check that the
// library still goes through it.
unsigned long deflate_level_hook_calls() noexcept;

}  // namespace sheet
