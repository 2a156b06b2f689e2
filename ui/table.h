// Table-view presentation: a row list shown in a QTableView through a lean editable model
// that reads the row list in place (no per-cell items) and keeps the user's edits.
//
// Long texts are shown, measured and painted by a bounded part: at most kShownChars
// characters on at most kShownLines lines, with "…" where the text goes on. Qt lays a text out
// whole to measure or paint it, which for a cell of a megabyte takes a good part of a second,
// and a view measures every cell of a column; no screen shows more of a cell than that part
// anyway. The text itself is never cut: the model gives the whole text for editing, copying and
// every step that reads the view.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <memory>
#include <string>

#include "sheet/value.h"

class QAbstractItemView;
class QTableView;

namespace ui {

// How much of a long text a view shows (see above).
inline constexpr int kShownChars = 1000;
inline constexpr int kShownLines = 50;
// The part of a text that is shown: the text itself when it is within maxChars characters
// (UTF-16 units, never splitting a pair) on maxLines lines (broken by CR, LF, CR LF or U+2028),
// otherwise its start followed by "…". Costs the shown part, not the whole text.
QString shownPart(const QString& text, int maxChars = kShownChars, int maxLines = kShownLines);

class RowTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Shows rows[firstRow ..] of the row list, `columns` columns (-1: as many as headers).
    // Columns beyond the header labels have no header item (the view numbers them 1-based).
    RowTableModel(std::shared_ptr<const sheet::RowList> rows, int firstRow, QStringList headers,
                  int columns = -1, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The shown part of a label (see shownPart); headerText() gives the whole label.
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // Whether the cell has an item (a value of its row; cells past the end of a shorter row
    // have none), and the text it shows: the text of the value ("None" and "NaN" shown
    // empty) or the user's edit.
    bool hasItem(int row, int col) const;
    QString text(int row, int col) const;
    // The part of that text the view shows (see shownPart): costs the shown part only, however
    // long the cell's text.
    QString shownText(int row, int col) const;
    // The same text in UTF-8, into out (its memory reused): for reading keys and conditions
    // of whole columns without a QString per cell.
    void utf8Text(int row, int col, std::string& out) const;
    // Whether the user has edited any cell, and the edited text of a cell (nullptr if none).
    bool edited() const { return !edits_.isEmpty(); }
    const QString* editedText(int row, int col) const;
    // Header label of a column, empty for a column without a header item.
    QString headerText(int col) const;
    bool hasHeaderItem(int col) const { return col >= 0 && col < headers_.size(); }

    const std::shared_ptr<const sheet::RowList>& rows() const { return rows_; }
    int firstRow() const { return first_; }

private:
    std::shared_ptr<const sheet::RowList> rows_;
    int first_;
    int nrows_;
    int ncols_;
    QStringList headers_;
    QHash<quint64, QString> edits_;
};

// Builds the model, sets it on the view (deleting the view's earlier model, if this
// module made it) and applies the view settings. Returns the model (owned by the view).
// Within a running handler of a tool window, fitting a big table lets the window repaint
// every few tens of milliseconds (the user's input waits until it is done).
RowTableModel* presentTable(QTableView* view, std::shared_ptr<const sheet::RowList> rows, int firstRow,
                            const QStringList& headers, int columns = -1);
// The view settings of the presentation: edit triggers, row height 20, alternating colours,
// last column stretched, columns and rows fitted to their contents (in a big table from
// estimates of every cell's width and Qt's measurements of a bounded number of cells, see
// table_fit.cpp).
void applyViewSettings(QTableView* view);
// Makes a view (a QTableWidget, a view of another model) show, measure and paint the long texts
// of its items by their shown part, as the presentation does; editing still gets the whole
// text. applyViewSettings() does this for the views it sets up.
void showBoundedTexts(QAbstractItemView* view);
// Emptying a view: no model (the earlier one is deleted).
void clearTable(QTableView* view);
// The model shown by a view, or nullptr.
RowTableModel* tableModel(const QTableView* view);

}  // namespace ui
