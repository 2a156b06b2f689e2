#include "ui/table_fit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ui/table.h"
#include "ui/tool_window.h"
#include "ui/utf8.h"

namespace ui {

namespace {

// Up to this many columns Qt fits the columns itself (see fitColumns).
constexpr int kQtColumns = 256;
// Columns fitted when the table is shown; the columns past them are fitted as they come into
// view (see fitColumnsWhenSeen). No screen is wide enough to show this many columns at once.
constexpr int kFittedColumns = 1024;
// Up to this many rows Qt measures every row itself.
constexpr int kExactRows = 2000;
// In a bigger table, at most this many rows that are not plain one-liners are measured by Qt.
constexpr int kMeasuredOddRows = 300;
// Qt fits a column to at most this many rows (the header's resize precision), those at the
// top. A longer table has its columns fitted from a scan of every row (fitColumns).
constexpr int kQtColumnRows = 1000;
// Rows measured by Qt at the top of a long table for its column widths (the visible ones
// and those just below).
constexpr int kTopRows = 100;
// For each column, this many cells with the widest estimated texts are measured by Qt.
constexpr int kWidest = 8;
// At most this many texts whose width cannot be told from their characters are measured
// exactly while scanning a table, and at most this many texts estimated wider than their
// column are measured to see whether they wrap (a text in a script Qt shapes, or with a
// character no font has, can take tens of microseconds to measure).
constexpr int kExactTexts = 2000;

// Lets the window repaint while a big table is fitted: the fitting runs on the GUI thread (it
// asks the view and the style), and a loop over every row or column of a big table calls this
// at each step (a step that only reads the row list, a cell or a row of cells, says how many
// cells it took: the clock is looked at once per kCellsPerLook of them, not at every cell of
// a million rows); past kBreathMs since the last turn, the pending events other than the user's
// input are processed (painting, timers, the other windows' work). Only inside a running
// handler of a tool window: its guard refuses every other handler meanwhile, and the window
// stays until the handler has returned. The user's clicks and keys wait for the end of the
// fitting, which takes a fraction of a second.
class Breather {
public:
    explicit Breather(QWidget* view) {
        const auto* window = qobject_cast<const ToolWindow*>(view->window());
        on_ = window && window->isRunning();
        clock_.start();
    }
    // After a step that asked Qt to measure (it can take a while).
    void operator()() {
        if (!on_) return;
        cells_ = 0;
        if (clock_.elapsed() < kBreathMs) return;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        clock_.restart();
    }
    // After a step that read `cells` cells of the row list and estimated them.
    void cells(std::size_t cells) {
        if (!on_) return;
        cells_ += cells;
        if (cells_ >= kCellsPerLook) (*this)();
    }

private:
    static constexpr qint64 kBreathMs = 40;
    static constexpr std::size_t kCellsPerLook = 256;
    bool on_ = false;
    std::size_t cells_ = 0;
    QElapsedTimer clock_;
};

// Characters whose advance in a text depends on their neighbours or on shaping (combining
// marks, scripts with contextual forms or reordering, zero-width and direction marks,
// controls, surrogates): texts holding one are measured as a whole.
bool shapedChar(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return true;
    if (cp < 0x300) return false;
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x0DFF}, {0x0E00, 0x109F},  {0x1100, 0x11FF},
        {0x1700, 0x18AF}, {0x1A00, 0x1C4F}, {0x1CD0, 0x1DFF}, {0x200B, 0x200F},  {0x2028, 0x202E},
        {0x2060, 0x206F}, {0x20D0, 0x20FF}, {0x302A, 0x302F}, {0x3099, 0x309A},  {0xA66F, 0xA67F},
        {0xA6F0, 0xA6F1}, {0xA800, 0xABFF}, {0xD800, 0xDFFF}, {0xE000, 0xF8FF},  {0xFB1D, 0xFDFF},
        {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFE70, 0xFEFF}, {0xFFF0, 0x10FFFF}};
    for (const auto& [lo, hi] : kRanges)
        if (cp >= lo && cp <= hi) return true;
    return false;
}

// Single-line widths of cell texts in the view's font, estimated by adding up their
// characters' advances (each character measured once). For a text of ASCII characters
// this is the width Qt lays it out with, unless the font kerns a pair apart. A text with
// other characters may be laid out with fallback fonts, where a digit or letter next to a
// Chinese character can take another font's advance: such a text counts each ASCII
// character with the larger of its two advances. Texts with shaped characters (see
// shapedChar) are measured as a whole.
class TextWidths {
public:
    explicit TextWidths(const QFont& font) : fm_(font), bmp_(0x10000, kUnknown) {
        const QString han = QStringLiteral("中");
        const qreal hanWidth = fm_.horizontalAdvance(han);
        for (int ch = 0; ch < 128; ++ch) {
            if (ch < 0x20 || ch == 0x7F) {
                ascii_[ch] = asciiMixed_[ch] = -1;
                continue;
            }
            ascii_[ch] = fm_.horizontalAdvance(QChar(char16_t(ch)));
            asciiMixed_[ch] =
                std::max(ascii_[ch], fm_.horizontalAdvance(han + QChar(char16_t(ch))) - hanWidth);
        }
    }

    // The width of the widest line of a shown text; `breaks` tells whether it has a line
    // break. A text with a shaped character is measured as a whole (at most kExactTexts of
    // them; past that a bound from the font's widest glyph stands).
    qreal text(std::string_view t, bool& breaks) {
        breaks = false;
        bounded_ = false;
        qreal widest = 0, line = 0, mixedLine = 0;
        bool other = false;  // a character that is not ASCII on this line
        for (size_t i = 0; i < t.size();) {
            const unsigned char b = static_cast<unsigned char>(t[i]);
            if (b < 0x80) {
                ++i;
                if (b == '\n' || b == '\r') {
                    breaks = true;
                    widest = std::max(widest, other ? mixedLine : line);
                    line = mixedLine = 0;
                    other = false;
                    continue;
                }
                if (ascii_[b] < 0) return whole(t, breaks);
                line += ascii_[b];
                mixedLine += asciiMixed_[b];
                continue;
            }
            char32_t cp;
            int len;
            if (b >= 0xF0) return whole(t, breaks);
            if (b >= 0xE0) {
                if (i + 2 >= t.size()) return whole(t, breaks);
                cp =
                    (char32_t(b & 0x0F) << 12) | (char32_t(t[i + 1] & 0x3F) << 6) | char32_t(t[i + 2] & 0x3F);
                len = 3;
            } else {
                if (i + 1 >= t.size()) return whole(t, breaks);
                cp = (char32_t(b & 0x1F) << 6) | char32_t(t[i + 1] & 0x3F);
                len = 2;
            }
            const qreal a = advance(cp);
            if (a < 0) return whole(t, breaks);
            line += a;
            mixedLine += a;
            other = true;
            i += size_t(len);
        }
        return std::max(widest, other ? mixedLine : line);
    }

    // Whether the last text's width is only a bound from the font's widest glyph.
    bool bounded() const { return bounded_; }

    // The advance of a printable ASCII character, on a line of ASCII only or on a line that
    // has other characters too (-1 for a control character).
    qreal ascii(int ch, bool mixed) const { return mixed ? asciiMixed_[ch] : ascii_[ch]; }
    // The advance of a character of the BMP outside ASCII; -1 for one whose advance depends
    // on its neighbours (shapedChar).
    qreal other(char32_t cp) { return advance(cp); }

    // The width of the digits (and sign, point, exponent) of a number's text.
    qreal number(std::string_view digits) const {
        qreal w = 0;
        for (const char ch : digits) w += ascii_[static_cast<unsigned char>(ch) & 0x7F];
        return w;
    }

    // The natural width Qt lays a single-line text out with.
    qreal exact(const QString& s) const { return fm_.horizontalAdvance(s); }

private:
    static constexpr float kUnknown = -2.0f;
    qreal advance(char32_t cp) {
        float& a = bmp_[cp];
        if (a == kUnknown) a = shapedChar(cp) ? -1.0f : float(fm_.horizontalAdvance(QChar(char16_t(cp))));
        return a;
    }
    qreal whole(std::string_view t, bool& breaks) {
        breaks = t.find_first_of("\r\n") != std::string_view::npos;
        if (exactLeft_ > 0) {
            --exactLeft_;
            qreal widest = 0;
            for (const QString& line : QString::fromUtf8(t.data(), int(t.size()))
                                           .split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
                widest = std::max(widest, fm_.horizontalAdvance(line));
            return widest;
        }
        bounded_ = true;
        return qreal(fm_.maxWidth()) * qreal(sheet::code_points(t));
    }

    QFontMetricsF fm_;
    qreal ascii_[128];
    qreal asciiMixed_[128];   // in a text that has other characters too
    std::vector<float> bmp_;  // advances of the BMP characters met so far
    int exactLeft_ = kExactTexts;
    bool bounded_ = false;
};

// What a scan of every row of a big table found.
struct Scan {
    struct Cell {
        qreal width = -1;
        int row = -1;
    };
    // The widest cells of each column, in one block: kWidest for the first kQtColumns columns,
    // the widest alone for the others (fitColumns measures no more of them).
    struct Columns {
        std::vector<Cell> cells;
        void assign(int ncols) { cells.assign(offset(size_t(ncols)), Cell{}); }
        static size_t offset(size_t c) {
            return c <= size_t(kQtColumns) ? c * kWidest : size_t(kQtColumns) * kWidest + (c - kQtColumns);
        }
        static size_t count(size_t c) { return c < size_t(kQtColumns) ? size_t(kWidest) : 1; }
        std::span<Cell> operator[](size_t c) { return {cells.data() + offset(c), count(c)}; }
        std::span<const Cell> operator[](size_t c) const { return {cells.data() + offset(c), count(c)}; }
    };
    Columns widest;            // per column, the kWidest widest estimates
    Columns widestBounds;      // the same among the texts only bounded
    std::vector<qreal> most;   // per column, the widest estimate
    std::vector<char> breaks;  // per row, whether a text has a line break
};

// The estimated width of a cell's shown text, and whether it has a line break.
class CellWidths {
public:
    CellWidths(const QTableView* view, const RowTableModel* model)
        : widths_(view->font()), model_(model), edited_(model->edited()), memo_(kMemo) {}

    qreal operator()(int row, int col, bool& breaks) {
        if (edited_) {
            if (const QString* edit = model_->editedText(row, col)) {
                const std::string t = shownPart(*edit).toStdString();
                const qreal w = widths_.text(t, breaks);
                bounded_ = widths_.bounded();
                return w;
            }
        }
        const sheet::Row& r = (*model_->rows())[size_t(model_->firstRow() + row)];
        if (col >= int(r.size())) {
            breaks = bounded_ = false;
            return 0;
        }
        return (*this)(r[size_t(col)], breaks);
    }

    // The same for a value of the row list (a cell the user has not edited).
    qreal operator()(const sheet::CellValue& v, bool& breaks) {
        breaks = false;
        bounded_ = false;
        switch (v.kind()) {
        case sheet::CellValue::Kind::Empty: return 0;
        case sheet::CellValue::Kind::Text: return text(v.text_view(), breaks);
        case sheet::CellValue::Kind::Decimal: return decimal(v.decimal_value());
        case sheet::CellValue::Kind::Integer:
            if (v.is_small_integer()) {
                char buf[24];
                const auto res = std::to_chars(buf, buf + sizeof buf, v.small_integer());
                return widths_.number(std::string_view(buf, size_t(res.ptr - buf)));
            }
            break;
        }
        scratch_.clear();
        sheet::append_text_of(scratch_, v);
        return widths_.number(scratch_);
    }

    // Whether the last cell's width is only a bound (see TextWidths::text).
    bool bounded() const { return bounded_; }

    // The width Qt lays a cell's shown text out with on one line; worked out once for a text
    // that many cells share (its width was estimated just before, which keeps it in the memo).
    qreal exact(int row, int col) {
        if (!edited_ || !model_->editedText(row, col)) {
            const sheet::Row& r = (*model_->rows())[size_t(model_->firstRow() + row)];
            if (col < int(r.size()) && r[size_t(col)].kind() == sheet::CellValue::Kind::Text) {
                const std::string_view t = r[size_t(col)].text_view();
                Memo& m = memo_[slot(t)];
                if (m.data == t.data() && m.size == t.size()) {
                    if (m.exact < 0) m.exact = widths_.exact(model_->shownText(row, col));
                    return m.exact;
                }
            }
        }
        return widths_.exact(model_->shownText(row, col));
    }

private:
    // A text shared by many cells (a shared string of the workbook: names, departments,
    // places) keeps its characters in one place: its width is worked out once.
    static constexpr size_t kMemo = 4096;
    struct Memo {
        const char* data = nullptr;
        size_t size = 0;
        qreal width = 0;
        bool breaks = false;
        bool bounded = false;
        qreal exact = -1;  // Qt's width, once measured
    };
    static size_t slot(std::string_view t) {
        return (reinterpret_cast<std::uintptr_t>(t.data()) >> 4) & (kMemo - 1);
    }
    qreal text(std::string_view t, bool& breaks) {
        if (t == "None" || t == "NaN") return 0;  // shown empty
        Memo& m = memo_[slot(t)];
        if (m.data == t.data() && m.size == t.size()) {
            breaks = m.breaks;
            bounded_ = m.bounded;
            return m.width;
        }
        // A long text is shown by its start (see shownBytes): that is what is measured.
        bool cut;
        const std::size_t shown = shownBytes(t, cut);
        qreal w;
        if (cut) {
            shownScratch_.assign(t.data(), shown);
            shownScratch_ += kEllipsisUtf8;
            w = widths_.text(shownScratch_, breaks);
        } else {
            w = widths_.text(t, breaks);
        }
        bounded_ = widths_.bounded();
        m = Memo{t.data(), t.size(), w, breaks, bounded_, -1};
        return w;
    }
    // An amount with at most two places (most decimals in a table) is written without
    // formatting it: its integer part, a point and its places ("85.0", "5215.13", "-0.5"),
    // the shortest text that reads back as the same number while neighbouring numbers lie
    // far closer together than a hundredth (below 1e11).
    qreal decimal(double d) {
        const double a = std::fabs(d);
        if (a < 1e11) {
            const double cents = std::nearbyint(a * 100);
            if (cents / 100 == a) {
                const auto whole = static_cast<std::uint64_t>(cents) / 100;
                const auto places = static_cast<unsigned>(static_cast<std::uint64_t>(cents) % 100);
                char buf[32];
                char* p = buf;
                if (std::signbit(d)) *p++ = '-';
                p = std::to_chars(p, buf + sizeof buf, whole).ptr;
                *p++ = '.';
                *p++ = char('0' + places / 10);
                if (places % 10) *p++ = char('0' + places % 10);
                return widths_.number(std::string_view(buf, size_t(p - buf)));
            }
        }
        scratch_.clear();
        sheet::append_decimal_text(scratch_, d);
        return widths_.number(scratch_);
    }

    TextWidths widths_;
    const RowTableModel* model_;
    const bool edited_;
    bool bounded_ = false;
    std::vector<Memo> memo_;
    std::string scratch_;
    std::string shownScratch_;
};

Scan scanRows(CellWidths& widths, const RowTableModel* model, Breather& breathe) {
    const int nrows = model->rowCount(), ncols = model->columnCount();
    Scan s;
    s.widest.assign(ncols);
    s.widestBounds.assign(ncols);
    s.most.assign(size_t(ncols), 0);
    s.breaks.assign(size_t(nrows), 0);
    const sheet::RowList& rows = *model->rows();
    const bool edited = model->edited();
    for (int r = 0; r < nrows; ++r) {
        const sheet::Row& row = rows[size_t(model->firstRow() + r)];
        const int n = edited ? ncols : std::min(int(row.size()), ncols);
        breathe.cells(std::size_t(n) + 1);
        for (int c = 0; c < n; ++c) {
            bool breaks;
            const qreal w = edited ? widths(r, c, breaks) : widths(row[size_t(c)], breaks);
            if (breaks) s.breaks[size_t(r)] = 1;
            s.most[size_t(c)] = std::max(s.most[size_t(c)], w);
            // Keep the widest kWidest, widest first: bounds apart, as a bound is above the
            // true width and could crowd out the widest texts.
            const std::span<Scan::Cell> top = (widths.bounded() ? s.widestBounds : s.widest)[size_t(c)];
            if (w <= top.back().width) continue;
            size_t at = top.size() - 1;
            while (at > 0 && top[at - 1].width < w) {
                top[at] = top[at - 1];
                --at;
            }
            top[at] = Scan::Cell{w, r};
        }
    }
    return s;
}

// Sets the widths of all columns at once. With updates off and the header's signals held back,
// each resize is a constant-time step: the header would otherwise find every section's
// position anew after each single resize, which over thousands of columns grows with their
// square. The view takes in all the new widths at once afterwards.
void setColumnWidths(QTableView* view, const std::vector<int>& widths, int first = 0) {
    QHeaderView* header = view->horizontalHeader();
    const bool updates = header->updatesEnabled();
    header->setUpdatesEnabled(false);
    const bool blocked = header->blockSignals(true);
    const int least = header->minimumSectionSize(), most = header->maximumSectionSize();
    for (std::size_t c = 0; c < widths.size(); ++c)
        if (widths[c] >= 0) header->resizeSection(first + int(c), qBound(least, widths[c], most));
    header->blockSignals(blocked);
    header->setUpdatesEnabled(updates);
    QMetaObject::invokeMethod(view, "updateGeometries");
    view->viewport()->update();
}

// The columns of a very wide table past `from`, each fitted to its header label and to the one
// cell the scan estimated widest (both measured by Qt) when it first comes into view, or comes
// near it: when the view scrolls sideways or is resized. Measuring them all at once would hold
// the window still for a good part of a second, for columns that are mostly never seen.
void fitColumnsWhenSeen(QTableView* view, const RowTableModel* model, const Scan& scan, int from) {
    struct Late {
        int from;
        std::vector<int> rows[2];  // per column past `from`: the widest cell estimated, and bounded
        std::vector<char> fitted;
        bool busy = false;  // (fitting changes the scroll bar's range)
    };
    auto late = std::make_shared<Late>();
    late->from = from;
    const int ncols = model->columnCount();
    for (int k = 0; k < 2; ++k) {
        const auto& widest = k == 0 ? scan.widest : scan.widestBounds;
        late->rows[k].reserve(size_t(ncols - from));
        for (int c = from; c < ncols; ++c) late->rows[k].push_back(widest[size_t(c)].front().row);
    }
    late->fitted.assign(size_t(ncols - from), 0);
    auto fit = [view, model, late] {
        QHeaderView* header = view->horizontalHeader();
        // (Not while the view changes models: the header can have the next one already.)
        if (tableModel(view) != model || header->model() != model || late->busy) return;
        const int ncols = model->columnCount();
        if (header->count() != ncols) return;
        late->busy = true;
        const int grid = view->showGrid() ? 1 : 0;
        // The columns on screen and a margin beyond them on each side (a wider window shows
        // more); fitting them can bring more into view, so again until none is left.
        constexpr int kMargin = 200;
        for (int round = 0; round < 8; ++round) {
            const int width = view->viewport()->width();
            int first = header->logicalIndexAt(0);
            int last = header->logicalIndexAt(std::max(0, width - 1));
            if (first < 0) first = 0;
            if (last < 0) last = ncols - 1;
            first = std::max(late->from, first - kMargin);
            last = std::min(ncols - 1, last + kMargin);
            if (first > last) break;
            std::vector<int> widths(size_t(last - first + 1), -1);
            bool any = false;
            for (int c = first; c <= last; ++c) {
                char& done = late->fitted[size_t(c - late->from)];
                if (done) continue;
                done = 1;
                any = true;
                int need = header->sectionSizeHint(c);
                for (const auto& rows : late->rows) {
                    const int row = rows[size_t(c - late->from)];
                    if (row >= 0)
                        need = std::max(need, view->sizeHintForIndex(model->index(row, c)).width() + grid);
                }
                widths[size_t(c - first)] = need;
            }
            if (!any) break;
            setColumnWidths(view, widths, first);
        }
        late->busy = false;
    };
    QObject::connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, model, fit);
    QObject::connect(view->horizontalScrollBar(), &QScrollBar::rangeChanged, model, fit);
}

// Columns fitted to their contents where Qt's own fit would take too long.
// - A table longer than Qt fits by itself: Qt fits each column to the rows at the top
//   (kTopRows: what the user sees first); then a column is widened to the widest of the cells
//   whose texts the scan of every row estimated widest (kWidest of them, measured by Qt), so
//   that a longer serial number or name far down the table is not cut short.
// - A table of more than kQtColumns columns: the first kQtColumns are fitted that way (or by
//   every row, in a short table); each column past them is fitted to its header label and to
//   the one cell the scan estimated widest, both measured by Qt. Qt would measure every row of
//   every column, seconds for thousands of columns that are mostly never seen.
void fitColumns(QTableView* view, const RowTableModel* model, const Scan& scan, Breather& breathe) {
    QHeaderView* header = view->horizontalHeader();
    const int ncols = model->columnCount();
    const bool longTable = model->rowCount() > kQtColumnRows;
    const int grid = view->showGrid() ? 1 : 0;
    // The width Qt gives the widest of the scan's cells of a column (all kWidest, or the first).
    auto widestCells = [&](int c, bool all) {
        int need = 0;
        for (const auto* widest : {&scan.widest, &scan.widestBounds})
            for (const Scan::Cell& cell : (*widest)[size_t(c)]) {
                if (cell.row >= 0)
                    need = std::max(need, view->sizeHintForIndex(model->index(cell.row, c)).width() + grid);
                if (!all) break;
            }
        return need;
    };
    const int precision = header->resizeContentsPrecision();
    if (ncols <= kQtColumns) {
        header->setResizeContentsPrecision(kTopRows);
        view->resizeColumnsToContents();
        header->setResizeContentsPrecision(precision);
        // (The header stretches the last column to the view's edge again as a column widens.)
        for (int c = 0; c < ncols; ++c) {
            breathe();
            const int need = std::min(widestCells(c, true), header->maximumSectionSize());
            if (need > view->columnWidth(c)) view->setColumnWidth(c, need);
        }
        return;
    }
    const int fitted = std::min(ncols, kFittedColumns);
    std::vector<int> widths(static_cast<size_t>(fitted));
    const QAbstractItemView* measurer = view;  // sizeHintForColumn is public on the item-view base
    if (longTable) header->setResizeContentsPrecision(kTopRows);
    for (int c = 0; c < fitted; ++c) {
        breathe();
        // As Qt fits a column: the larger of its cells' and its header label's widths.
        if (c < kQtColumns)
            widths[size_t(c)] = std::max({measurer->sizeHintForColumn(c), header->sectionSizeHint(c),
                                          longTable ? widestCells(c, true) : 0});
        else widths[size_t(c)] = std::max(header->sectionSizeHint(c), widestCells(c, false));
    }
    header->setResizeContentsPrecision(precision);
    setColumnWidths(view, widths);
    if (fitted < ncols) fitColumnsWhenSeen(view, model, scan, fitted);
}

// Sets the heights of all rows at once. With updates off and the header's signals held back,
// each resize is a constant-time step: the view would otherwise look up the resized row's
// position after every single resize, which costs time in proportion to the rows above it once
// heights differ. The view takes in all the new heights at once afterwards.
void setRowHeights(QTableView* view, const std::vector<int>& heights) {
    QHeaderView* header = view->verticalHeader();
    const bool updates = header->updatesEnabled();
    header->setUpdatesEnabled(false);
    const bool blocked = header->blockSignals(true);
    for (std::size_t r = 0; r < heights.size(); ++r)
        header->resizeSection(int(r),
                              qBound(header->minimumSectionSize(), heights[r], header->maximumSectionSize()));
    header->blockSignals(blocked);
    header->setUpdatesEnabled(updates);
    QMetaObject::invokeMethod(view, "updateGeometries");
    view->viewport()->update();
}

// Every row fitted to its contents as Qt fits it (the larger of the height its cells need and
// its header section's), row by row so that the window can repaint in between. Qt measures
// a row's cells in up to a thousand columns; in a table wider than kQtColumns a row whose
// texts are all one line (the scan found no line break in it) is measured in the first
// kQtColumns of them, as its cells past those need the height of one line as well.
void fitEveryRow(QTableView* view, const RowTableModel* model, const Scan& scan, Breather& breathe) {
    QHeaderView* header = view->verticalHeader();
    const QAbstractItemView* measurer = view;  // sizeHintForRow is public on the item-view base
    const int precision = header->resizeContentsPrecision();
    const bool wide = model->columnCount() > kQtColumns && precision > kQtColumns;
    std::vector<int> heights(static_cast<size_t>(model->rowCount()));
    for (int r = 0; r < model->rowCount(); ++r) {
        breathe();
        const bool oneLine = wide && !scan.breaks[size_t(r)];
        if (oneLine) header->setResizeContentsPrecision(kQtColumns);
        heights[size_t(r)] = std::max(measurer->sizeHintForRow(r), header->sectionSizeHint(r));
        if (oneLine) header->setResizeContentsPrecision(precision);
    }
    setRowHeights(view, heights);
}

// Rows fitted to their contents without asking the delegate for every cell of a big table.
// A row whose cells are all one line that fits its column (the usual case) gets the height
// Qt gives such rows, measured once on sample rows; only the other rows (a line break, a
// text wider than its column so that it wraps) are measured cell by cell by Qt.
void fitRows(QTableView* view, const RowTableModel* model, CellWidths& widths, const Scan& scan,
             Breather& breathe) {
    const int nrows = model->rowCount();
    const int ncols = model->columnCount();
    std::vector<char> plain(size_t(nrows), 1);
    for (int r = 0; r < nrows; ++r)
        if (scan.breaks[size_t(r)]) plain[size_t(r)] = 0;
    if (view->wordWrap()) {
        // A text wider than its column wraps when it can. Only the columns whose widest
        // estimate exceeds their room are looked at again, cell by cell; an estimate above
        // the room is checked by measuring the text. Once kMeasuredOddRows rows are found
        // to be other than plain, checking is of no more use (a row past those gets one
        // plain height per line either way).
        const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
                           (view->showGrid() ? 1 : 0);
        std::vector<int> tight;
        std::vector<qreal> room(static_cast<size_t>(ncols));
        for (int c = 0; c < ncols; ++c) {
            room[size_t(c)] = view->columnWidth(c) - margin;
            if (scan.most[size_t(c)] > room[size_t(c)]) tight.push_back(c);
        }
        if (!tight.empty()) {
            int odd = 0;
            int exactLeft = kExactTexts;
            for (int r = 0; r < nrows; ++r) {
                breathe.cells(tight.size());
                for (const int c : tight) {
                    if (!plain[size_t(r)]) break;
                    bool breaks;
                    if (widths(r, c, breaks) <= room[size_t(c)]) continue;
                    if (odd < kMeasuredOddRows && exactLeft-- > 0) {
                        const bool fits = widths.exact(r, c) <= room[size_t(c)];
                        breathe();
                        if (fits) continue;
                    }
                    plain[size_t(r)] = 0;
                }
                if (!plain[size_t(r)]) ++odd;
            }
        }
    }

    // A row is at least as tall as its header section (Qt takes the larger of the two).
    QHeaderView* header = view->verticalHeader();
    const QAbstractItemView* measurer = view;  // sizeHintForRow is public on the item-view base
    auto rowHint = [&](int r) { return std::max(measurer->sizeHintForRow(r), header->sectionSizeHint(r)); };
    int plainHeight = 0;
    int sampled = 0;
    for (int r = 0; r < nrows && sampled < 200; ++r)
        if (plain[size_t(r)]) {
            plainHeight = std::max(plainHeight, rowHint(r));
            ++sampled;
        }
    // Every height is measured before any row is resized: a resize makes the header find its
    // sections' positions anew, and the next measurement would pay for it.
    std::vector<int> heights(static_cast<size_t>(nrows));
    // Qt measures at most kMeasuredOddRows of the other rows; past that (a column of long texts in a
    // huge table) a row gets one plain height per line of its tallest cell, so that showing
    // the table never takes longer than reading it.
    const sheet::RowList& rows = *model->rows();
    int measured = 0;
    // The lines of a text shared by many cells (a long text of the workbook stored once) are
    // counted once: counting them cell by cell costs the shown part of every cell.
    struct Lines {
        const char* data = nullptr;
        std::size_t size = 0;
        std::size_t lines = 1;
    };
    std::vector<Lines> memo(4096);
    auto linesOf = [&](std::string_view t) {
        Lines& m = memo[(reinterpret_cast<std::uintptr_t>(t.data()) >> 4) & (memo.size() - 1)];
        if (m.data == t.data() && m.size == t.size()) return m.lines;
        bool cut;
        const std::string_view shown = t.substr(0, shownBytes(t, cut));
        m = Lines{t.data(), t.size(), std::size_t(1 + std::count(shown.begin(), shown.end(), '\n'))};
        return m.lines;
    };
    auto lineCount = [&](int r) {
        const sheet::Row& row = rows[size_t(model->firstRow() + r)];
        std::size_t most = 1;
        for (int c = 0; c < std::min(int(row.size()), ncols); ++c)
            most = std::max(most, linesOf(row[size_t(c)].text_view()));
        return int(std::min<std::size_t>(most, 50));
    };
    for (int r = 0; r < nrows; ++r) {
        if (plain[size_t(r)]) {
            breathe.cells(1);
            heights[size_t(r)] = plainHeight;
        } else if (measured++ < kMeasuredOddRows) {
            heights[size_t(r)] = rowHint(r);
            breathe();
        } else {
            heights[size_t(r)] = plainHeight * lineCount(r);
            breathe.cells(std::size_t(ncols));
        }
    }
    setRowHeights(view, heights);
}


// The delegate that shows, measures and paints the shown part of every text (see shownPart).
// A text long enough to be costly to lay out is measured once for all the cells that show it
// (a long text of a workbook is often shared by many cells): Qt measures a column cell by cell.
class ShownPartDelegate : public QStyledItemDelegate {
public:
    explicit ShownPartDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!qobject_cast<const RowTableModel*>(index.model())) {
            const QVariant hint = index.data(Qt::SizeHintRole);
            if (hint.isValid()) return qvariant_cast<QSize>(hint);
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        auto measure = [&] {
            return style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
        };
        const bool plain = !(opt.features & (QStyleOptionViewItem::HasDecoration |
                                             QStyleOptionViewItem::HasCheckIndicator)) &&
                           (opt.decorationPosition == QStyleOptionViewItem::Left ||
                            opt.decorationPosition == QStyleOptionViewItem::Right);
        if (!plain) return measure();
        if (opt.text.size() >= kEstimateFrom) {
            const QSize size = estimate(opt, style, widget);
            if (size.isValid()) return size;
        }
        // The size depends on the text, the font, the style and, for a wrapped text, the width.
        const bool wrap = opt.features & QStyleOptionViewItem::WrapText;
        const bool bounded = wrap && opt.rect.isValid();
        // A short text is measured each time (see below), so that it is looked up only as
        // an unwrapped one.
        const bool kept = opt.text.size() >= kMemoFrom || !bounded;
        const Key key{opt.text, bounded ? opt.rect.width() : -1};
        if (kept) {
            const auto it = memo_.constFind(key);
            if (it != memo_.constEnd() && it->font == opt.font && it->style == style) return it->size;
        }
        if (bounded) {
            // A text that fits its cell on its lines as they are is laid out the same wrapped
            // or not (the style breaks a line only where it would overflow): its size measured
            // without a width (a column's fitting measured it just before) is its size. A
            // table's rows are fitted after its columns, cell by cell again.
            const auto free = memo_.constFind(Key{opt.text, -1});
            if (free != memo_.constEnd() && free->font == opt.font && free->style == style &&
                free->size.width() <= opt.rect.width())
                return free->size;
        }
        // A short text is measured each time; its size without a width is kept for the
        // wrapped measurements of the rows that follow.
        if (!kept) return measure();
        const QSize size = measure();
        if (memo_.size() >= kMemoSize) memo_.clear();
        memo_.insert(key, Measured{opt.font, style, size});
        return size;
    }

    // A line edit takes 32,767 characters unless told otherwise: editing a longer text would
    // cut it when the edit is committed.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setMaxLength(std::numeric_limits<int>::max());
        return editor;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        if (const auto* m = qobject_cast<const RowTableModel*>(index.model())) {
            // The presentation's cells have a text and nothing else (no font, colour, icon or
            // check): what the base class would find, without making the whole text.
            option->index = index;
            if (m->hasItem(index.row(), index.column())) {
                QString text = m->shownText(index.row(), index.column());
                if (!text.isNull()) {
                    option->features |= QStyleOptionViewItem::HasDisplay;
                    option->text = std::move(
                        text.replace(QLatin1Char('\n'), QChar::LineSeparator));  // as the base class shows it
                }
            }
            option->backgroundBrush = QBrush();
            option->styleObject = nullptr;
            return;
        }
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = shownPart(option->text);
    }

private:
    // The size Qt gives a long text that is not wrapped, worked out without laying the text
    // out: its width from its characters' advances (as TextWidths adds them up), its height
    // line by line from the height Qt gives a line holding one character of each script the
    // line has (the fonts a line uses set its height). An invalid size for a text that would
    // wrap or that has characters whose advances depend on their neighbours: Qt measures it.
    QSize estimate(const QStyleOptionViewItem& opt, const QStyle* style, const QWidget* widget) const {
        if (!widths_ || opt.font != widthsFont_) {
            widthsFont_ = opt.font;
            widths_ = std::make_unique<TextWidths>(opt.font);
            lineHeights_.clear();
        }
        const QString& t = opt.text;
        qreal widest = 0, height = 0, line = 0, mixedLine = 0;
        bool mixed = false;
        QString sample;  // one character of each script of the line
        QVarLengthArray<int, 8> scripts;
        for (int i = 0; i <= t.size(); ++i) {
            const char16_t u = i < t.size() ? t[i].unicode() : 0;
            if (i == t.size() || u == QChar::LineSeparator) {
                if (i < t.size()) sample += QChar(QChar::LineSeparator);
                widest = std::max(widest, mixed ? mixedLine : line);
                height += lineHeight(sample);
                line = mixedLine = 0;
                mixed = false;
                sample.clear();
                scripts.clear();
                continue;
            }
            if (u < 0x80) {
                if (widths_->ascii(u, false) < 0) return QSize();
                line += widths_->ascii(u, false);
                mixedLine += widths_->ascii(u, true);
            } else {
                if (QChar::isSurrogate(u)) return QSize();
                const qreal a = widths_->other(u);
                if (a < 0) return QSize();
                line += a;
                mixedLine += a;
                mixed = true;
            }
            const int script = int(QChar::script(u));
            if (!scripts.contains(script)) {
                scripts.append(script);
                sample += QChar(u);
            }
        }
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, widget) + 1;
        // (Qt rounds each glyph's advance to its own fixed-point grid: a long line can come out
        // a pixel or so wider than the sum of the advances; better a little room than a cut.)
        const QSize size(int(std::ceil(widest * (1 + 1.0 / 256) + 1)) + 2 * margin, int(std::ceil(height)));
        if ((opt.features & QStyleOptionViewItem::WrapText) && opt.rect.isValid() &&
            size.width() > opt.rect.width())
            return QSize();
        return size;
    }
    qreal lineHeight(const QString& sample) const {
        const auto it = lineHeights_.constFind(sample);
        if (it != lineHeights_.constEnd()) return *it;
        QTextLayout layout(sample, widthsFont_);
        layout.beginLayout();
        QTextLine l = layout.createLine();
        qreal h = 0;
        if (l.isValid()) {
            l.setLineWidth(1e6);
            h = l.height();
        }
        layout.endLayout();
        lineHeights_.insert(sample, h);
        return h;
    }

    static constexpr int kEstimateFrom = 200;  // texts of this many characters are estimated
    static constexpr int kMemoFrom = 64;       // texts shorter than this are measured each time
    static constexpr int kMemoSize = 4096;     // measured texts kept
    struct Key {
        QString text;
        int width;
        bool operator==(const Key& o) const { return width == o.width && text == o.text; }
    };
    friend uint qHash(const Key& k, uint seed) { return qHash(k.text, seed) ^ uint(k.width); }
    struct Measured {
        QFont font;
        const QStyle* style;
        QSize size;
    };
    mutable QHash<Key, Measured> memo_;
    mutable std::unique_ptr<TextWidths> widths_;
    mutable QFont widthsFont_;
    mutable QHash<QString, qreal> lineHeights_;
};

}  // namespace

void fitToContents(QTableView* view, const RowTableModel* model) {
    const int nrows = model->rowCount();
    if ((nrows <= kQtColumnRows && model->columnCount() <= kQtColumns) || model->columnCount() == 0) {
        view->resizeColumnsToContents();
        view->resizeRowsToContents();
        return;
    }
    CellWidths widths(view, model);
    Breather breathe(view);
    const Scan scan = scanRows(widths, model, breathe);
    fitColumns(view, model, scan, breathe);
    breathe();
    if (nrows <= kExactRows) fitEveryRow(view, model, scan, breathe);
    else fitRows(view, model, widths, scan, breathe);
}

void showBoundedTexts(QAbstractItemView* view) {
    if (view && !dynamic_cast<ShownPartDelegate*>(view->itemDelegate()))
        view->setItemDelegate(new ShownPartDelegate(view));
}

}  // namespace ui
