#include "sheet/workbook.h"

#include "sheet/format.h"

#include <algorithm>
#include <cstring>


namespace sheet {

// ---- error cells --------------------------------------------------------------------------

namespace {

struct ErrorText {
    unsigned code;  // in the binary formats; kNoCode for the errors only newer files hold
    std::string_view text;
};
constexpr unsigned kNoCode = 0x100;
constexpr ErrorText kErrors[] = {
    {0x00, "#NULL!"},       {0x07, "#DIV/0!"},      {0x0F, "#VALUE!"},    {0x17, "#REF!"},
    {0x1D, "#NAME?"},       {0x24, "#NUM!"},        {0x2A, "#N/A"},       {0x2B, "#GETTING_DATA"},
    {kNoCode, "#SPILL!"},   {kNoCode, "#CALC!"},    {kNoCode, "#FIELD!"}, {kNoCode, "#CONNECT!"},
    {kNoCode, "#BLOCKED!"}, {kNoCode, "#UNKNOWN!"}, {kNoCode, "#BUSY!"},  {kNoCode, "#PYTHON!"},
};
constexpr std::size_t kNotAvailable = 6;  // #N/A
constexpr std::size_t kErrorCount = sizeof kErrors / sizeof kErrors[0];

// One value for each error, shared by every cell that holds it.
const CellValue& shared_error(std::size_t i) {
    static const std::vector<CellValue> values = [] {
        std::vector<CellValue> v;
        v.reserve(kErrorCount);
        for (const ErrorText& e : kErrors) v.push_back(CellValue::error(e.text));
        return v;
    }();
    return values[i];
}

}  // namespace

CellValue error_value(unsigned code) {
    for (std::size_t i = 0; i < kErrorCount; ++i)
        if (kErrors[i].code == code) return shared_error(i);
    return shared_error(kNotAvailable);
}

CellValue error_value(std::string_view written) {
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!written.empty() && blank(written.front())) written.remove_prefix(1);
    while (!written.empty() && blank(written.back())) written.remove_suffix(1);
    for (std::size_t i = 0; i < kErrorCount; ++i)
        if (kErrors[i].text == written) return shared_error(i);
    return shared_error(kNotAvailable);
}

bool is_error_text(std::string_view text) noexcept {
    for (const ErrorText& e : kErrors)
        if (e.text == text) return true;
    return false;
}

// ---- Sheet --------------------------------------------------------------------------------

bool Sheet::cell(int r, int c, CellValue* v, CellType* t) const {
    if (r < 0 || c < 0 || std::uint32_t(r) >= nrows_ || std::uint32_t(c) >= ncols_) return false;
    if (v) *v = value(r, c);
    if (t) *t = type(r, c);
    return true;
}

const CellValue& Sheet::empty_value() noexcept {
    static const CellValue empty;
    return empty;
}

RowList Sheet::take_rows() {
    RowList out = std::move(rows_);
    rows_.clear();
    types_.clear();
    sparse_types_.clear();
    nrows_ = 0;
    return out;
}

// ---- SheetBuilder -------------------------------------------------------------------------

namespace {
// A sheet is held as a full grid up to this many cells whatever it holds; beyond it only
// where the cells present justify the grid (at most kSparseFactor cells of grid per real
// cell), else sparse, each row up to its last value. The space the rows take while they are
// built stays within the same rule, counting each row as slots besides its values, and
// never passes the builder's max_area: a few cells far apart cost what they hold, not their
// extent.
constexpr std::uint64_t kFreeArea = 4u << 20;  // 4 Mi cells = 64 MiB of values
constexpr std::uint64_t kSparseFactor = 16;
constexpr std::uint64_t kRowSlots = 3;  // a row's values and their type codes: what three values take
}  // namespace

SheetBuilder::SheetBuilder(std::string name, std::uint64_t max_area)
    : name_(std::move(name)), max_area_(std::min(max_area, kMaxArea)) {}

void SheetBuilder::reserve(std::uint32_t rows, std::uint32_t cols) {
    rows = std::min<std::uint32_t>(rows, kMaxRows);
    if (rows > rows_.capacity()) {
        rows_.reserve(rows);
        types_.reserve(rows);
    }
    (void)cols;
}

bool SheetBuilder::affordable(std::uint64_t more) const noexcept {
    const std::uint64_t after = allocated_ + more;
    return after <= max_area_ && (after <= kFreeArea || after <= kSparseFactor * (cells_ + 1));
}

bool SheetBuilder::set(std::uint32_t r, std::uint32_t c, CellValue v, CellType t) {
    if (r >= kMaxRows || c >= kMaxCols) return false;
    if (v.is_empty() && t != CellType::Text) return true;  // no value: does not count
    if (r >= rows_.size()) {
        // The rows up to this one, so that a cell far below costs its rows.
        const std::uint64_t more = kRowSlots * (std::uint64_t(r) + 1 - rows_.size());
        if (!affordable(more)) {
            too_large_ = true;
            return false;
        }
        rows_.resize(std::size_t(r) + 1);
        types_.resize(std::size_t(r) + 1);
        allocated_ += more;
    }
    Row& row = rows_[r];
    std::vector<std::uint8_t>& ty = types_[r];
    // Rows are held densely up to their last cell: the space they take must stay justified
    // by the cells really present, or a few bytes of file could claim gigabytes.
    if (row.capacity() == 0) {
        // A new row: most rows are as wide as the one before them.
        const std::size_t want = std::max<std::size_t>(last_width_, std::size_t(c) + 1);
        if (affordable(want)) {
            row.reserve(want);
            ty.reserve(want);
            allocated_ += want;
        }
    }
    if (r != last_row_) {
        if (last_row_ < rows_.size()) last_width_ = rows_[last_row_].size();
        last_row_ = r;
    }
    if (c == row.size()) {  // the usual case: cells arrive left to right
        if (row.size() == row.capacity() && !affordable(row.size() + 1)) {
            too_large_ = true;
            return false;
        }
        const std::size_t before = row.capacity();
        row.push_back(std::move(v));
        ty.push_back(std::uint8_t(t));
        allocated_ += row.capacity() - before;
        ++cells_;
        if (c + 1 > ncols_) ncols_ = c + 1;
        return true;
    }
    if (c > row.size()) {
        const std::size_t before = row.capacity();
        if (std::size_t(c) + 1 > before && !affordable(std::size_t(c) + 1 - before)) {
            too_large_ = true;
            return false;
        }
        row.resize(std::size_t(c) + 1);
        ty.resize(std::size_t(c) + 1, std::uint8_t(CellType::Empty));
        allocated_ += row.capacity() - before;
    }
    if (row[c].is_empty() && ty[c] == std::uint8_t(CellType::Empty)) ++cells_;
    row[c] = std::move(v);
    ty[c] = std::uint8_t(t);
    if (c + 1 > ncols_) ncols_ = c + 1;
    return true;
}

bool SheetBuilder::insert_rows_on_top(std::uint32_t n) {
    if (n == 0 || rows_.empty()) return true;  // rows without cells are where they are anyway
    if (std::uint64_t(rows_.size()) + n > kMaxRows || !affordable(kRowSlots * n)) {
        too_large_ = true;
        return false;
    }
    rows_.insert(rows_.begin(), n, Row{});
    types_.insert(types_.begin(), n, std::vector<std::uint8_t>{});
    allocated_ += kRowSlots * n;
    last_row_ = kMaxRows;  // the row numbers have moved
    return true;
}

bool SheetBuilder::finish(Sheet& out, OpenError& error, std::string& detail) {
    // Trailing rows that hold nothing (a cell set to an empty text) do not count.
    std::size_t nrows = rows_.size();
    while (nrows > 0 && types_[nrows - 1].empty()) --nrows;
    rows_.resize(nrows);
    types_.resize(nrows);
    const std::uint64_t area = std::uint64_t(nrows) * ncols_;
    if (area > kMaxExtent) {
        error = OpenError::TooLarge;
        detail = "sheet too large";
        return false;
    }
    out = Sheet(std::move(name_));
    out.nrows_ = std::uint32_t(nrows);
    out.ncols_ = ncols_;
    if (area > max_area_ || (area > kFreeArea && area > kSparseFactor * cells_)) {
        // Padding would take far more than the cells justify: the rows stay as they are,
        // each up to its last value (set() kept their space justified by the cells).
        held_ = kRowSlots * nrows;
        for (const Row& row : rows_) held_ += row.size();
        out.sparse_ = true;
        out.rows_ = std::move(rows_);
        out.sparse_types_ = std::move(types_);
        rows_.clear();
        types_.clear();
        return true;
    }
    held_ = area;
    out.types_.assign(std::size_t(area), std::uint8_t(CellType::Empty));
    for (std::size_t r = 0; r < nrows; ++r) {
        if (rows_[r].capacity() > ncols_) {
            Row exact;
            exact.reserve(ncols_);
            for (CellValue& v : rows_[r]) exact.push_back(std::move(v));
            rows_[r].swap(exact);
        }
        rows_[r].resize(ncols_);
        std::copy(types_[r].begin(), types_[r].end(), out.types_.begin() + r * ncols_);
        std::vector<std::uint8_t>().swap(types_[r]);
    }
    out.rows_ = std::move(rows_);
    rows_.clear();
    types_.clear();
    return true;
}

// ---- failures -----------------------------------------------------------------------------

Reason reason_of(OpenError e) {
    switch (e) {
    case OpenError::None: break;
    case OpenError::Missing: return Reason::Missing;
    case OpenError::Unreadable: return Reason::Unreadable;
    case OpenError::Unrecognised: return Reason::Unrecognised;
    case OpenError::Damaged: return Reason::Damaged;
    case OpenError::PasswordProtected: return Reason::PasswordProtected;
    case OpenError::UnsupportedVersion: return Reason::UnsupportedVersion;
    case OpenError::TooLarge: return Reason::TooLarge;
    }
    return Reason::ReadFailed;
}

std::string describe_open_error(OpenError e, std::string_view sheetName) {
    if (e == OpenError::None) return {};
    return reason_in_sheet(reason_of(e), sheetName);
}

OpenResult opened(std::unique_ptr<Workbook> book) {
    OpenResult r;
    r.book = std::move(book);
    return r;
}

OpenResult open_failure(Failure f) {
    OpenResult r;
    r.error = f.error;
    r.message = reason_in_sheet(f.reason ? *f.reason : reason_of(f.error), f.sheet);
    r.detail = std::move(f.detail);
    return r;
}

bool is_workbook_file_name(std::string_view name) noexcept {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view suf = name.substr(dot + 1);
    auto eq = [&](std::string_view want) {
        if (suf.size() != want.size()) return false;
        for (std::size_t i = 0; i < want.size(); ++i) {
            char c = suf[i];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (c != want[i]) return false;
        }
        return true;
    };
    return eq("xls") || eq("xlsx") || eq("et");
}

}  // namespace sheet
