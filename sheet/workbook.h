// The spreadsheet reader's interface: open a workbook by path (format taken from the
// content), its worksheets in workbook order, each a dense grid of cell values with type
// codes. Opening never throws and never crashes: a failure is a value with a description.
// (What the format modules share behind it is in sheet/format.h.)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/reasons.h"
#include "sheet/value.h"

namespace sheet {

class Passwords;

// Type codes of a worksheet cell.
enum class CellType : std::uint8_t {
    Empty = 0,
    Text = 1,
    Number = 2,
    Date = 3,
    Boolean = 4,
    Error = 5,
    Blank = 6,
};

// Largest sheet the formats allow (xlsx); xls is smaller.
inline constexpr std::uint32_t kMaxRows = 1048576;
inline constexpr std::uint32_t kMaxCols = 16384;

class Sheet {
public:
    Sheet() = default;
    explicit Sheet(std::string name) : name_(std::move(name)) {}

    const std::string& name() const noexcept { return name_; }
    int rows() const noexcept { return static_cast<int>(nrows_); }
    int cols() const noexcept { return static_cast<int>(ncols_); }

    // False for a position outside the sheet (then *v and *t are left as they are).
    bool cell(int r, int c, CellValue* v, CellType* t = nullptr) const;
    // Precondition: 0 <= r < rows(), 0 <= c < cols().
    const CellValue& value(int r, int c) const {
        const Row& row = rows_[r];
        return std::size_t(c) < row.size() ? row[c] : empty_value();
    }
    CellType type(int r, int c) const {
        if (!sparse_) return static_cast<CellType>(types_[std::size_t(r) * ncols_ + c]);
        const std::vector<std::uint8_t>& t = sparse_types_[r];
        return std::size_t(c) < t.size() ? static_cast<CellType>(t[c]) : CellType::Empty;
    }
    // A few values spread over a vast extent (a stray cell far below or to the right of the
    // data): each row is held only up to its last value, so that memory follows the cells
    // the file holds. A reader that needs every row at full width checks this first.
    bool sparse() const noexcept { return sparse_; }
    // One value per column; a sparse sheet's row ends at its last value (the cells after it
    // are empty).
    const Row& row(int r) const { return rows_[r]; }
    // Moves every row out (each as row() gives it); the sheet is left with no rows.
    RowList take_rows();

private:
    friend class SheetBuilder;
    static const CellValue& empty_value() noexcept;
    std::string name_;
    std::uint32_t nrows_ = 0, ncols_ = 0;
    bool sparse_ = false;
    RowList rows_;                     // nrows_ rows of ncols_ values (sparse: up to the last value)
    std::vector<std::uint8_t> types_;  // nrows_ * ncols_ type codes (not for a sparse sheet)
    std::vector<std::vector<std::uint8_t>> sparse_types_;  // a sparse sheet's type codes, by row
};

struct Workbook {
    // The sheets as the user counts their tabs, in workbook order (hidden ones included):
    // worksheets, and an xls workbook's dialog sheets; never chart sheets.
    std::vector<Sheet> sheets;
    bool date1904 = false;
};

enum class OpenError {
    None,
    Missing,             // no such file
    Unreadable,          // exists but cannot be read (permissions, a folder, I/O error)
    Unrecognised,        // neither a zip package nor a compound document, or not a workbook
    Damaged,             // the container or the records are broken
    PasswordProtected,   // encrypted workbook
    UnsupportedVersion,  // BIFF2/3/4 and other old formats
    TooLarge,            // a sheet whose extent is absurd, or a part that inflates too far
};

// The user-facing description of a failure: the reason's Chinese wording (reasons.h),
// followed by the worksheet's name when the failure lies in one sheet. It never names the
// file: the window that shows it does.
std::string describe_open_error(OpenError e, std::string_view sheetName = {});

struct OpenOptions {
    // -1: read every worksheet. Otherwise read the cells of this 0-based worksheet only;
    // the others are listed with their names and no cells.
    int only_sheet = -1;
    // Worksheets only: an xls workbook's dialog sheets are left out of the sheets (and of
    // the count of only_sheet), for a reader that takes "the first worksheet".
    bool worksheets_only = false;
    // The password the user typed for an encrypted workbook (empty: none). Tried besides the
    // default password that protects only a workbook's structure (first, when given: it is
    // the likelier one). It lives only for the call: never stored, logged or shown.
    std::string password;
    // More passwords to try, in turn, on an encrypted workbook that neither the default password
    // nor `password` opens (the passwords given for a folder's workbooks). When none opens it,
    // the failure is told as such (Reason::PasswordsDoNotOpen). Not owned; only for the call.
    const Passwords* passwords = nullptr;
    // False for the further tries with `passwords`: the default password was tried already, and
    // an encrypted xlsx package costs a slow key derivation for each password tried.
    bool try_default_password = true;
};

struct OpenResult {
    std::unique_ptr<Workbook> book;
    OpenError error = OpenError::None;
    std::string message;  // for the user, when book is null: the reason (describe_open_error)
    std::string detail;   // for diagnostics only (which part or record, the system's error);
                          // never shown in a window
    bool ok() const noexcept { return book != nullptr; }
};

OpenResult open_workbook(const std::string& path, const OpenOptions& opt = {});
// The same from the bytes of a file already read.
OpenResult open_workbook_memory(std::string_view bytes, const OpenOptions& opt = {});

// Workbook file by name: suffix (text after the last dot) xls, xlsx or et, any case.
bool is_workbook_file_name(std::string_view file_name) noexcept;

}  // namespace sheet
