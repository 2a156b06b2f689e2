#include "app/ui/table.h"

#include <QHeaderView>
#include <QTableView>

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

void applyViewSettings(QTableView* view) {
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    view->verticalHeader()->setDefaultSectionSize(20);
    view->setAlternatingRowColors(true);
    view->horizontalHeader()->setStretchLastSection(true);
    view->resizeColumnsToContents();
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
