#include "ui/table.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ui/table_fit.h"
#include "ui/utf8.h"

namespace ui {

// The byte length of the shown part of a UTF-8 text (see shownPart); `cut` tells whether the
// text goes on after it. Looks at the shown part only.
std::size_t shownBytes(std::string_view t, bool& cut) {
    cut = false;
    if (t.size() < std::size_t(kShownLines)) return t.size();  // fewer characters and lines than shown
    std::size_t units = 0;                                     // UTF-16 units, as shownPart counts
    int lines = 1;
    for (std::size_t i = 0; i < t.size();) {
        const unsigned char b = static_cast<unsigned char>(t[i]);
        std::size_t len = 1, u = 1;
        if (b == '\n' || b == '\r') {
            if (lines == kShownLines) {
                cut = true;
                return i;
            }
            ++lines;
            if (b == '\r' && i + 1 < t.size() && t[i + 1] == '\n') len = u = 2;
        } else if (b >= 0xF0) {
            len = 4;
            u = 2;
        } else if (b >= 0xE0) {
            len = 3;
        } else if (b >= 0xC0) {
            len = 2;
        }
        if (units + u > std::size_t(kShownChars)) {
            cut = true;
            return i;
        }
        units += u;
        i = std::min(t.size(), i + len);
    }
    return t.size();
}

namespace {
inline quint64 cellKey(int row, int col) { return (quint64(quint32(row)) << 32) | quint32(col); }

constexpr QChar kEllipsis(0x2026);


// The text a shown cell starts with: the text of the value, "None" and "NaN" shown empty;
// with `shownOnly`, its shown part.
QString cellText(const sheet::CellValue& v, bool shownOnly = false) {
    if (v.is_textual()) {
        std::string_view t = v.text_view();
        if (t == "None" || t == "NaN") return QString();
        if (shownOnly) {
            bool cut;
            const std::size_t n = shownBytes(t, cut);
            if (cut) return QString::fromUtf8(t.data(), int(n)) + kEllipsis;
        }
        return QString::fromUtf8(t.data(), int(t.size()));
    }
    return qs(sheet::text_of(v));
}
// Whether bytes are UTF-8 that a round trip through QString gives back unchanged (valid,
// and without a byte order mark at the start).
bool plainUtf8(std::string_view t) {
    if (t.size() >= 3 && t.substr(0, 3) == "\xEF\xBB\xBF") return false;
    char32_t cp;
    for (std::size_t i = 0; i < t.size();) {
        if (static_cast<unsigned char>(t[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = sheet::decode_utf8(t, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}
}  // namespace

void RowTableModel::utf8Text(int row, int col, std::string& out) const {
    out.clear();
    if (row < 0 || row >= nrows_ || col < 0 || col >= ncols_) return;
    if (!edits_.isEmpty()) {
        auto it = edits_.constFind(cellKey(row, col));
        if (it != edits_.constEnd()) {
            const QByteArray b = it->toUtf8();
            out.assign(b.constData(), std::size_t(b.size()));
            return;
        }
    }
    const sheet::Row& r = (*rows_)[size_t(first_ + row)];
    if (col >= int(r.size())) return;
    const sheet::CellValue& v = r[size_t(col)];
    if (v.is_textual()) {
        const std::string_view t = v.text_view();
        if (t == "None" || t == "NaN") return;
        if (plainUtf8(t)) {
            out.assign(t.data(), t.size());
            return;
        }
    }
    const QByteArray b = cellText(v).toUtf8();
    out.assign(b.constData(), std::size_t(b.size()));
}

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
    return cellText(r[size_t(col)]);
}

QString RowTableModel::shownText(int row, int col) const {
    if (row < 0 || row >= nrows_ || col < 0 || col >= ncols_) return QString();
    if (!edits_.isEmpty()) {
        auto it = edits_.constFind(cellKey(row, col));
        if (it != edits_.constEnd()) return shownPart(*it);
    }
    const sheet::Row& r = (*rows_)[size_t(first_ + row)];
    if (col >= int(r.size())) return QString();
    return cellText(r[size_t(col)], true);
}

QString shownPart(const QString& text, int maxChars, int maxLines) {
    const int n = text.size();
    if (n < maxLines && n <= maxChars) return text;
    int lines = 1;
    int i = 0;
    for (; i < n; ++i) {
        if (i >= maxChars) {
            if (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())
                --i;  // keep the pair whole
            break;
        }
        const QChar ch = text[i];
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QChar::LineSeparator) {
            if (lines == maxLines) break;
            ++lines;
            if (ch == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
        }
    }
    if (i >= n) return text;
    return text.left(i) + kEllipsis;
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

const QString* RowTableModel::editedText(int row, int col) const {
    if (edits_.isEmpty()) return nullptr;
    auto it = edits_.constFind(cellKey(row, col));
    return it == edits_.constEnd() ? nullptr : &*it;
}

Qt::ItemFlags RowTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QString RowTableModel::headerText(int col) const { return hasHeaderItem(col) ? headers_[col] : QString(); }

QVariant RowTableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole) return QVariant();
    if (o == Qt::Horizontal && hasHeaderItem(section)) return shownPart(headers_[section]);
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

// The headers' section sizes. presentTable sets them before the model comes as well, so that
// its rows are made 20 pixels high at once: setting the default afterwards resizes the rows one
// by one, each with a signal to the view (a million rows: a pause of the window).
void setHeaderSizes(QTableView* view) {
    // Qt raises a default below the header's minimum (taken from the font) to that minimum.
    QHeaderView* rowsHeader = view->verticalHeader();
    if (rowsHeader->minimumSectionSize() > 20) rowsHeader->setMinimumSectionSize(20);
    rowsHeader->setDefaultSectionSize(20);
    // The columns' minimum, which the header otherwise works out from its font anew for each
    // section it lays out (thousands of columns: a good part of a second), set once to itself.
    QHeaderView* columnsHeader = view->horizontalHeader();
    columnsHeader->setMinimumSectionSize(columnsHeader->minimumSectionSize());
}

}  // namespace

void applyViewSettings(QTableView* view) {
    showBoundedTexts(view);
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    // Qt raises a default below the header's minimum (taken from the font) to that minimum.
    setHeaderSizes(view);
    view->setAlternatingRowColors(true);
    view->horizontalHeader()->setStretchLastSection(true);
    if (const RowTableModel* model = tableModel(view)) {
        fitToContents(view, model);
    } else {
        view->resizeColumnsToContents();
        view->resizeRowsToContents();
    }
}

RowTableModel* presentTable(QTableView* view, std::shared_ptr<const sheet::RowList> rows, int firstRow,
                            const QStringList& headers, int columns) {
    auto* model = new RowTableModel(std::move(rows), firstRow, headers, columns, view);
    QAbstractItemModel* old = view->model();
    {
        // (The rows of the model going are no concern of the view's any more.)
        QHeaderView* rowsHeader = view->verticalHeader();
        const bool blocked = rowsHeader->blockSignals(true);
        setHeaderSizes(view);
        rowsHeader->blockSignals(blocked);
    }
    view->setModel(model);
    if (old && old->parent() == view && qobject_cast<RowTableModel*>(old)) old->deleteLater();
    applyViewSettings(view);
    return model;
}

}  // namespace ui
