#include "app/ui/table.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace ui {

namespace {
inline quint64 cellKey(int row, int col) { return (quint64(quint32(row)) << 32) | quint32(col); }

// The text a shown cell starts with: the text of the value, "None" and "NaN" shown empty.
QString shownText(const sheet::CellValue& v) {
    if (v.is_textual()) {
        std::string_view t = v.text_view();
        if (t == "None" || t == "NaN") return QString();
        return QString::fromUtf8(t.data(), int(t.size()));
    }
    return qs(sheet::text_of(v));
}
}  // namespace

RowTableModel::RowTableModel(std::shared_ptr<const sheet::RowList> rows, int firstRow, QStringList headers,
                             int columns, QObject* parent)
    : QAbstractTableModel(parent),
      rows_(rows ? std::move(rows) : std::make_shared<const sheet::RowList>()),
      first_(firstRow < 0 ? 0 : firstRow),
      headers_(std::move(headers)) {
    const long long n = (long long)rows_->size() - first_;
    nrows_ = n > 0 ? int(n) : 0;
    ncols_ = columns < 0 ? int(headers_.size()) : columns;
}

int RowTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : nrows_; }

int RowTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ncols_; }

bool RowTableModel::hasItem(int row, int col) const {
    if (row < 0 || row >= nrows_ || col < 0 || col >= ncols_) return false;
    if (col < int((*rows_)[size_t(first_ + row)].size())) return true;
    return !edits_.isEmpty() && edits_.contains(cellKey(row, col));
}

QString RowTableModel::text(int row, int col) const {
    if (row < 0 || row >= nrows_ || col < 0 || col >= ncols_) return QString();
    if (!edits_.isEmpty()) {
        auto it = edits_.constFind(cellKey(row, col));
        if (it != edits_.constEnd()) return *it;
    }
    const sheet::Row& r = (*rows_)[size_t(first_ + row)];
    if (col >= int(r.size())) return QString();
    return shownText(r[size_t(col)]);
}

QVariant RowTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::EditRole) return QVariant();
    if (!index.isValid() || !hasItem(index.row(), index.column())) return QVariant();
    return text(index.row(), index.column());
}

bool RowTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole && role != Qt::DisplayRole) return false;
    if (!index.isValid() || index.row() >= nrows_ || index.column() >= ncols_) return false;
    edits_.insert(cellKey(index.row(), index.column()), value.toString());
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags RowTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QString RowTableModel::headerText(int col) const { return hasHeaderItem(col) ? headers_[col] : QString(); }

QVariant RowTableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole) return QVariant();
    if (o == Qt::Horizontal && hasHeaderItem(section)) return headers_[section];
    return section + 1;  // no header item: Qt's 1-based number
}

// ---- presentation ---------------------------------------------------------------------------------

RowTableModel* tableModel(const QTableView* view) {
    return view ? qobject_cast<RowTableModel*>(view->model()) : nullptr;
}

void clearTable(QTableView* view) {
    if (!view) return;
    QAbstractItemModel* old = view->model();
    view->setModel(nullptr);
    if (old && old->parent() == view && qobject_cast<RowTableModel*>(old)) old->deleteLater();
}

namespace {

// Up to this many rows Qt measures every row itself.
constexpr int kExactRows = 2000;
// In a bigger table, at most this many rows that are not plain one-liners are measured by Qt.
constexpr int kMeasuredOddRows = 300;

// Rows fitted to their contents without asking the delegate for every cell of a big table.
// A row whose cells are all one line that fits its column (the usual case) gets the height
// Qt gives such rows, measured once on sample rows; only the other rows (a line break, a
// text wider than its column so that it wraps) are measured cell by cell by Qt.
void fitRowsToContents(QTableView* view, const RowTableModel* model) {
    const int nrows = model->rowCount();
    const int ncols = model->columnCount();
    if (nrows <= kExactRows || ncols == 0) {
        view->resizeRowsToContents();
        return;
    }
    const QFontMetrics fm(view->font());
    // A text's width, estimated from above by adding up its characters' advances: printable
    // ASCII measured one by one, the full-width CJK range by a few of its glyphs (they share
    // one width), anything else by the font's widest glyph.
    int ascii[128];
    const int otherWidth = std::max(fm.maxWidth(), 1);
    for (int ch = 0; ch < 128; ++ch)
        ascii[ch] = ch >= 0x20 && ch < 0x7f ? fm.horizontalAdvance(QChar(char16_t(ch))) : otherWidth;
    int cjkWidth = 1;
    for (const char16_t ch : {u'中', u'国', u'，', u'【', u'Ｗ', u'あ', u'한'})
        cjkWidth = std::max(cjkWidth, fm.horizontalAdvance(QChar(ch)));
    auto widthBound = [&](std::string_view t) {
        long w = 0;
        for (size_t i = 0; i < t.size();) {
            const unsigned char b = static_cast<unsigned char>(t[i]);
            if (b < 0x80) {
                w += ascii[b];
                ++i;
            } else if (b >= 0xE3 && b <= 0xEF && i + 2 < t.size()) {
                // U+3000..U+FFFF: CJK symbols, kana, ideographs, Hangul, full-width forms
                // (private use U+E000..U+F8FF counted as other).
                w += (b == 0xEE || (b == 0xEF && static_cast<unsigned char>(t[i + 1]) < 0xA4)) ? otherWidth : cjkWidth;
                i += 3;
            } else {
                w += otherWidth;
                i += b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            }
        }
        return w;
    };
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
                       (view->showGrid() ? 1 : 0);
    const bool wraps = view->wordWrap();
    // sizeHintForRow is public on the item-view base.
    const QAbstractItemView* measurer = view;
    std::vector<int> room(static_cast<size_t>(ncols), 0);
    for (int c = 0; c < ncols; ++c) room[size_t(c)] = view->columnWidth(c) - margin;

    const sheet::RowList& rows = *model->rows();
    std::string scratch;
    auto plainRow = [&](int r) {
        const sheet::Row& row = rows[size_t(model->firstRow() + r)];
        const int n = std::min(int(row.size()), ncols);
        for (int c = 0; c < n; ++c) {
            const sheet::CellValue& v = row[size_t(c)];
            long bound;
            if (v.is_textual()) {
                std::string_view t = v.text_view();
                if (t.find('\n') != std::string_view::npos || t.find('\r') != std::string_view::npos) return false;
                if (!wraps) continue;
                bound = widthBound(t);
            } else {
                if (!wraps) continue;
                scratch.clear();
                sheet::append_text_of(scratch, v);
                bound = widthBound(scratch);
            }
            if (bound <= room[size_t(c)]) continue;
            // Possibly too wide: measure it.
            if (fm.horizontalAdvance(model->text(r, c)) > room[size_t(c)]) return false;
        }
        return true;
    };

    // A row is at least as tall as its header section (Qt takes the larger of the two).
    QHeaderView* header = view->verticalHeader();
    auto rowHint = [&](int r) { return std::max(measurer->sizeHintForRow(r), header->sectionSizeHint(r)); };
    std::vector<char> plain(static_cast<size_t>(nrows), 0);
    int plainHeight = 0;
    int sampled = 0;
    for (int r = 0; r < nrows; ++r) {
        plain[size_t(r)] = plainRow(r) ? 1 : 0;
        if (plain[size_t(r)] && sampled < 200) {
            plainHeight = std::max(plainHeight, rowHint(r));
            ++sampled;
        }
    }
    // With updates off and the header's signals held back, each resize is a constant-time
    // step: the view would otherwise look up the resized row's position after every single
    // resize, which costs time in proportion to the rows above it once heights differ. The
    // view takes in all the new heights at once afterwards.
    const bool updates = header->updatesEnabled();
    header->setUpdatesEnabled(false);
    // Every height is measured before any row is resized: a resize makes the header find its
    // sections' positions anew, and the next measurement would pay for it.
    std::vector<int> heights(static_cast<size_t>(nrows));
    // Qt measures at most kMeasuredOddRows of the other rows; past that (a column of long texts in a
    // huge table) a row gets one plain height per line of its tallest cell, so that showing
    // the table never takes longer than reading it.
    int measured = 0;
    auto lineCount = [&](int r) {
        const sheet::Row& row = rows[size_t(model->firstRow() + r)];
        std::size_t most = 1;
        for (int c = 0; c < std::min(int(row.size()), ncols); ++c) {
            const std::string_view t = row[size_t(c)].text_view();
            most = std::max<std::size_t>(most, 1 + std::count(t.begin(), t.end(), '\n'));
        }
        return int(std::min<std::size_t>(most, 50));
    };
    for (int r = 0; r < nrows; ++r) {
        if (plain[size_t(r)])
            heights[size_t(r)] = plainHeight;
        else if (measured++ < kMeasuredOddRows)
            heights[size_t(r)] = rowHint(r);
        else
            heights[size_t(r)] = plainHeight * lineCount(r);
    }
    const bool blocked = header->blockSignals(true);
    for (int r = 0; r < nrows; ++r)
        header->resizeSection(r, qBound(header->minimumSectionSize(), heights[size_t(r)], header->maximumSectionSize()));
    header->blockSignals(blocked);
    header->setUpdatesEnabled(updates);
    QMetaObject::invokeMethod(view, "updateGeometries");
    view->viewport()->update();
}

}  // namespace

void applyViewSettings(QTableView* view) {
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    // Qt raises a default below the header's minimum (taken from the font) to that minimum.
    QHeaderView* rowsHeader = view->verticalHeader();
    if (rowsHeader->minimumSectionSize() > 20) rowsHeader->setMinimumSectionSize(20);
    rowsHeader->setDefaultSectionSize(20);
    view->setAlternatingRowColors(true);
    view->horizontalHeader()->setStretchLastSection(true);
    view->resizeColumnsToContents();
    if (const RowTableModel* model = tableModel(view))
        fitRowsToContents(view, model);
    else
        view->resizeRowsToContents();
}

RowTableModel* presentTable(QTableView* view, std::shared_ptr<const sheet::RowList> rows, int firstRow,
                            const QStringList& headers, int columns) {
    auto* model = new RowTableModel(std::move(rows), firstRow, headers, columns, view);
    QAbstractItemModel* old = view->model();
    view->setModel(model);
    if (old && old->parent() == view && qobject_cast<RowTableModel*>(old)) old->deleteLater();
    applyViewSettings(view);
    return model;
}

}  // namespace ui
