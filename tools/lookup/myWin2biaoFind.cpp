#include "tools/lookup/myWin2biaoFind.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tools/lookup/form.h"

#include "sheet/file_id.h"
#include "sheet/folder.h"
#include "ui/drops.h"
#include "ui/dialogs.h"
#include "ui/datafiles.h"
#include "ui/paths.h"
#include "ui/rich_text.h"
#include "ui/table.h"
#include "ui/tool_window.h"
#include "ui/utf8.h"
#include "ui/password.h"
#include "ui/work.h"
#include "sheet/condition/condition.h"
#include "sheet/label_guess.h"
#include "sheet/labelled.h"
#include "sheet/reasons.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "tools/lookup/compare.h"
#include "tools/lookup/lookup.h"

using ui::qs;
using ui::us;

namespace {

const QString kSepQ = QStringLiteral("■");
const QString kAlreadyChosen = QStringLiteral("该标签已添加，不能重复添加。");

ui::Dialogs& dlg() { return ui::dialogs(); }

// An empty table instead of a null pointer, so lstAbiao and lstBbiao can be dereferenced before
// anything is loaded.
std::shared_ptr<const sheet::RowList> emptyTable() { return std::make_shared<const sheet::RowList>(); }

// ---- label buttons ----
// A label button shows at most this many characters of its label (Qt lays a button's whole
// caption out to size it). A longer label is kept whole in the button's "label" property, which
// is what choosing the button gives, and its start is the button's tool tip.
constexpr int kCaptionChars = 60;
const char* const kLabelProperty = "label";

// Runs f with the panel off the screen while it is shown. Each button added to a shown panel
// is shown on its own later, and each such show lays the panel's whole grid out again; a
// panel shown once its buttons are in place lays them out once. Taking buttons out of a
// shown panel likewise repaints it for each one.
template <class F>
void offScreen(QWidget* panel, F&& f) {
    // A panel that is not visible at the start, such as one in a window not yet shown, is neither
    // hidden nor shown here.
    const bool shown = panel->isVisible();
    if (shown) panel->hide();
    f();
    if (shown) panel->show();
}

// ---- many labels: one list instead of a button each ----
// A table of more labels than this (a sheet as wide as a sheet can be has 16,384) shows them
// in one list drawn as radio buttons: a widget per label costs about a tenth of a millisecond
// to make and to lay out, which for thousands of labels holds the window still for seconds,
// and a row of thousands of buttons cannot be looked through anyway. The list makes only the
// items it shows, and a field above it narrows it to the labels holding a text.
constexpr int kButtonLabels = 1000;
const char* const kLabelListName = "labelList";
const char* const kLabelFilterName = "labelFilter";
constexpr int kWholeLabelRole = Qt::UserRole + 1;
constexpr int kChosenRole = Qt::UserRole + 2;
// Width of an item: this many CJK characters beside the radio mark; a longer caption ends in "…".
constexpr int kItemChars = 8;

// The labels of a table, one row each; remembers the chosen one (its row, -1 for none), which
// stays chosen while a narrowed list hides it.
class LabelListModel : public QAbstractListModel {
public:
    LabelListModel(QStringList labels, QObject* parent)
        : QAbstractListModel(parent), labels_(std::move(labels)) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : labels_.size();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= labels_.size()) return {};
        const QString& label = labels_[index.row()];
        switch (role) {
        case Qt::DisplayRole: return ui::shownPart(label, kCaptionChars, 1);
        case Qt::ToolTipRole:
            return QString(QStringLiteral("<p>") + ui::esc(ui::shownPart(label)) + QStringLiteral("</p>"));
        case kWholeLabelRole: return label;
        case kChosenRole: return index.row() == chosen_;
        default: return {};
        }
    }
    void choose(int row) {
        const int old = chosen_;
        chosen_ = row;
        if (old >= 0) Q_EMIT dataChanged(index(old), index(old), {kChosenRole});
        if (row >= 0) Q_EMIT dataChanged(index(row), index(row), {kChosenRole});
    }
    QString chosenLabel() const { return chosen_ >= 0 ? labels_[chosen_] : QString(); }

private:
    QStringList labels_;
    int chosen_ = -1;
};

// Paints a label item as a radio button, on for the chosen label.
class RadioItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        QStyleOptionButton b;
        b.rect = option.rect;
        b.palette = option.palette;
        b.fontMetrics = option.fontMetrics;
        b.direction = option.direction;
        b.state = option.state & (QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_HasFocus);
        b.state |= index.data(kChosenRole).toBool() ? QStyle::State_On : QStyle::State_Off;
        const int mark = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &b, widget) +
                         style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &b, widget) + 4;
        b.text =
            option.fontMetrics.elidedText(item.text, Qt::ElideRight, std::max(0, option.rect.width() - mark));
        style->drawControl(QStyle::CE_RadioButton, &b, painter, widget);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const int mark = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget) +
                         style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, widget);
        const QFontMetrics& fm = option.fontMetrics;
        return QSize(
            mark + fm.horizontalAdvance(QString(kItemChars, QChar(0x4E2D))) + 12,
            std::max(fm.height(), style->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, widget)) +
                6);
    }
};

// Return in the field that narrows a list of labels chooses the first label left in it (in a
// dialog it would press the window's default button).
class ReturnChoosesFirst : public QObject {
public:
    ReturnChoosesFirst(QListView* list, QObject* parent) : QObject(parent), list_(list) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return QObject::eventFilter(watched, event);
        auto* narrowed = qobject_cast<QSortFilterProxyModel*>(list_->model());
        auto* labels = narrowed ? dynamic_cast<LabelListModel*>(narrowed->sourceModel()) : nullptr;
        const QModelIndex first = narrowed ? narrowed->index(0, 0) : QModelIndex();
        if (labels && first.isValid()) {
            labels->choose(narrowed->mapToSource(first).row());
            list_->scrollTo(first);
        }
        return true;
    }

private:
    QListView* list_;
};

// The list of a table's labels, with the field that narrows it, in the panel's grid.
void addLabelList(QWidget* panel, QGridLayout* grid, const QStringList& labels) {
    auto* filter = new QLineEdit(panel);
    filter->setObjectName(QLatin1String(kLabelFilterName));
    filter->setPlaceholderText(QStringLiteral("共%1个标签，输入文字筛选，回车选第一个").arg(labels.size()));
    auto* list = new QListView(panel);
    list->setObjectName(QLatin1String(kLabelListName));
    auto* model = new LabelListModel(labels, list);
    auto* narrowed = new QSortFilterProxyModel(list);
    narrowed->setSourceModel(model);
    narrowed->setFilterCaseSensitivity(Qt::CaseInsensitive);
    list->setModel(narrowed);
    list->setItemDelegate(new RadioItemDelegate(list));
    list->setViewMode(QListView::ListMode);
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setMouseTracking(true);
    // Three lines of labels; the list scrolls through the others.
    QStyleOptionViewItem option;
    option.initFrom(list);
    const int line = list->itemDelegate()->sizeHint(option, QModelIndex()).height();
    list->setFixedHeight(3 * line + 2 * list->frameWidth() + 2);
    // A label is chosen by selecting it (a click, or the keys that move through the list); a
    // selection that goes because the list was narrowed leaves the choice as it was.
    QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, list,
                     [model, narrowed](const QItemSelection& selected) {
                         if (!selected.isEmpty())
                             model->choose(narrowed->mapToSource(selected.indexes().value(0)).row());
                     });
    filter->installEventFilter(new ReturnChoosesFirst(list, filter));
    QObject::connect(filter, &QLineEdit::textChanged, list, [list, narrowed](const QString& text) {
        narrowed->setFilterFixedString(text);
        list->scrollToTop();
    });
    grid->addWidget(filter, 0, 0);
    grid->addWidget(list, 1, 0);
}

// The chosen label of a panel's list, empty when it has none or no label is chosen.
QString chosenListLabel(QWidget* panel) {
    auto* list = panel->findChild<QListView*>(QLatin1String(kLabelListName), Qt::FindDirectChildrenOnly);
    if (!list) return QString();
    auto* narrowed = qobject_cast<QSortFilterProxyModel*>(list->model());
    auto* model = narrowed ? dynamic_cast<LabelListModel*>(narrowed->sourceModel()) : nullptr;
    return model ? model->chosenLabel() : QString();
}

// One radio button per label, labels 0..9 in grid row 0, all others in grid row 1; a list for
// more labels than buttons serve (above).
void addLabelButtons(QWidget* panel, QGridLayout* grid, const QStringList& labels) {
    offScreen(panel, [&] {
        if (labels.size() > kButtonLabels) return addLabelList(panel, grid, labels);
        for (int i = 0; i < labels.size(); ++i) {
            const QString& label = labels[i];
            const QString caption = ui::shownPart(label, kCaptionChars, 1);
            auto* rb = new QRadioButton(caption, panel);
            if (caption.size() != label.size() || caption != label) {
                rb->setProperty(kLabelProperty, label);
                rb->setToolTip(QStringLiteral("<p>") + ui::esc(ui::shownPart(label)) +
                               QStringLiteral("</p>"));
            }
            if (i < 10) grid->addWidget(rb, 0, i);
            else grid->addWidget(rb, 1, i - 10);
        }
    });
}

bool isLabelWidget(QObject* o) {
    return o && (qobject_cast<QRadioButton*>(o) || o->objectName() == QLatin1String(kLabelListName) ||
                 o->objectName() == QLatin1String(kLabelFilterName));
}

// Deletes the label buttons (or the label list) of a panel at once.
void removeLabelButtons(QWidget* panel, QGridLayout* grid) {
    QList<QWidget*> old;
    for (QObject* o : panel->children())
        if (o->isWidgetType() && isLabelWidget(o)) old << static_cast<QWidget*>(o);
    if (old.isEmpty()) return;
    offScreen(panel, [&] {
        // Out of the grid first, from its end: a button deleted while still in the grid is
        // searched for among all the grid's items.
        if (grid)
            for (int i = grid->count() - 1; i >= 0; --i)
                if (isLabelWidget(grid->itemAt(i)->widget())) delete grid->takeAt(i);
        for (QWidget* w : old) delete w;
    });
}

// The texts a table's view shows, for conditions and keys.
twotable::CellTexts viewTexts(QTableView* view) {
    ui::RowTableModel* m = ui::tableModel(view);
    return [m](int r, int c, std::string& out) {
        if (m) m->utf8Text(r, c, out);
        else out.clear();
    };
}

// The cells of a table's view the user has typed into, for the listing of what changed.
twotable::EditedCell viewEdits(QTableView* view) {
    ui::RowTableModel* m = ui::tableModel(view);
    return [m](int r, int c, std::string& out) {
        const QString* text = m ? m->editedText(r, c) : nullptr;
        if (!text) return false;
        out = us(*text);
        return true;
    };
}

// A lookup's refusal as rich text: the refusal is plain text, and what the user typed in it
// (an invalid token, a condition that does not read) shows as typed.
QString refusalText(const twotable::PreparedLookup& prepared) { return ui::esc(qs(prepared.refusal)); }

// A plain message as rich text: each line escaped, the lines broken by <br/>.
QString richLines(const QString& plain) {
    QStringList lines = plain.split(QLatin1Char('\n'));
    for (QString& line : lines) line = ui::esc(line);
    return lines.join(QStringLiteral("<br/>"));
}

// Chosen labels as the logic takes them.
std::vector<std::string> chosenLabels(const QStringList& labels) {
    std::vector<std::string> out;
    out.reserve(std::size_t(labels.size()));
    for (const QString& l : labels) out.push_back(us(l));
    return out;
}

}  // namespace

struct Win2biaoFind::Side {
    QString name;  // "A" or "B"
    std::shared_ptr<const sheet::RowList>* table;
    QStringList* header;
    ui::RowTableModel** model;
    std::map<std::string, int>* dic;
    std::string* file;
    QGridLayout* grid;
    QWidget* panel;
    QTableView* view;
    QLabel* count;
    QSpinBox* labelRow;
    QSpinBox* dataRow;
    QCheckBox* autoRows;  // the label row guessed from the chosen workbook

    QString notLoaded() const { return QStringLiteral("没有加载%1表！").arg(name); }
    QString pickLabel() const { return QStringLiteral("请选择%1表标签！").arg(name); }
};

Win2biaoFind::Side Win2biaoFind::sideA() {
    return Side{QStringLiteral("A"), &lstAbiao,      &lstAbHeader,       &itemModelA,
                &dicABHeadAtNum,     &fileA,         lyRBLabelsA,        form_->PnlRBLSZDLabelsA,
                form_->tableViewA,   form_->tbABnum, form_->spinBoxAbN1, form_->spinBoxAbN2,
                form_->cbAbiaoZidong};
}

Win2biaoFind::Side Win2biaoFind::sideB() {
    return Side{QStringLiteral("B"), &lstBbiao,      &lstBbHeader,       &itemModelB,
                &dicBBHeadAtNum,     &fileB,         lyRBLabelsB,        form_->PnlRBLSZDLabelsB,
                form_->tableViewB,   form_->tbBBnum, form_->spinBoxBbN1, form_->spinBoxBbN2,
                form_->cbBbiaoZidong};
}

Win2biaoFind::Win2biaoFind(QWidget* parent)
    : ui::ToolWindow(parent), form_(std::make_unique<lookup_form::Ui_Frame>()) {
    form_->setupUi(this);
    ui::initToolWindow(this, true);

    lstAbiao = emptyTable();
    lstBbiao = emptyTable();
    ui::clearTable(form_->tableViewA);
    ui::clearTable(form_->tableViewB);

    form_->txtShuZuA->clear();
    form_->tbABnum->setText(QStringLiteral("0"));
    form_->tbBBnum->setText(QStringLiteral("0"));
    for (QLabel* l :
         {form_->tbABijiao, form_->tbBBijiao, form_->tbAParam1, form_->tbBParam2, form_->tbBParam3})
        l->clear();
    form_->tbABresult->clear();

    lyRBLabelsA = new QGridLayout(form_->PnlRBLSZDLabelsA);
    lyRBLabelsB = new QGridLayout(form_->PnlRBLSZDLabelsB);
    lyRBLabelsA->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lyRBLabelsB->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    connectHandler(form_->btDaoruAbiao, &Win2biaoFind::btDaoruAbiao_Click);
    connectHandler(form_->btDaoruShuZuA, &Win2biaoFind::btDaoruShuZuA_Click);
    connectHandler(form_->btClearAbiao, &Win2biaoFind::btClearAbiao_Click);
    connectHandler(form_->btDaoruBbiao, &Win2biaoFind::btDaoruBbiao_Click);
    // A workbook dropped on a table's part is loaded as that table, as by its load button.
    ui::acceptDrops(this, form_->groupBox_29, {[this] { btDaoruAbiao_Click(); }, {}});
    ui::acceptDrops(this, form_->groupBox_30, {[this] { btDaoruBbiao_Click(); }, {}});
    connectHandler(form_->btClearBbiao, &Win2biaoFind::btClearBbiao_Click);
    connectHandler(form_->btDouhao, &Win2biaoFind::btDouhao_Click);
    connectHandler(form_->btSetABijiao, &Win2biaoFind::btSetABijiao_Click);
    connectHandler(form_->btQuxiaoABijiao, &Win2biaoFind::btQuxiaoABijiao_Click);
    connectHandler(form_->btSetBBijiao, &Win2biaoFind::btSetBBijiao_Click);
    connectHandler(form_->btQuxiaoBBijiao, &Win2biaoFind::btQuxiaoBBijiao_Click);
    connectHandler(form_->btABijiaoChachong, &Win2biaoFind::btABijiaoChachong_Click);
    connectHandler(form_->btBBijiaoChachong, &Win2biaoFind::btBBijiaoChachong_Click);
    connectHandler(form_->btStartBijiaoLB, &Win2biaoFind::btStartBijiaoLB_Click);
    connectHandler(form_->btOut4AB, &Win2biaoFind::btOut4AB_Click);
    connectHandler(form_->btSetAParam1, &Win2biaoFind::btSetAParam1_Click);
    connectHandler(form_->btQuxiaoAParam1, &Win2biaoFind::btQuxiaoAParam1_Click);
    connectHandler(form_->btSetBParam2, &Win2biaoFind::btSetBParam2_Click);
    connectHandler(form_->btQuxiaoBParam2, &Win2biaoFind::btQuxiaoBParam2_Click);
    connectHandler(form_->btSetBParam3, &Win2biaoFind::btSetBParam3_Click);
    connectHandler(form_->btQuxiaoBParam3, &Win2biaoFind::btQuxiaoBParam3_Click);
    connectHandler(form_->btVlkNoFind, &Win2biaoFind::btVlkNoFind_Click);
    connectHandler(form_->btOutVlkupTbl, &Win2biaoFind::btOutVlkupTbl_Click);
    connectHandler(form_->btInsertABiaoqian, &Win2biaoFind::btInsertABiaoqian_Click);
    connectHandler(form_->btClearABiaoqian, &Win2biaoFind::btClearABiaoqian_Click);
    connectHandler(form_->btShuoming1, &Win2biaoFind::btShuoming1_Click);
    connectHandler(form_->btInsertBBiaoqian, &Win2biaoFind::btInsertBBiaoqian_Click);
    connectHandler(form_->btClearBBiaoqian, &Win2biaoFind::btClearBBiaoqian_Click);
    connectHandler(form_->btShuoming2, &Win2biaoFind::btShuoming2_Click);

    ui_loaded();
}

Win2biaoFind::~Win2biaoFind() = default;

QString Win2biaoFind::workToLose() const {
    const bool loaded = (lstAbiao && !lstAbiao->empty()) || (lstBbiao && !lstBbiao->empty());
    return loaded ? QStringLiteral("已载入的表格和结果") : QString();
}

void Win2biaoFind::ui_loaded() { Fresh0(); }

void Win2biaoFind::Fresh0() {
    xiangtongnum = 0;
    Abutongnum = 0;
    Bbutongnum = 0;
    changes = {};
    changesFound = false;
    for (QLabel* l :
         {form_->tbABijiao, form_->tbBBijiao, form_->tbAParam1, form_->tbBParam2, form_->tbBParam3})
        l->clear();
    form_->tbABresult->clear();
    form_->cbAbiaoTiaojian->setChecked(false);
    form_->cbBbiaoTiaojian->setChecked(false);
    form_->txtAbiaoTiaojian->clear();
    form_->txtBbiaoTiaojian->clear();
}

QString Win2biaoFind::selectedLabel(QWidget* panel) {
    for (QObject* o : panel->children()) {
        auto* rb = qobject_cast<QRadioButton*>(o);
        if (rb && rb->isChecked()) {
            const QVariant label = rb->property(kLabelProperty);
            return label.isValid() ? label.toString() : rb->text();
        }
    }
    return chosenListLabel(panel);
}

// Goes by the rows of the view's model and not by the stored table. A true result also means that
// ui::tableModel gives a model, which the lookup relies on when it tests conditions.
bool Win2biaoFind::isLoaded(const Side& s) const {
    ui::RowTableModel* m = ui::tableModel(s.view);
    return m && m->rowCount() > 0;
}

// ---- loading ----------------------------------------------------------------------------------

void Win2biaoFind::clearTable(const Side& s) {
    *s.table = emptyTable();
    s.header->clear();
    s.count->setText(QStringLiteral("0"));
    ui::clearTable(s.view);
    *s.model = nullptr;
    s.dic->clear();
    s.file->clear();
    Fresh0();
    // The old label buttons go at once, so that no caption of an earlier table can be taken
    // for the selected label of the new one.
    removeLabelButtons(s.panel, s.grid);
}

// The labels of a table (its row 0) and the map from label to column. (A label can be a whole
// cell's text of megabytes: a workbook's are made on the reading thread.)
Win2biaoFind::Labels Win2biaoFind::labelsOf(const sheet::RowList& table) {
    Labels l;
    if (table.empty()) return l;
    const int n = int(table[0].size());
    l.header.reserve(n);
    // Each label's column, keyed by the UTF-8 of the label shown (an ASCII label is its own);
    // a later equal label replaces the entry. The entries are sorted first and put into the
    // dictionary in its order, each after the one before (thousands of labels: no walk down
    // the tree for each).
    std::vector<std::pair<std::string, int>> entries;
    entries.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        std::string text = sheet::text_of(table[0][std::size_t(i)]);
        l.header << qs(text);
        const bool ascii = std::all_of(text.begin(), text.end(),
                                       [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
        entries.emplace_back(ascii ? std::move(text) : us(l.header.back()), i);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const int order = a.first.compare(b.first);
        return order < 0 || (order == 0 && a.second > b.second);  // the later one first
    });
    for (auto& [label, column] : entries)
        if (l.dic.empty() || l.dic.rbegin()->first != label)
            l.dic.emplace_hint(l.dic.end(), std::move(label), column);
    return l;
}

void Win2biaoFind::showTable(const Side& s, std::shared_ptr<const sheet::RowList> table, Labels labels) {
    *s.table = table;
    const QStringList header = labels.header;
    *s.header = std::move(labels.header);
    s.count->setText(QString::number(table->empty() ? 0 : qlonglong(table->size()) - 1));
    *s.dic = std::move(labels.dic);
    addLabelButtons(s.panel, s.grid, header);
    *s.model = ui::presentTable(s.view, table, 1, header);
}

namespace {

QString rowsQuestion(int labelRow, int dataRow, const QString& side) {
    return QStringLiteral(
               "将根据您填写的第%1行为标签名、第%2行开始为数据 对外部%3表文件进行解析。 确定继续吗？")
        .arg(labelRow)
        .arg(dataRow)
        .arg(side);
}

}  // namespace

void Win2biaoFind::loadFromWorkbook(const Side& s) {
    const bool guess = s.autoRows->isChecked();
    // Without the guess the rows are confirmed before the file is chosen; with it, the file comes
    // first, its guessed rows go into the boxes, and the question confirms them.
    if (!guess && !dlg().confirm(this, QStringLiteral("确认标签行、数据行"),
                                 rowsQuestion(s.labelRow->value(), s.dataRow->value(), s.name)))
        return;
    // The table in the window, with the user's edits in its view, its label buttons and the
    // chosen labels, stays until a new table has been read: a cancelled dialog or a file that
    // cannot be read loses nothing.
    const QString path = chosenFile(QStringLiteral("打开表格文件"), ui::defaultDesktopPath(),
                                    QStringLiteral("表格文件(*.xls *.xlsx *.et)"));
    if (path.isEmpty()) return;
    // The workbook is read on a second thread while the window stays responsive.
    std::string error;
    sheet::RowList table;
    Labels labels;
    bool declined = false;
    // An encrypted workbook asks for its password; cancelling that question is cancelling the load.
    const bool read = ui::readWithPassword(this, path, [&](const std::string& password) {
        bool needs = false;
        if (guess) {
            sheet::LabelRowGuess g;
            std::string guessError;
            ui::runWork(this, QStringLiteral("正在识别%1表的标签行").arg(s.name), [&](sheet::WorkControl&) {
                g = sheet::guess_label_row(us(path), &guessError, password, &needs);
            });
            if (needs) return true;
            if (g.found()) {
                s.labelRow->setValue(g.label_row);
                s.dataRow->setValue(g.data_row);
            }
            const QString found = qs(sheet::guess_note(g, "自动识别标签行", "重新加载"));
            // A workbook that cannot be read is not asked about: the reading below says why.
            if (guessError.empty() &&
                !dlg().confirm(this, QStringLiteral("确认标签行、数据行"),
                               found + rowsQuestion(s.labelRow->value(), s.dataRow->value(), s.name))) {
                declined = true;
                return false;
            }
        }
        const int labelRow = s.labelRow->value(), dataRow = s.dataRow->value();
        ui::runWork(this, QStringLiteral("正在读取%1表").arg(s.name), [&](sheet::WorkControl&) {
            table = twotable::load_table(us(path), labelRow, dataRow, &error, password, &needs);
            labels = labelsOf(table);
        });
        return needs;
    });
    if (!read || declined) return;
    if (table.empty()) {
        // The reason names no file: the message names it once.
        dlg().critical(this, ui::kErrorTitle,
                       richLines(qs(twotable::load_failure(us(s.name), error, us(path)))));
        return;
    }
    clearTable(s);
    *s.file = us(path);
    showTable(s, std::make_shared<const sheet::RowList>(std::move(table)), std::move(labels));
}

void Win2biaoFind::btDaoruAbiao_Click() { loadFromWorkbook(sideA()); }
void Win2biaoFind::btDaoruBbiao_Click() { loadFromWorkbook(sideB()); }
void Win2biaoFind::btClearAbiao_Click() { clearTable(sideA()); }
void Win2biaoFind::btClearBbiao_Click() { clearTable(sideB()); }

void Win2biaoFind::btDaoruShuZuA_Click() {
    sheet::RowList table = twotable::typed_list_table(us(form_->txtShuZuA->text().trimmed()));
    if (table.empty()) {
        dlg().critical(this, ui::kErrorTitle, qs(std::string(twotable::kEmptyTypedListRefusal)));
        return;
    }
    const Side s = sideA();
    clearTable(s);
    Labels labels = labelsOf(table);
    showTable(s, std::make_shared<const sheet::RowList>(std::move(table)), std::move(labels));
}

void Win2biaoFind::btDouhao_Click() {
    form_->txtShuZuA->setText(form_->txtShuZuA->text() + QLatin1Char(','));
}

// ---- chosen labels ----------------------------------------------------------------------------

// Adds the selected label of a table to a "■"-joined list of chosen labels.
void Win2biaoFind::setChosenLabel(const Side& s, QLabel* field) {
    if (!isLoaded(s)) {
        dlg().critical(this, ui::kErrorTitle, s.notLoaded());
        return;
    }
    const QString label = selectedLabel(s.panel);
    if (!label.isEmpty()) {
        if (label.contains(kSepQ)) {
            // "■" joins the chosen labels; such a label could not be told apart from two.
            dlg().critical(this, ui::kErrorTitle,
                           QStringLiteral("标签[%1]含有“■”，不能选用。").arg(ui::esc(label)));
            return;
        }
        if (twotable::is_chosen(us(field->text()), us(label))) {
            dlg().critical(this, ui::kErrorTitle, kAlreadyChosen);
            return;
        }
        field->setText(qs(twotable::add_chosen(us(field->text()), us(label))));
    }
    if (field->text().isEmpty()) dlg().critical(this, ui::kErrorTitle, s.pickLabel());
}

void Win2biaoFind::btSetABijiao_Click() { setChosenLabel(sideA(), form_->tbABijiao); }
void Win2biaoFind::btSetBBijiao_Click() { setChosenLabel(sideB(), form_->tbBBijiao); }
void Win2biaoFind::btQuxiaoABijiao_Click() { form_->tbABijiao->clear(); }
void Win2biaoFind::btQuxiaoBBijiao_Click() { form_->tbBBijiao->clear(); }

// ---- duplicate check and comparison ----------------------------------------------------------

std::vector<std::string> Win2biaoFind::viewKeys(const Side& s, const QStringList& labels) const {
    ui::RowTableModel* m = ui::tableModel(s.view);
    if (!m) return {};
    return twotable::row_keys(m->rowCount(), chosenLabels(labels), *s.dic, viewTexts(s.view), compareMatch());
}

twotable::KeyMatch Win2biaoFind::compareMatch() const {
    twotable::KeyMatch m;
    m.trim = form_->cbBijiaoKongge->isChecked();
    m.width = form_->cbBijiaoQuanjiao->isChecked();
    m.caseless = form_->cbBijiaoDaxiaoxie->isChecked();
    m.zeros = form_->cbBijiaoQiandaoling->isChecked();
    return m;
}

void Win2biaoFind::duplicateCheck(const Side& s) {
    QLabel* field = s.name == QLatin1String("A") ? form_->tbABijiao : form_->tbBBijiao;
    if (!isLoaded(s)) {
        dlg().critical(this, ui::kErrorTitle, s.notLoaded());
        return;
    }
    if (field->text().isEmpty()) {
        dlg().critical(this, ui::kErrorTitle, QStringLiteral("请设置%1表比较标签。").arg(s.name));
        return;
    }
    if (!dlg().confirm(
            this, QStringLiteral("查重确定"),
            QStringLiteral("确定要对%1表比较标签[%2]进行查重吗？").arg(s.name, ui::esc(field->text()))))
        return;
    form_->tbABresult->clear();
    try {
        const auto groups = twotable::duplicate_groups(viewKeys(s, field->text().split(kSepQ)));
        const bool isA = s.name == QLatin1String("A");
        QString report = QStringLiteral("%1表中的重复项（行号仅指本页面内存表中的行号。）:<br/>").arg(s.name);
        for (const auto& g : groups) {
            QString rows;
            for (std::size_t i = 0; i < g.rows.size(); ++i) {
                if (i) rows += QStringLiteral(", ");
                rows += QString::number(g.rows[i]);
            }
            report += QStringLiteral("%1[%2]重复，行号[[%3]]。<br/>")
                          .arg(isA ? QString() : QStringLiteral("B表中的"),
                               ui::esc(qs(twotable::key_text(g.key))), rows);
        }
        if (groups.empty()) report += QStringLiteral("%1表比较标签值无重复。<br/>").arg(s.name);
        // Which matching options made the keys (a key shown is the one they match by).
        if (const std::string note = twotable::key_match_note(compareMatch()); !note.empty())
            report += ui::esc(qs(note)) + QStringLiteral("<br/>");
        form_->tbABresult->setHtml(report);
    } catch (const std::exception& e) {
        dlg().critical(this, QStringLiteral("%1表查重错误").arg(s.name),
                       ui::esc(QString::fromUtf8(e.what())));
    }
}

void Win2biaoFind::btABijiaoChachong_Click() { duplicateCheck(sideA()); }
void Win2biaoFind::btBBijiaoChachong_Click() { duplicateCheck(sideB()); }

void Win2biaoFind::btStartBijiaoLB_Click() {
    const Side a = sideA(), b = sideB();
    if (!isLoaded(a)) return dlg().critical(this, ui::kErrorTitle, a.notLoaded());
    if (!isLoaded(b)) return dlg().critical(this, ui::kErrorTitle, b.notLoaded());
    if (form_->tbABijiao->text().isEmpty())
        return dlg().critical(this, ui::kErrorTitle, QStringLiteral("请设置A表比较标签。"));
    if (form_->tbBBijiao->text().isEmpty())
        return dlg().critical(this, ui::kErrorTitle, QStringLiteral("请设置B表比较标签。"));
    const QStringList la = form_->tbABijiao->text().split(kSepQ), lb = form_->tbBBijiao->text().split(kSepQ);
    if (la.size() != lb.size())
        return dlg().critical(this, ui::kErrorTitle, qs(std::string(twotable::kLabelCountRefusal)));
    if (!dlg().confirm(this, QStringLiteral("确认比较"),
                       QStringLiteral("确定要比较A表标签[%1]与B表标签[%2]的不同吗？")
                           .arg(ui::esc(form_->tbABijiao->text()), ui::esc(form_->tbBBijiao->text()))))
        return;
    form_->tbABresult->clear();
    lstAbiaoXiangtong.clear();
    lstBbiaoXiangtong.clear();
    xiangtongnum = Abutongnum = Bbutongnum = 0;
    changes = {};
    changesFound = false;

    twotable::Comparison c;
    const twotable::KeyMatch match = compareMatch();
    comparedKeysA = chosenLabels(la);
    comparedKeysB = chosenLabels(lb);
    twotable::compare_tables(ui::tableModel(a.view)->rowCount(), comparedKeysA, *a.dic, viewTexts(a.view),
                             ui::tableModel(b.view)->rowCount(), comparedKeysB, *b.dic, viewTexts(b.view), c,
                             match);
    lstAbiaoXiangtong = std::move(c.a_rows);
    lstBbiaoXiangtong = std::move(c.b_rows);
    xiangtongnum = c.same;
    Abutongnum = c.diff_a;
    Bbutongnum = c.diff_b;
    const bool withChanges = form_->cbChayiMingxi->isChecked();
    if (withChanges) findChanges();
    form_->tbABresult->setHtml(
        ui::esc(qs(twotable::comparison_summary(c, match, withChanges ? &changes : nullptr))));
}

void Win2biaoFind::findChanges() {
    const Side a = sideA(), b = sideB();
    twotable::Comparison pairs;
    pairs.a_rows = lstAbiaoXiangtong;
    pairs.b_rows = lstBbiaoXiangtong;
    changes = twotable::find_changes(pairs,
                                     twotable::compared_columns(*a.dic, comparedKeysA, *b.dic, comparedKeysB),
                                     comparedKeysA, viewTexts(a.view), viewTexts(b.view));
    changesFound = true;
}

void Win2biaoFind::btOut4AB_Click() {
    if (xiangtongnum == 0 && Abutongnum == 0 && Bbutongnum == 0)
        return dlg().critical(this, ui::kErrorTitle, QStringLiteral("请先进行A、B表比较才能输出。"));
    if (xiangtongnum == 0)
        return dlg().critical(this, QStringLiteral("相同数为0"),
                              qs(std::string(twotable::kNothingSameRefusal)));
    // The listing of what changed, when asked for: found now if the comparison was made
    // without it, and refused before anything is written when a sheet cannot hold it.
    const bool withChanges = form_->cbChayiMingxi->isChecked();
    if (withChanges) {
        if (!changesFound) findChanges();
        if (const std::string refusal = twotable::changes_refusal(changes); !refusal.empty())
            return dlg().critical(this, ui::kErrorTitle, qs(refusal));
    }
    const QString folder = dlg().chooseFolder(this, QStringLiteral("选取输出文件夹位置"),
                                              ui::defaultDesktopPath(QStringLiteral("新建文件夹/")));
    if (folder.isEmpty()) return dlg().critical(this, ui::kErrorTitle, QStringLiteral("已取消输出。"));
    // A loaded table's own file is never replaced by one of the four.
    const std::string overwrites = twotable::four_outputs_refusal(us(folder), inputFiles(), withChanges);
    if (!overwrites.empty()) return dlg().critical(this, ui::kErrorTitle, ui::esc(qs(overwrites)));

    // Workbooks of an earlier output in this folder are replaced only when the user says so.
    QStringList existing;
    for (const std::string& name : twotable::existing_outputs(us(folder), withChanges)) existing << qs(name);
    if (!existing.isEmpty() && !dlg().confirm(this, QStringLiteral("确认覆盖"),
                                              QStringLiteral("目录[%1]下已有文件：%2。确定要覆盖吗？")
                                                  .arg(ui::esc(folder), existing.join(QStringLiteral("、")))))
        return;

    QString cut;  // the cells whose texts were cut to fit, one line each
    if (!saveFourTables(folder, cut)) return;
    if (withChanges && !saveChanges(folder, cut)) return;
    const QString what =
        withChanges ? QStringLiteral("四个表和%1").arg(qs(twotable::kChangesName)) : QStringLiteral("四个表");
    dlg().information(this, QStringLiteral("输出四个表"),
                      QStringLiteral("已经输出%1在目录[%2]下。").arg(what, ui::esc(folder)) +
                          (cut.isEmpty() ? QString() : QStringLiteral("<br/>") + cut));
}

// The listing of what changed saved in the folder after the four. False (the failure shown)
// when it could not be saved.
bool Win2biaoFind::saveChanges(const QString& folder, QString& warnings) {
    try {
        const QString name = qs(twotable::kChangesName);
        const std::string target = us(folder + QLatin1Char('/') + name);
        const sheet::RowList table =
            twotable::changes_table(*lstAbiao, *lstBbiao, dicABHeadAtNum, changes,
                                    viewEdits(form_->tableViewA), viewEdits(form_->tableViewB));
        std::string error;
        std::vector<std::string> cut;
        bool saved = false;
        ui::runWork(this, QStringLiteral("正在保存%1").arg(name), [&](sheet::WorkControl& work) {
            saved = sheet::save_xlsx(target, table, twotable::result_save_options(), &error, &work, nullptr, &cut);
        });
        for (const std::string& w : cut) warnings += ui::esc(name + QStringLiteral("：") + qs(w)) + QStringLiteral("<br/>");
        if (!saved) {
            dlg().critical(this, QStringLiteral("输出错误"),
                           ui::esc(qs(sheet::save_failure_message(target, error))));
            return false;
        }
    } catch (const std::exception& e) {
        dlg().critical(this, QStringLiteral("输出错误"), ui::esc(QString::fromUtf8(e.what())));
        return false;
    }
    return true;
}

// The four tables of the last comparison saved in the folder, in their order; a workbook saved
// before a failure stays on disk. False (the failure shown) when one could not be saved.
// warnings gets what the saves had to change (a text cut to fit a cell), a line each.
bool Win2biaoFind::saveFourTables(const QString& folder, QString& warnings) {
    try {
        twotable::Comparison c;
        c.a_rows = lstAbiaoXiangtong;
        c.b_rows = lstBbiaoXiangtong;
        const twotable::FourTables f = twotable::four_tables(*lstAbiao, *lstBbiao, c);
        const std::vector<const sheet::RowList*> tables = twotable::four_outputs(f);
        for (std::size_t i = 0; i < tables.size(); ++i) {
            const QString name = qs(twotable::kFourNames[i]);
            const std::string target = us(folder + QLatin1Char('/') + name);
            const sheet::RowList* table = tables[i];
            std::string error;
            std::vector<std::string> cut;
            bool saved = false;
            ui::runWork(this, QStringLiteral("正在保存%1").arg(name), [&](sheet::WorkControl& work) {
                saved = sheet::save_xlsx(target, *table, twotable::result_save_options(), &error, &work, nullptr,
                                         &cut);
            });
            if (!saved) {
                dlg().critical(this, QStringLiteral("输出错误"),
                               ui::esc(qs(sheet::save_failure_message(target, error))));
                return false;
            }
            for (const std::string& line : cut)
                warnings += ui::esc(name + QStringLiteral("：") + qs(line)) + QStringLiteral("<br/>");
        }
    } catch (const std::exception& e) {
        dlg().critical(this, QStringLiteral("输出错误"), ui::esc(QString::fromUtf8(e.what())));
        return false;
    }
    return true;
}

// ---- lookup parameters ------------------------------------------------------------------------

void Win2biaoFind::btSetAParam1_Click() {
    const Side a = sideA();
    if (!isLoaded(a)) return dlg().critical(this, ui::kErrorTitle, a.notLoaded());
    const QString label = selectedLabel(a.panel);
    if (!label.isEmpty()) form_->tbAParam1->setText(label);
    if (form_->tbAParam1->text().isEmpty()) dlg().critical(this, ui::kErrorTitle, a.pickLabel());
}

void Win2biaoFind::btQuxiaoAParam1_Click() { form_->tbAParam1->clear(); }

void Win2biaoFind::btSetBParam2_Click() {
    const Side b = sideB();
    if (!isLoaded(b)) return dlg().critical(this, ui::kErrorTitle, b.notLoaded());
    form_->spinBoxVlpupRow1->setValue(1);
    form_->spinBoxVlpupRow2->setValue(form_->tbBBnum->text().toInt());
    const QString label = selectedLabel(b.panel);
    if (!label.isEmpty()) form_->tbBParam2->setText(label);
    if (form_->tbBParam2->text().isEmpty()) dlg().critical(this, ui::kErrorTitle, b.pickLabel());
}

void Win2biaoFind::btQuxiaoBParam2_Click() { form_->tbBParam2->clear(); }
void Win2biaoFind::btSetBParam3_Click() { setChosenLabel(sideB(), form_->tbBParam3); }
void Win2biaoFind::btQuxiaoBParam3_Click() { form_->tbBParam3->clear(); }
void Win2biaoFind::btVlkNoFind_Click() { form_->txtVlkNoFind->setText(QStringLiteral("未找到")); }

void Win2biaoFind::insertToken(const Side& s, QTextEdit* box) {
    if (!isLoaded(s)) return dlg().critical(this, ui::kErrorTitle, s.notLoaded());
    const QString label = selectedLabel(s.panel);
    if (label.isEmpty()) return;
    QTextCursor c = box->textCursor();
    c.insertText(QStringLiteral("【") + label + QStringLiteral("】"));
    box->setTextCursor(c);
    box->ensureCursorVisible();
}

void Win2biaoFind::btInsertABiaoqian_Click() { insertToken(sideA(), form_->txtAbiaoTiaojian); }
void Win2biaoFind::btInsertBBiaoqian_Click() { insertToken(sideB(), form_->txtBbiaoTiaojian); }
void Win2biaoFind::btClearABiaoqian_Click() { form_->txtAbiaoTiaojian->clear(); }
void Win2biaoFind::btClearBBiaoqian_Click() { form_->txtBbiaoTiaojian->clear(); }

void Win2biaoFind::btShuoming1_Click() {
    dlg().openWithDesktop(ui::dataFile(QString::fromUtf8(ui::kConditionHelpFile)));
}
void Win2biaoFind::btShuoming2_Click() { btShuoming1_Click(); }

// ---- the lookup -------------------------------------------------------------------------------

twotable::LookupSettings Win2biaoFind::lookupSettings() const {
    twotable::LookupSettings s;
    s.first = form_->spinBoxVlpupRow1->value();
    s.last = form_->spinBoxVlpupRow2->value();
    s.lookup_label = us(form_->tbAParam1->text());
    s.match_label = us(form_->tbBParam2->text());
    s.return_labels = chosenLabels(form_->tbBParam3->text().split(kSepQ));
    s.not_found = us(form_->txtVlkNoFind->text());
    s.use_a = form_->cbAbiaoTiaojian->isChecked();
    s.use_b = form_->cbBbiaoTiaojian->isChecked();
    s.cond_a = us(form_->txtAbiaoTiaojian->toPlainText());
    s.cond_b = us(form_->txtBbiaoTiaojian->toPlainText());
    s.policy = form_->rb2FirstRow->isChecked()  ? twotable::Policy::First
               : form_->rb3LastRow->isChecked() ? twotable::Policy::Last
               : form_->rb4JoinRow->isChecked() ? twotable::Policy::Join
                                                : twotable::Policy::All;
    s.separator = us(form_->txtVlkFenge->text());
    s.count = form_->cbVlkPipeishu->isChecked();
    s.match.trim = form_->cbVlkKongge->isChecked();
    s.match.width = form_->cbVlkQuanjiao->isChecked();
    s.match.caseless = form_->cbVlkDaxiaoxie->isChecked();
    s.match.zeros = form_->cbVlkQiandaoling->isChecked();
    return s;
}

std::vector<std::string> Win2biaoFind::inputFiles() const {
    std::vector<std::string> files;
    for (const std::string* f : {&fileA, &fileB})
        if (!f->empty()) files.push_back(*f);
    return files;
}

// The question before a lookup (plain text): the conditions in use, then the match label.
QString Win2biaoFind::lookupQuestion(const twotable::LookupSettings& s) const {
    QString question;
    if (s.use_a)
        question += QStringLiteral(" A表条件{") + form_->txtAbiaoTiaojian->toPlainText().trimmed() +
                    QStringLiteral("} ");
    if (s.use_b)
        question += QStringLiteral(" B表条件{") + form_->txtBbiaoTiaojian->toPlainText().trimmed() +
                    QStringLiteral("} ");
    question += QStringLiteral("确定要在B表中查找标签【") + form_->tbBParam2->text() +
                QStringLiteral("】值并输出吗？");
    return question;
}

void Win2biaoFind::btOutVlkupTbl_Click() {
    const Side a = sideA(), b = sideB();
    if (!isLoaded(a)) return dlg().critical(this, ui::kErrorTitle, a.notLoaded());
    if (!isLoaded(b)) return dlg().critical(this, ui::kErrorTitle, b.notLoaded());
    if (form_->tbAParam1->text().isEmpty())
        return dlg().critical(this, ui::kErrorTitle, QStringLiteral("请设置A表查找标签1。"));
    if (form_->tbBParam2->text().isEmpty())
        return dlg().critical(this, ui::kErrorTitle, QStringLiteral("请设置B表比对标签2。"));
    if (form_->tbBParam3->text().isEmpty())
        return dlg().critical(this, ui::kErrorTitle, QStringLiteral("请设置B表返回标签3。"));

    twotable::LookupSettings s = lookupSettings();
    const bool inRange = twotable::clamp_range(s.first, s.last, int(lstBbiao->size()) - 1);
    if (s.first != form_->spinBoxVlpupRow1->value()) form_->spinBoxVlpupRow1->setValue(s.first);
    if (s.last != form_->spinBoxVlpupRow2->value()) form_->spinBoxVlpupRow2->setValue(s.last);
    if (!inRange) return dlg().critical(this, ui::kErrorTitle, qs(std::string(twotable::kRangeRefusal)));

    const twotable::PreparedLookup prepared = twotable::prepare_lookup(s, dicABHeadAtNum, dicBBHeadAtNum);
    if (!prepared.refusal.empty()) return dlg().critical(this, ui::kErrorTitle, refusalText(prepared));
    if (!dlg().confirm(this, QStringLiteral("确认查找"), ui::esc(lookupQuestion(s)))) return;

    const twotable::LookupMatches matches =
        twotable::lookup_matches(*lstAbiao, *lstBbiao, dicABHeadAtNum, dicBBHeadAtNum, s, prepared,
                                 viewTexts(form_->tableViewA), viewTexts(form_->tableViewB));
    const std::string refusal = twotable::lookup_refusal(*lstBbiao, dicBBHeadAtNum, s, matches);
    if (!refusal.empty()) return dlg().critical(this, ui::kErrorTitle, ui::esc(qs(refusal)));

    const QString path = ui::saveResultFile(this, QStringLiteral("查找结果表保存"),
                                            ui::proposedSavePath(QStringLiteral("查找结果表")),
                                            QStringLiteral("Excel文件(*.xlsx)"), inputFiles());
    if (path.isEmpty())
        return dlg().critical(this, ui::kErrorTitle, QStringLiteral("已取消保存查找结果表。"));

    std::string error;
    std::vector<std::string> warnings;
    bool ok = false;
    try {
        const std::string target = us(path);
        ui::runWork(this, QStringLiteral("正在保存"), [&](sheet::WorkControl& work) {
            const sheet::RowList rows =
                twotable::lookup_result(*lstAbiao, *lstBbiao, dicBBHeadAtNum, s, matches);
            ok = sheet::save_xlsx(target, rows, twotable::result_save_options(), &error, &work, nullptr, &warnings);
        });
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (ok) {
        QString done = QStringLiteral("已经输出 %1。").arg(ui::esc(path));
        if (const std::string note = twotable::key_match_note(s.match); !note.empty())
            done += QStringLiteral("<br/>") + ui::esc(qs(note));
        for (const std::string& w : warnings) done += QStringLiteral("<br/>") + ui::esc(qs(w));
        dlg().information(this, QStringLiteral("结果输出"), done);
    }
    else
        dlg().critical(this, ui::kErrorTitle,
                       QStringLiteral("输出 %1错误：%2。<br/><br/>").arg(ui::esc(path), ui::esc(qs(error))));
}
