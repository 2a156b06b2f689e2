// What the format modules (sheet/xlsx, sheet/xls, sheet/html, sheet/xml2003, sheet/delimited)
// share behind the reader's interface (workbook.h): the builder of a sheet's cells, the one
// way to make a failed result, and the entry point of each format that open_workbook picks
// by the content. Callers of the reader never need this header; tests of a single format do.
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/parallel.h"
#include "sheet/reasons.h"
#include "sheet/workbook.h"

namespace sheet {

// ---- building a sheet ------------------------------------------------------------------------

// Collects the cells of one sheet as a reader finds them (any order; row order is the
// cheap case) and turns them into a Sheet whose extent is that of the cells holding a
// value. Cells without a value (formatted blanks) are not passed in.
class SheetBuilder {
public:
    // The most a sheet may hold, whatever its cells: slots of a full grid (rows x columns),
    // or of a sparse sheet's rows and the values they hold, about 1.1 GB of values. A reader
    // of several sheets passes what the sheets before left of it (held()).
    static constexpr std::uint64_t kMaxArea = 64ull << 20;
    // The most cells a sheet's extent (rows x columns) may span, whatever it holds: sixteen
    // times kMaxArea (65,536 rows of 16,384 columns, say). A sheet past kMaxArea is held
    // sparse; the extent stays bounded all the same, for a caller that would lay it out at
    // full width.
    static constexpr std::uint64_t kMaxExtent = 16 * kMaxArea;

    explicit SheetBuilder(std::string name, std::uint64_t max_area = kMaxArea);
    // A hint (e.g. from a dimension record); it is capped, and a lying hint does no harm.
    void reserve(std::uint32_t rows, std::uint32_t cols);
    // False when the position lies beyond kMaxRows / kMaxCols, or when holding it would take
    // far more memory than the cells set so far justify, or more than max_area slots (then
    // too_large() is true). A cell far from the others costs the rows down to it and its own
    // row up to it, not the extent it spans.
    bool set(std::uint32_t r, std::uint32_t c, CellValue v, CellType t);
    // Moves every row down by n, n empty rows on top; false (too_large()) where that would
    // pass the sheet's rows or what the cells justify.
    bool insert_rows_on_top(std::uint32_t n);
    std::uint64_t cell_count() const noexcept { return cells_; }
    bool too_large() const noexcept { return too_large_; }
    // Pads every row to the column count; where that would take far more memory than the
    // cells that the file really holds, or more than max_area, the sheet is made sparse
    // instead (rows up to their last value). Fails (TooLarge, detail "sheet too large") when
    // the extent passes kMaxExtent.
    bool finish(Sheet& out, OpenError& error, std::string& detail);
    // What the finished sheet holds of max_area: its grid, or a sparse sheet's rows and values.
    std::uint64_t held() const noexcept { return held_; }

private:
    bool affordable(std::uint64_t more) const noexcept;
    std::string name_;
    std::uint64_t max_area_;
    RowList rows_;
    std::vector<std::vector<std::uint8_t>> types_;
    std::uint32_t ncols_ = 0;
    std::uint64_t cells_ = 0;
    std::uint64_t allocated_ = 0;        // slots held: the rows, and the values they have room for
    std::uint32_t last_row_ = kMaxRows;  // the row of the last cell set
    std::size_t last_width_ = 0;         // the width of the row before it
    std::uint64_t held_ = 0;
    bool too_large_ = false;
};

// ---- error cells ----------------------------------------------------------------------------

// An error cell becomes the text the spreadsheet shows for it (CellValue::error), whatever
// form the file keeps it in, so that "#DIV/0!" never reaches a tool as a number.
// By the code the binary formats store (0 #NULL!, 7 #DIV/0!, 15 #VALUE!, 23 #REF!, 29 #NAME?,
// 36 #NUM!, 42 #N/A, 43 #GETTING_DATA); a code no spreadsheet writes reads as #N/A.
CellValue error_value(unsigned code);
// By the text a file writes (xlsx, XML spreadsheets, web pages), blanks around it aside: one
// of the errors above or of those newer spreadsheets show (#SPILL!, #CALC! ...); any other
// text reads as #N/A.
CellValue error_value(std::string_view written);
// Whether a text is exactly one of the errors above, as spreadsheets write their error cells
// (the writer writes an error value of such a text back as an error cell, any other as a text).
bool is_error_text(std::string_view text) noexcept;

// ---- failures ------------------------------------------------------------------------------

// A failure as a reader meets it.
struct Failure {
    OpenError error = OpenError::Damaged;
    std::string detail{};            // for diagnostics only: which part or record, the system's error
    std::optional<Reason> reason{};  // what the user is told, when more precise than the kind's own
    std::string_view sheet{};        // the worksheet the failure lies in, named after the reason
};

// The failed result, the one way every reader makes it: the kind, the user's description
// (the reason, reason_of the kind unless given, followed by the worksheet's name when the
// failure lies in one sheet) and the detail.
OpenResult open_failure(Failure f);
// The result of a workbook read whole: the one way every reader hands its workbook over.
OpenResult opened(std::unique_ptr<Workbook> book);

// The reason a failure kind is told as, where nothing more precise is known.
Reason reason_of(OpenError e);

// Runs a format's reader so that nothing it throws reaches the caller: running out of memory
// gives TooLarge (told as out of memory), anything else Damaged. Every format's entry point
// goes through it.
template <class Read>
OpenResult guard_reader(Read&& read) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        return open_failure(
            {.error = OpenError::TooLarge, .detail = "out of memory", .reason = Reason::OutOfMemory});
    } catch (...) {
        return open_failure({OpenError::Damaged, "unexpected exception"});
    }
}

// ---- files read whole ---------------------------------------------------------------------

// Every file but a zip package (which is read part by part, straight from the file) is read
// into memory whole before its format's reader sees it, and its reader may hold a copy or
// two of it besides (a workbook stream, its decryption, a decoded text). What the first bytes
// of a file say about that:
struct WholeRead {
    // The largest file of the kind that is read: no real workbook of the kind comes near it,
    // and a file past it is refused before a byte of it is read (TooLarge, told as
    // Reason::FileTooLarge).
    std::uint64_t cap = 0;
    // The bytes the reading holds at most, as a multiple of the file's size: what it is
    // granted of the process's budget (whole_read_budget) before it reads.
    unsigned holds = 1;
};
// From the file's first bytes (kHeadBytes of them, or the whole of a shorter file).
WholeRead whole_read_of(std::string_view head);
inline constexpr std::size_t kHeadBytes = 4096;
// The caps. Compound documents (xls, et, an encrypted xlsx package; and bare BIFF streams and
// zip archives that do not begin with an entry, read whole too): a real xls stays below a
// few hundred megabytes (a sheet holds at most 65,536 x 256 cells). Web pages and XML
// spreadsheets: the HTML parser takes at most 2 GiB, and no spreadsheet program writes a page
// that size. Delimited text, which can be larger than an xls: a sheet holds at most
// 1,048,576 rows, and the reader no more than SheetBuilder::kMaxArea cells; text that fills
// them at about 30 bytes a cell stays below 2 GiB. A file past its cap is refused at once;
// one below it is read.
inline constexpr std::uint64_t kMaxCompoundFile = 1ull << 30;
inline constexpr std::uint64_t kMaxMarkupFile = (2ull << 30) - 1;
inline constexpr std::uint64_t kMaxDelimitedFile = 2ull << 30;

// What files read whole may hold at once, in the whole process: half of the physical memory,
// and never less than kMinReadBudget. open_workbook takes its grant here; the folder tools'
// threads then wait for each other instead of holding more together than the machine has.
ByteBudget& whole_read_budget();
inline constexpr std::uint64_t kMinReadBudget = 1ull << 30;

// ---- the formats ----------------------------------------------------------------------------

// Format modules (sheet/xlsx, sheet/xls). They fill the workbook or return the failure.
OpenResult open_xlsx_memory(std::string_view bytes, const OpenOptions& opt);
OpenResult open_xls_memory(std::string_view bytes, const OpenOptions& opt);
// Text files saved as workbooks (sheet/html, sheet/xml2003, sheet/delimited): a web page
// holding tables, an XML spreadsheet, tab- or comma-separated text.
OpenResult open_html_memory(std::string_view bytes, const OpenOptions& opt);
OpenResult open_xml2003_memory(std::string_view bytes, const OpenOptions& opt);
OpenResult open_delimited_memory(std::string_view bytes, const OpenOptions& opt);
// An xlsx package read from an open file, part by part, without holding the whole file in
// memory. Takes the descriptor over (closes it).
OpenResult open_xlsx_fd(int fd, const OpenOptions& opt);

}  // namespace sheet
