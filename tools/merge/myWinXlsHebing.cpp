#include "tools/merge/myWinXlsHebing.h"

#include "tools/merge/form.h"

#include <QCollator>

#include <algorithm>
#include <stdexcept>

#include "ui/drops.h"
#include "ui/dialogs.h"
#include "ui/password.h"
#include "ui/paths.h"
#include "ui/rich_text.h"
#include "ui/styles.h"
#include "ui/table.h"
#include "ui/tool_window.h"
#include "ui/utf8.h"
#include "ui/work.h"
#include "sheet/folder.h"
#include "sheet/label_guess.h"
#include "sheet/labelled.h"
#include "sheet/reasons.h"
#include "sheet/text.h"
#include "sheet/writer.h"
#include "tools/merge/merge.h"

namespace {

const QString kRed = QStringLiteral("rgb(255, 0, 0)");

QString num(int n) { return QString::number(n); }

// A file name or path as shown and as the file table knows it: readable even when the file
// system's bytes are not UTF-8, and two names that differ only in such bytes stay two.
QString shown(const std::string& bytes) { return ui::qs(sheet::readable_name(bytes)); }
QString shown(const QString& path) { return shown(ui::us(path)); }


// The file name without folder and without its extension (the text from its last dot on).
QString baseNameOf(const QString& path) {
    // Without a slash lastIndexOf gives -1, and mid(0) keeps the whole text. "dir/a.b.xlsx" gives
    // "a.b"; a name that starts with its only dot becomes empty.
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) name.truncate(dot);
    return name;
}

QString stripCommas(const QString& s) {
    const std::u16string_view units(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size()));
    const std::u16string_view kept = sheet::strip_commas(units);
    return s.mid(int(kept.data() - units.data()), int(kept.size()));
}

// Escapes a text for the log pane.
std::string escUtf8(std::string_view text) {
    return ui::us(ui::esc(QString::fromUtf8(text.data(), int(text.size()))));
}

// A row number of the selected template, as a whole number.
int rowNumber(const QLabel* label, const char* what) {
    bool ok = false;
    const int n = label->text().trimmed().toInt(&ok);
    if (!ok)
        throw std::runtime_error(std::string("模板的") + what + "“" + ui::us(label->text()) + "”不是整数。");
    return n;
}

}  // namespace

WinXlsHebing::WinXlsHebing(QWidget* parent)
    : ui::ToolWindow(parent), form_(std::make_unique<merge_form::Ui_Frame>()) {
    form_->setupUi(this);
    ui::initToolWindow(this, true);
    // The help strip may be as low as 30 pixels, but its two lines need their full height:
    // without this the grid squeezes it first and cuts both lines in half.
    form_->gridLayout->setRowMinimumHeight(0, form_->widget->sizeHint().height());
    logPane.setPane(form_->txtJsJilu);
    ui::preparePasswordsField(form_->txtMima, this);
    ui::showBoundedTexts(form_->tableWidget);  // a label list of a megabyte is measured by its start

    connectHandler(form_->btBrowsHBmb, &WinXlsHebing::btBrowsHBmb_Click);
    connectHandler(form_->btBrowsHBDir, &WinXlsHebing::btBrowsHBDir_Click);
    // A folder dropped on the window is scanned as if chosen in the folder dialog; a workbook
    // dropped on the template part is the sample a template is captured from.
    ui::acceptDrops(this, this, {{}, [this] { btBrowsHBDir_Click(); }});
    ui::acceptDrops(this, form_->groupBox_23,
                    {[this] { btBrowsHBmb_Click(); }, [this] { btBrowsHBDir_Click(); }});
    connectHandler(form_->btAddHBmb, &WinXlsHebing::btAddHBmb_Click);
    connectHandler(form_->btFreshHBMB, &WinXlsHebing::btFreshHBMB_Click);
    connectHandler(form_->btDelSelHBMB, &WinXlsHebing::btDelSelHBMB_Click);
    connectHandler(form_->btStartHeBing, &WinXlsHebing::btStartHeBing_Click);
    connectHandler(form_->btNameShengxu, &WinXlsHebing::btNameShengxu_Click);
    connectHandler(form_->btNameJiangxu, &WinXlsHebing::btNameJiangxu_Click);
    connectHandler(form_->btClearHBfiles, &WinXlsHebing::btClearHBfiles_Click);
    connectHandler(form_->btMoveUp, &WinXlsHebing::btMoveUp_Click);
    connectHandler(form_->btMoveDown, &WinXlsHebing::btMoveDown_Click);

    ui_loaded();
}

WinXlsHebing::~WinXlsHebing() { ui::forgetPasswords(form_->txtMima); }

QString WinXlsHebing::workToLose() const {
    if (form_->tableWidget->rowCount() > 0) return QStringLiteral("合并模板和已扫描的文件");
    return HBMBModel ? QStringLiteral("合并模板") : QString();
}

void WinXlsHebing::ui_loaded() {
    form_->tableWidget->setRowCount(0);
    form_->tableWidget->setColumnCount(3);
    form_->tableWidget->setHorizontalHeaderLabels(
        {QStringLiteral("文件名"), QStringLiteral("不在模板中的标签"), QStringLiteral("能否合并")});
    form_->txtXlsMBLbs->setPlainText(QString());
    form_->tbHBmbId->setText(QString());
    form_->tbHBmbName->setText(QString());
    showTemplateLabels(QString());
    form_->tbHBDirName->setText(QString());
    form_->tbHBmbNum1->setText(QStringLiteral("0"));
    form_->tbHBmbNum2->setText(QStringLiteral("0"));
    form_->tbHBDirFilNums->setText(QStringLiteral("0"));
    FreshHeBingMB();
}

bool WinXlsHebing::templateSelected() const {
    return !form_->tbHBmbId->text().isEmpty() && form_->tbHBmbNum1->text() != QLatin1String("0") &&
           form_->tbHBmbNum2->text() != QLatin1String("0");
}

// ---- templates ------------------------------------------------------------------------------

void WinXlsHebing::btBrowsHBmb_Click() {
    const bool guess = form_->cbHBZidong->isChecked();
    const auto question = [this] {
        return QStringLiteral(
                   "将根据您填写的第%1行为标签名、第%2行开始为数据 对模板文件进行解析。 确定继续吗？")
            .arg(num(form_->spinBoxHB1->value()), num(form_->spinBoxHB2->value()));
    };
    const auto startLog = [this] {
        logPane.clear();
        logPane.append(
            QStringLiteral("将根据您填写的第%1行为标签名、第%2行开始为数据 对模板文件进行解析……<br/><br/>")
                .arg(num(form_->spinBoxHB1->value()), num(form_->spinBoxHB2->value())));
        logPane.refresh();
    };
    const auto cancelled = [this] {
        logPane.append(QStringLiteral("已取消操作。<br/><br/>"));
        logPane.show();
    };
    QString path;
    if (!guess) {
        startLog();
        if (!ui::dialogs().confirm(this, QStringLiteral("确认标签行、数据行"), question()))
            return cancelled();
        path = chosenFile(QStringLiteral("打开表格文件"), ui::defaultDesktopPath(),
                          QStringLiteral("表格文件(*.xls *.xlsx *.et)"));
        if (path.isEmpty()) {
            logPane.append(QStringLiteral("已取消浏览模板文件。<br/><br/>"));
            logPane.show();
            return;
        }
    } else {
        // With the guess the sample comes first: its guessed rows go into the boxes, and the
        // question confirms them.
        path = chosenFile(QStringLiteral("打开表格文件"), ui::defaultDesktopPath(),
                          QStringLiteral("表格文件(*.xls *.xlsx *.et)"));
        if (path.isEmpty()) {
            logPane.clear();
            logPane.append(QStringLiteral("已取消浏览模板文件。<br/><br/>"));
            logPane.show();
            return;
        }
        sheet::LabelRowGuess g;
        std::string guessError;
        const std::string sample = ui::us(path);
        ui::runWork(this, QStringLiteral("正在识别模板的标签行"),
                    [&](sheet::WorkControl&) { g = sheet::guess_label_row(sample, &guessError); });
        if (g.found()) {
            form_->spinBoxHB1->setValue(g.label_row);
            form_->spinBoxHB2->setValue(g.data_row);
        }
        startLog();
        const QString found = ui::qs(sheet::guess_note(g, "自动识别", "重新浏览"));
        logPane.append(found);
        // A workbook that cannot be read is not asked about: the reading below says why.
        if (guessError.empty() &&
            !ui::dialogs().confirm(this, QStringLiteral("确认标签行、数据行"), found + question()))
            return cancelled();
    }
    // The label row is read on a second thread while the window stays responsive.
    std::string error;
    std::vector<std::string> labels;
    const std::string file = ui::us(path);
    const int labelRow = form_->spinBoxHB1->value();
    const sheet::Passwords passwords = ui::fieldPasswords(form_->txtMima);
    ui::runWork(this, QStringLiteral("正在读取模板"), [&](sheet::WorkControl&) {
        labels = merge::sample_labels(file, labelRow, &error, &passwords);
    });
    form_->txtHBmbName->setText(baseNameOf(path));
    showCapturedLabels(labels);
    if (labels.empty() && !error.empty())
        logPane.append(QStringLiteral("未能读取模板标签：%1<br/>文件：%2<br/>")
                           .arg(ui::esc(ui::qs(error)), ui::esc(shown(path))));
    logPane.append(QStringLiteral(
        "解析完毕。<br/>请认真检查标签是否合适，新增前可修改标签和模板名称，也可以重新填写行号、重新浏览。<br/><br/>"));
    logPane.show();
}

// A label can be a whole cell's text: the field shows the start of a long one, as a table cell
// does (Qt lays a field's text out whole: a second for every megabyte, and more for a list it
// has to break into many lines), and adding the template unedited takes the labels whole.
void WinXlsHebing::showCapturedLabels(const std::vector<std::string>& labels) {
    capturedLabels_ = stripCommas(ui::qs(merge::join_labels(labels)));
    QStringList shown;
    bool cut = false;
    for (const std::string& l : labels) {
        const QString whole = ui::qs(l);
        shown << ui::shownPart(whole);
        cut = cut || shown.back() != whole;
    }
    capturedShown_ = cut ? stripCommas(shown.join(QLatin1Char(','))) : capturedLabels_;
    // Thousands of labels likewise: the field shows the start of the list.
    constexpr int kFieldChars = 10 * ui::kShownChars;
    if (capturedShown_.size() > kFieldChars) capturedShown_ = ui::shownPart(capturedShown_, kFieldChars);
    form_->txtXlsMBLbs->setPlainText(capturedShown_);
}

// The template table: one row (id 1, the row numbers, the name and the labels) behind a column
// of select buttons.
void WinXlsHebing::showTemplate(const QString& name, const QString& labels) {
    auto* model = new QStandardItemModel(1, 5, this);
    model->setHorizontalHeaderLabels({QStringLiteral("id"), QStringLiteral("标签行"),
                                      QStringLiteral("数据行"), QStringLiteral("采集表名称"),
                                      QStringLiteral("标签")});
    const QStringList fields = {QStringLiteral("1"), num(form_->spinBoxHB1->value()),
                                num(form_->spinBoxHB2->value()), name, labels};
    for (int c = 0; c < fields.size(); ++c) model->setItem(0, c, new QStandardItem(fields[c]));
    HBMBModel = model;
    form_->tableViewHBmb->setModel(model);

    model->insertColumn(0);
    model->setHorizontalHeaderItem(0, new QStandardItem(QStringLiteral("选择")));
    for (int r = 0; r < model->rowCount(); ++r) {
        auto* bt = new QPushButton(QStringLiteral(" 选择 "));
        bt->setStyleSheet(ui::pushButtonStyle(kRed, false));
        const QPersistentModelIndex at(model->index(r, 0));
        form_->tableViewHBmb->setIndexWidget(at, bt);
        connect(bt, &QPushButton::clicked, this, [this, at] {
            runGuarded([this, at] {
                // Pressing the button makes its cell the current one: that row is read.
                if (at.isValid()) form_->tableViewHBmb->setCurrentIndex(at);
                selHBBt_click();
            });
        });
    }
    ui::applyViewSettings(form_->tableViewHBmb);
    showLabelsCell(model);
}

// The labels of a template can be many and long: they show in a cell of a few lines that
// scrolls, and every row keeps that height, so that the select button, the id and the name stay
// in view whatever the labels. Editing the cell edits the template's labels; a list too long to
// show whole shows its start and is not edited there.
void WinXlsHebing::showLabelsCell(QStandardItemModel* model) {
    constexpr int kLabelsColumn = 5, kLines = 2;
    QTableView* view = form_->tableViewHBmb;
    QHeaderView* rows = view->verticalHeader();
    const int height = kLines * view->fontMetrics().lineSpacing() + 2 * view->frameWidth() + 6;
    rows->setMinimumSectionSize(std::min(rows->minimumSectionSize(), height));
    rows->setDefaultSectionSize(height);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    for (int r = 0; r < model->rowCount(); ++r) {
        QStandardItem* item = model->item(r, kLabelsColumn);
        if (!item) continue;
        const QString whole = item->text();
        const QString shown = ui::shownPart(whole, 10 * ui::kShownChars, 10 * ui::kShownLines);
        auto* cell = new QPlainTextEdit;
        cell->setObjectName(QStringLiteral("labelsCell"));
        cell->setFrameShape(QFrame::NoFrame);
        cell->setTabChangesFocus(true);
        cell->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        cell->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        cell->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        cell->setPlainText(shown);
        cell->setReadOnly(shown != whole);
        cell->setToolTip(QStringLiteral("模板标签，以英文逗号隔开"));
        view->setIndexWidget(model->index(r, kLabelsColumn), cell);
        view->setRowHeight(r, height);
        const QPersistentModelIndex at(model->index(r, kLabelsColumn));
        connect(cell, &QPlainTextEdit::textChanged, this, [model, at, cell] {
            if (cell->isReadOnly() || !at.isValid()) return;
            if (QStandardItem* it = model->itemFromIndex(at); it && it->text() != cell->toPlainText())
                it->setText(cell->toPlainText());
        });
        connect(model, &QStandardItemModel::itemChanged, cell, [at, cell](QStandardItem* it) {
            if (!at.isValid() || it->index() != at || cell->toPlainText() == it->text()) return;
            const QString now = ui::shownPart(it->text(), 10 * ui::kShownChars, 10 * ui::kShownLines);
            cell->setReadOnly(now != it->text());
            cell->setPlainText(now);
        });
    }
    // The labels column takes the room the others leave (no wider: the cell scrolls instead of
    // the table); the view, sized to its contents, grows to the new row height now.
    QHeaderView* columns = view->horizontalHeader();
    columns->resizeSection(kLabelsColumn, columns->sectionSizeHint(kLabelsColumn));
    columns->setStretchLastSection(true);
    view->updateGeometry();
}

void WinXlsHebing::btAddHBmb_Click() {
    // The template in use stays until the new one has passed its checks and is confirmed.
    const QString typed = form_->txtXlsMBLbs->toPlainText();
    const QString labels =
        ui::qs(merge::template_text(ui::us(typed == capturedShown_ ? capturedLabels_ : typed)));
    if (labels.isEmpty()) {
        ui::dialogs().critical(this, QStringLiteral("模板标签不能为空"),
                               ui::qs(std::string(merge::kEmptyTemplateRefusal)));
        return;
    }
    const QString name = form_->txtHBmbName->text().trimmed();
    if (name.isEmpty()) {
        ui::dialogs().critical(this, QStringLiteral("模板名称不能为空"),
                               QStringLiteral("模板名称不能为空。"));
        return;
    }
    // The aliases are added with the template; each must name one of its labels.
    const QString aliases = form_->txtHBmbBieming->toPlainText().trimmed();
    {
        std::vector<merge::LabelMatch::Alias> parsed;
        std::string error;
        if (!merge::parse_aliases(ui::us(aliases), merge::split_labels(ui::us(labels)), parsed, &error)) {
            ui::dialogs().critical(this, ui::kErrorTitle, ui::esc(ui::qs(error)));
            return;
        }
    }
    if (!ui::dialogs().confirm(this, QStringLiteral("确认新增合并模板"),
                               QStringLiteral("确定新增xls合并采集表模板吗？")))
        return;
    FreshHeBingMB();
    try {
        logPane.log(QStringLiteral("<br/>新增合并模板[%1]……<br/><br/>").arg(ui::esc(name)));
        showTemplate(name, labels);
        addedAliases_ = aliases;
        if (!aliases.isEmpty())
            logPane.append(QStringLiteral("标签别名：<br/>%1<br/>")
                               .arg(ui::esc(aliases).replace(QLatin1Char('\n'), QStringLiteral("<br/>"))));
        logPane.append(QStringLiteral("<br/>已新增合并模板[%1]<br/><br/>").arg(ui::esc(name)));
        logPane.show();
        ui::dialogs().information(this, QStringLiteral("已新增合并模板"),
                                  QStringLiteral("已新增合并模板[%1]").arg(ui::esc(name)));
    } catch (const std::exception& e) {
        ui::dialogs().critical(this, QStringLiteral("新增合并模板错误"),
                               ui::esc(QString::fromUtf8(e.what())));
    }
}

void WinXlsHebing::btFreshHBMB_Click() { FreshHeBingMB(); }

void WinXlsHebing::FreshHeBingMB() {
    if (HBMBModel) {
        for (int r = 0; r < HBMBModel->rowCount(); ++r)
            for (int c = 0; c < HBMBModel->columnCount(); ++c)  // the select buttons and label cells go
                form_->tableViewHBmb->setIndexWidget(HBMBModel->index(r, c), nullptr);
        form_->tableViewHBmb->setModel(nullptr);
        HBMBModel->deleteLater();
        HBMBModel = nullptr;
    } else {
        form_->tableViewHBmb->setModel(nullptr);
    }
    form_->tbHBmbId->setText(QString());
    form_->tbHBmbName->setText(QString());
    form_->tbHBmbNum1->setText(QStringLiteral("0"));
    form_->tbHBmbNum2->setText(QStringLiteral("0"));
    showTemplateLabels(QString());
    // The file list's verdicts were against the template that goes: they go with it.
    emptyFileTable();
    addedAliases_.clear();
    selectedAliases_.clear();
}

void WinXlsHebing::showTemplateLabels(const QString& labels) {
    templateLabels_ = labels;
    // A label can be a whole cell's text: the value label shows the start of a long list, as
    // a table cell does (Qt lays a label's text out whole every time the window's layout runs).
    form_->tbXlsMBLbs->setText(ui::shownPart(labels));
}

std::vector<std::string> WinXlsHebing::templateLabels() const {
    return merge::split_labels(ui::us(templateLabels_));
}

void WinXlsHebing::selHBBt_click() {
    if (!HBMBModel || HBMBModel->rowCount() == 0) return;
    const QModelIndex current = form_->tableViewHBmb->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    form_->tbHBDirFilNums->setText(QStringLiteral("0"));
    QString f[5];
    for (int c = 1; c <= 5; ++c) {
        const QStandardItem* item = HBMBModel->item(row, c);
        f[c - 1] = item ? item->text() : QString();
    }
    form_->tbHBmbId->setText(f[0]);
    form_->tbHBmbNum1->setText(f[1]);
    form_->tbHBmbNum2->setText(f[2]);
    form_->tbHBmbName->setText(f[3]);
    showTemplateLabels(f[4]);
    emptyFileTable();
    logPane.clear();
    logPane.append(QStringLiteral("<br/>已选合并模板：<br/>模板id：%1<br/>模板名称：%2<br/>")
                       .arg(ui::esc(f[0]), ui::esc(f[3])));
    logPane.append(QStringLiteral("模板结构：第%1行为标签名，第%2行开始为数据。<br/>")
                       .arg(ui::esc(f[1]), ui::esc(f[2])));
    logPane.append(QStringLiteral("模板标签：<br/>%1<br/>").arg(ui::esc(f[4])));
    selectedAliases_ = addedAliases_;
    if (!selectedAliases_.isEmpty())
        logPane.append(
            QStringLiteral("标签别名：<br/>%1<br/>")
                .arg(ui::esc(selectedAliases_).replace(QLatin1Char('\n'), QStringLiteral("<br/>"))));
    logPane.show();
}

void WinXlsHebing::btDelSelHBMB_Click() {
    if (!HBMBModel && form_->tbHBmbId->text().isEmpty()) {
        ui::dialogs().critical(this, ui::kErrorTitle, QStringLiteral("没有可删除的合并模板。"));
        return;
    }
    if (!ui::dialogs().confirm(this, QStringLiteral("确认删除"), QStringLiteral("确定删除所选合并模板吗？")))
        return;
    const QString name =
        HBMBModel && HBMBModel->item(0, 4) ? HBMBModel->item(0, 4)->text() : form_->tbHBmbName->text();
    FreshHeBingMB();
    logPane.append(QStringLiteral("<br/>已删除合并模板[%1]<br/><br/>").arg(ui::esc(name)));
    logPane.show();
}

// ---- folder scan and file order ----------------------------------------------------------------

void WinXlsHebing::emptyFileTable() {
    form_->tableWidget->clearContents();
    form_->tableWidget->setRowCount(0);
    form_->tbHBDirName->setText(QString());
    form_->tbHBDirFilNums->setText(QStringLiteral("0"));
    dicCanHBxls.clear();  // no row of the table refers to them any more
    sources_.clear();
    scannedFiles.clear();
    scanLeftOut_.clear();
}

void WinXlsHebing::addFileRow(const QString& name, const QString& missing, const QString& can,
                              const QString& path, const QString& aliases) {
    const int r = form_->tableWidget->rowCount();
    form_->tableWidget->insertRow(r);
    // The fourth column, the aliases used, is there only for a scan that allows them.
    const QString texts[4] = {name, missing, can, aliases};
    const int columns = std::min(form_->tableWidget->columnCount(), 4);
    for (int c = 0; c < columns; ++c) {
        auto* item = new QTableWidgetItem(texts[c]);
        item->setFlags(Qt::ItemIsEnabled);
        if (c == 0) {
            item->setData(Qt::UserRole, path);
            item->setToolTip(path);
        }
        form_->tableWidget->setItem(r, c, item);
    }
}

void WinXlsHebing::tbadditem(const QString& name, const QString& missing, const QString& can,
                             const QString& path) {
    addFileRow(name, missing, can, path);
    form_->tableWidget->resizeColumnsToContents();
}

QList<QStringList> WinXlsHebing::read_table_data(QTableWidget* table) {
    QList<QStringList> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            // A cell without an item gives an empty text, so a row has as many entries as the
            // table has columns and can be read by position.
            row << (item ? item->text() : QString());
        }
        rows << row;
    }
    return rows;
}

QString WinXlsHebing::rowPath(int row) const {
    const QTableWidgetItem* item = form_->tableWidget->item(row, 0);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Steps of the folder scan and the merge that read or fill the window.
struct WinXlsHebing::Steps {
    static merge::ScanOptions scanOptions(const WinXlsHebing& w);
    // The aliases of the selected template, checked against its labels; false with the refusal.
    static bool aliases(const WinXlsHebing& w, std::vector<merge::LabelMatch::Alias>& out,
                        std::string* error) {
        return merge::parse_aliases(ui::us(w.selectedAliases_), w.templateLabels(), out, error);
    }
    static void listScanned(WinXlsHebing& w, merge::ScanResult& res);
    static std::vector<merge::MergeInput> mergeInputs(const WinXlsHebing& w);
    static void mergeInto(WinXlsHebing& w, const QString& path, const std::vector<std::string>& templ,
                          const std::vector<merge::MergeInput>& inputs, bool onlySerialRows,
                          bool sourceColumn);
};

// The scan's settings: the selected template's row numbers (a row number that is not a whole
// number throws), how numbers are read.
merge::ScanOptions WinXlsHebing::Steps::scanOptions(const WinXlsHebing& w) {
    merge::ScanOptions opt;
    opt.labelRow = rowNumber(w.form_->tbHBmbNum1, "标签行");
    opt.dataRow = rowNumber(w.form_->tbHBmbNum2, "数据行");
    opt.changshi = w.form_->cbChangshi2->isChecked();
    opt.weishu = w.form_->spinBox82->value();
    opt.passwords = ui::fieldPasswords(w.form_->txtMima);
    opt.labels.fold = w.form_->cbBiaoqianGuiyi->isChecked();
    std::string error;
    if (!aliases(w, opt.labels.aliases, &error)) throw std::runtime_error(error);
    return opt;
}

// The scan's log lines, and a file-table row for each workbook it listed; the tables of the
// mergeable ones are kept for the merge.
void WinXlsHebing::Steps::listScanned(WinXlsHebing& w, merge::ScanResult& res) {
    w.form_->tableWidget->setUpdatesEnabled(false);
    for (const std::string& line : merge::scan_log_lines(res, escUtf8))
        w.logPane.append(ui::qs(line) + QStringLiteral("<br/><br/>"));
    for (merge::ScannedWorkbook& wb : res.listed) {
        const QString name = shown(wb.name), path = shown(wb.path);
        const QString aliases = ui::qs(merge::aliases_used_text(wb));
        if (!wb.outside.empty()) {
            w.addFileRow(name, ui::qs(merge::unplaced_text(wb)), QStringLiteral("不能"), path, aliases);
        } else {
            w.addFileRow(name, QString(), QStringLiteral("能"), path, aliases);
            w.dicCanHBxls.insert(path, std::move(wb.table));
            w.sources_.insert(path, std::move(wb.source));
        }
    }
    w.form_->tableWidget->setUpdatesEnabled(true);
    w.form_->tableWidget->resizeColumnsToContents();
}

void WinXlsHebing::btBrowsHBDir_Click() {
    if (!templateSelected()) {
        ui::dialogs().critical(this, ui::kErrorTitle, QStringLiteral("请选择合并模板。"));
        return;
    }
    {
        // Aliases that no longer name a label of the template (its labels edited in the table).
        std::vector<merge::LabelMatch::Alias> aliases;
        std::string error;
        if (!Steps::aliases(*this, aliases, &error)) {
            ui::dialogs().critical(this, ui::kErrorTitle, ui::esc(ui::qs(error)));
            return;
        }
    }
    logPane.clear();
    emptyFileTable();
    const std::vector<std::string> templ = templateLabels();
    try {
        logPane.log(QStringLiteral("<br/>浏览目录……<br/><br/>"));
        const QString folder = chosenFolder(nullptr, QStringLiteral("选取欲合并文件所在的文件夹"), QString());
        if (folder.isEmpty()) {
            logPane.log(QStringLiteral("已取消浏览目录。<br/><br/>"));
            return;
        }
        form_->tbHBDirName->setText(folder);
        dicCanHBxls.clear();
        sources_.clear();
        const merge::ScanOptions opt = Steps::scanOptions(*this);
        // A scan that allows labels to drift says in a fourth column which aliases each
        // workbook needed.
        const QStringList headers = {QStringLiteral("文件名"), QStringLiteral("不在模板中的标签"),
                                     QStringLiteral("能否合并"), QStringLiteral("所用别名")};
        form_->tableWidget->setColumnCount(opt.labels.any() ? 4 : 3);
        form_->tableWidget->setHorizontalHeaderLabels(headers.mid(0, opt.labels.any() ? 4 : 3));

        // The workbooks are read and checked on a second thread; the window shows how many.
        merge::ScanResult res;
        const std::string root = ui::us(folder);
        ui::runWork(this, QStringLiteral("正在检查工作簿"), [&](sheet::WorkControl& work) {
            res = merge::scan_folder(root, templ, opt, &work, listing);
        });

        scannedFiles = merge::scanned_files(res);
        Steps::listScanned(*this, res);
        scanLeftOut_ = ui::qs(merge::left_out_note(res));

        const QString folderText = ui::esc(shown(folder));
        logPane.append(ui::qs(merge::scan_counts_line(ui::us(shown(folder)), res, escUtf8)) +
                       QStringLiteral("<br/>"));
        logPane.append(
            ui::qs(merge::scan_merge_line(res)).replace(QLatin1Char('\n'), QStringLiteral("<br/>")) +
            QStringLiteral("<br/><br/>"));
        form_->tbHBDirFilNums->setText(num(form_->tableWidget->rowCount()));
        logPane.show();
        ui::dialogs().about(this, QStringLiteral("浏览目录"),
                            QStringLiteral("已选目录：[%1]下不能合并的[%2]个,可以合并的[%3]个。<br/><br/>")
                                .arg(folderText, num(res.notMergeable), num(res.mergeable)));
    } catch (const std::exception& e) {
        form_->tableWidget->setUpdatesEnabled(true);
        ui::dialogs().critical(this, ui::kErrorTitle, ui::esc(QString::fromUtf8(e.what())));
    }
}

void WinXlsHebing::btClearHBfiles_Click() {
    if (!ui::dialogs().confirm(this, QStringLiteral("确认清空"), QStringLiteral("确定清空所有文件吗？")))
        return;
    emptyFileTable();
}

void WinXlsHebing::swapRows(int a, int b) {
    for (int c = 0; c < form_->tableWidget->columnCount(); ++c) {
        QTableWidgetItem* x = form_->tableWidget->takeItem(a, c);
        QTableWidgetItem* y = form_->tableWidget->takeItem(b, c);
        form_->tableWidget->setItem(a, c, y);
        form_->tableWidget->setItem(b, c, x);
    }
}

void WinXlsHebing::btMoveUp_Click() {
    const int r = form_->tableWidget->currentRow(), c = form_->tableWidget->currentColumn();
    if (r <= 0 || r >= form_->tableWidget->rowCount()) return;
    swapRows(r - 1, r);
    form_->tableWidget->setCurrentCell(r - 1, c);
}

void WinXlsHebing::btMoveDown_Click() {
    const int r = form_->tableWidget->currentRow(), c = form_->tableWidget->currentColumn();
    if (r < 0 || r + 1 >= form_->tableWidget->rowCount()) return;
    swapRows(r, r + 1);
    form_->tableWidget->setCurrentCell(r + 1, c);
}

void WinXlsHebing::sortByName(bool ascending) {
    const int n = form_->tableWidget->rowCount(), cols = form_->tableWidget->columnCount();
    if (n < 2) return;
    QTableWidgetItem* current = form_->tableWidget->currentItem();
    const int currentCol = form_->tableWidget->currentColumn();
    std::vector<std::vector<QTableWidgetItem*>> rows(
        static_cast<std::size_t>(n), std::vector<QTableWidgetItem*>(static_cast<std::size_t>(cols)));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < cols; ++c)
            rows[std::size_t(r)][std::size_t(c)] = form_->tableWidget->takeItem(r, c);
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    auto key = [](const std::vector<QTableWidgetItem*>& row) { return row[0] ? row[0]->text() : QString(); };
    auto path = [](const std::vector<QTableWidgetItem*>& row) {
        return row[0] ? row[0]->data(Qt::UserRole).toString() : QString();
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        int cmp = collator.compare(key(a), key(b));
        if (cmp == 0) cmp = collator.compare(path(a), path(b));  // same name: by folder
        return ascending ? cmp < 0 : cmp > 0;
    });
    int currentRow = -1;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < cols; ++c) {
            QTableWidgetItem* item = rows[std::size_t(r)][std::size_t(c)];
            if (item && item == current) currentRow = r;
            form_->tableWidget->setItem(r, c, item);
        }
    if (currentRow >= 0) form_->tableWidget->setCurrentCell(currentRow, currentCol);
}

void WinXlsHebing::btNameShengxu_Click() { sortByName(true); }
void WinXlsHebing::btNameJiangxu_Click() { sortByName(false); }

// ---- merge and save --------------------------------------------------------------------------

std::vector<merge::MergeInput> WinXlsHebing::Steps::mergeInputs(const WinXlsHebing& w) {
    const QList<QStringList> rows = read_table_data(w.form_->tableWidget);
    std::vector<merge::MergeInput> inputs;
    for (int r = 0; r < rows.size(); ++r)
        if (rows[r].value(2) == QStringLiteral("能")) {
            const QString path = w.rowPath(r);
            const auto source = w.sources_.constFind(path);
            inputs.push_back({ui::us(rows[r].value(0)), w.dicCanHBxls.value(path),
                              source != w.sources_.constEnd() ? *source : ui::us(rows[r].value(0))});
        }
    return inputs;
}

// Stacks the inputs' rows into a new workbook at path, logging each workbook; throws what
// fails (the saving included), and sheet::WorkStopped when the user closed the window.
void WinXlsHebing::Steps::mergeInto(WinXlsHebing& w, const QString& path,
                                    const std::vector<std::string>& templ,
                                    const std::vector<merge::MergeInput>& inputs, bool onlySerialRows,
                                    bool sourceColumn) {
    // The workbook is written on a second thread while the rows are put together and
    // logged; it replaces the chosen file only once it is complete.
    // Closing the window meanwhile stops the merge after the current workbook; the writing
    // then stops too and the chosen file stays as it was.
    sheet::XlsxRowStream out(ui::us(path), merge::merge_estimate(inputs), &w.workControl(),
                             merge::save_options());
    ui::ProgressTitle progress(&w, QStringLiteral("正在合并"));
    merge::stack_workbooks(
        out, templ, inputs, onlySerialRows,
        [&](std::size_t k, std::size_t n, const std::string& name) {
            progress.show(k, n);
            w.logPane.log(QStringLiteral("正在合并：%1<br/>").arg(ui::esc(ui::qs(name))));
            w.workControl().throw_if_stopped();
        },
        [&](const std::string& name) {
            w.logPane.append(
                QStringLiteral("文件[%1]中没有 序号 标签，未合并其中的行。<br/>").arg(ui::esc(ui::qs(name))));
        },
        sourceColumn);
    progress.restore();
    // The last rows are written and the workbook packed on the writing thread.
    std::string error;
    std::vector<std::string> warnings;
    bool saved = false;
    ui::runWork(&w, QStringLiteral("正在保存"),
                [&](sheet::WorkControl&) { saved = out.finish(&error, nullptr, &warnings); });
    if (!saved) throw std::runtime_error(sheet::save_failure_message(ui::us(shown(path)), error));
    for (const std::string& line : warnings) w.logPane.append(ui::esc(ui::qs(line)) + QStringLiteral("<br/>"));
}

void WinXlsHebing::btStartHeBing_Click() {
    if (!templateSelected()) {
        ui::dialogs().critical(this, ui::kErrorTitle, QStringLiteral("请选择合并模板。"));
        return;
    }
    const std::vector<std::string> templ = templateLabels();
    const bool onlySerialRows = form_->cbNoDataRow->isChecked();
    if (onlySerialRows && std::find(templ.begin(), templ.end(), merge::kSerialLabel) == templ.end()) {
        ui::dialogs().critical(this, ui::kErrorTitle, ui::qs(std::string(merge::kNoSerialLabelRefusal)));
        return;
    }
    // The mergeable workbooks in the order of the file table.
    const std::vector<merge::MergeInput> inputs = Steps::mergeInputs(*this);
    if (form_->tbHBDirFilNums->text() == QLatin1String("0")) {
        ui::dialogs().critical(this, ui::kErrorTitle, QStringLiteral("没有文件。请浏览目录！"));
        return;
    }
    // A merge of nothing would replace the chosen file with a heading alone.
    if (inputs.empty()) {
        ui::dialogs().critical(this, ui::kErrorTitle, ui::qs(std::string(merge::kNothingMergeableRefusal)));
        return;
    }
    if (!ui::dialogs().confirm(this, QStringLiteral("确认合并"),
                               QStringLiteral("将合并可以合并的文件。 确定要合并xls、xlsx或et文件数据吗？")))
        return;
    try {
        const QString path = ui::saveResultFile(this, QStringLiteral("合并保存名称"),
                                                ui::proposedSavePath(QStringLiteral("合并")),
                                                QStringLiteral("Excel文件(*.xlsx)"), scannedFiles);
        if (path.isEmpty()) return;
        logPane.log(QStringLiteral("<br/>合并保存……<br/><br/>"));
        Steps::mergeInto(*this, path, templ, inputs, onlySerialRows, form_->cbLaiyuan->isChecked());
        logPane.append(QStringLiteral("<br/>已合并保存为：%1<br/><br/><br/>").arg(ui::esc(shown(path))));
        logPane.show();
        ui::dialogs().information(
            this, QStringLiteral("合并保存"),
            QStringLiteral("已合并保存为：%1").arg(ui::esc(shown(path))) + scanLeftOut_);
    } catch (const std::exception& e) {
        logPane.show();
        ui::dialogs().critical(this, ui::kErrorTitle,
                               QStringLiteral("合并保存错误：") + ui::esc(QString::fromUtf8(e.what())));
    }
}
