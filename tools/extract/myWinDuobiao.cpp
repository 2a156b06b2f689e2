/*
 * Drives the window that pulls cells out of a folder of workbooks: a scan fills the file list, an
 * extraction or a gathering reads those files into the grid, and an export saves what the grid
 * shows. The scan has to come first, since both readings refuse an empty list. Long steps run
 * through ui::runWork on local copies, and the widgets are filled when it returns. The readings
 * leave leftOutNote_ behind, which the export adds to its closing message.
 */
#include "tools/extract/myWinDuobiao.h"

#include <QStyle>

#include "tools/extract/form.h"

#include <exception>
#include <memory>
#include <string>

#include "ui/drops.h"
#include "ui/dialogs.h"
#include "ui/log_pane.h"
#include "ui/password.h"
#include "ui/paths.h"
#include "ui/rich_text.h"
#include "ui/table.h"
#include "ui/tool_window.h"
#include "ui/utf8.h"
#include "ui/work.h"
#include "sheet/folder.h"
#include "sheet/reasons.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "tools/extract/export.h"
#include "tools/extract/gather.h"
#include "tools/extract/model_grid.h"

namespace {
QString u8(const char* s) { return QString::fromUtf8(s); }

// A path or name as shown: readable even when the file system's bytes are not UTF-8.
QString shown(const std::string& bytes) { return ui::qs(sheet::readable_name(bytes)); }
QString shown(const QString& path) { return shown(ui::us(path)); }

// Handed as the escaper to the listing functions, which work on UTF-8 bytes. The length is passed
// because a string_view need not end in a zero byte.
std::string escUtf8(std::string_view text) {
    return ui::us(ui::esc(QString::fromUtf8(text.data(), int(text.size()))));
}

std::string bareName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

// The shown text may have lost bytes that are not UTF-8, so the file is opened by the bytes the
// scan kept at the same index. A text that no longer matches them, or was not scanned, is itself
// taken as the path.
std::string WinDuobiao::pathToOpen(const QString& shownPath) const {
    const int i = filesList.indexOf(shownPath);
    if (i >= 0 && std::size_t(i) < filePaths.size() && shown(filePaths[std::size_t(i)]) == shownPath)
        return filePaths[std::size_t(i)];
    return ui::us(shownPath);
}

// Works by index rather than through pathToOpen, so two files whose different bytes read the same
// on screen still open as two files. The result has one path per entry of filesList, in its order.
std::vector<std::string> WinDuobiao::pathsToOpen() const {
    std::vector<std::string> out;
    out.reserve(std::size_t(filesList.size()));
    for (int i = 0; i < filesList.size(); ++i) {
        const std::size_t k = std::size_t(i);
        if (k < filePaths.size() && shown(filePaths[k]) == filesList[i]) out.push_back(filePaths[k]);
        else out.push_back(ui::us(filesList[i]));
    }
    return out;
}

// The index in a failure counts into paths, so the caller must pass the very list it gave to the
// reading. With no failures the log pane is left as it is.
void WinDuobiao::logUnreadable(const std::vector<std::string>& paths,
                               const std::vector<extract::ReadFailure>& failures) {
    if (failures.empty()) return;
    for (const extract::ReadFailure& f : failures)
        log_.append(ui::unreadableLogLine(shown(bareName(paths[f.index])), ui::qs(f.reason)) +
                    QStringLiteral("<br/>"));
    log_.show();
}

WinDuobiao::WinDuobiao(QWidget* parent)
    : ui::ToolWindow(parent), form_(std::make_unique<extract_form::Ui_Frame>()) {
    form_->setupUi(this);
    ui::initToolWindow(this, false);  // the dialog keeps its own flags: no minimize button
    // The folder part is laid out by height for width (its folder name wraps), which Qt counts
    // short of the help field's fixed minimum: in a short window the rows would lie over the
    // field. The help field scrolls, so one line of it is enough.
    form_->textEdit->setMinimumHeight(form_->textEdit->fontMetrics().lineSpacing() +
                                      2 * form_->textEdit->frameWidth() + 8);
    // Below its start size the form's word-wrapped help texts make Qt squeeze its strips over
    // each other: a smaller window scrolls the form instead (ui::scrollWhenShort).
    if (auto* page = findChild<QWidget*>(QStringLiteral("formPage"))) {
        // A scroll bar takes its thickness from the page's other direction. With a start size of
        // 900 by 600 and a bar of 16 the minimum is 884 by 584, so a vertical bar does not force a
        // horizontal one as well.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        page->setMinimumSize(size() - QSize(bar, bar));
    }
    dicAZ = extract::letterNumbers();
    filesList.clear();
    lstColShuzu.clear();
    log_.setPane(form_->txtJsJilu);
    ui::preparePasswordsField(form_->txtMima, this);
    connect_loaded();
    ui_loaded();
}

void WinDuobiao::connect_loaded() {
    connectHandler(form_->btBrowsHBDir, &WinDuobiao::btBrowsHBDir_Click);
    // A folder dropped on the window is browsed as if chosen in the folder dialog.
    ui::acceptDrops(this, this, {{}, [this] { btBrowsHBDir_Click(); }});
    connectHandler(form_->btClearHBfiles, &WinDuobiao::btClearHBfiles_Click);
    connectHandler(form_->btStartHeBing, &WinDuobiao::btStartHeBing_Click);
    connectHandler(form_->btStartHuizong, &WinDuobiao::btStartHuizong_Click);
    connectHandler(form_->btDaochuXls, &WinDuobiao::btDaochuXls_Click);
}

void WinDuobiao::ui_loaded() {
    form_->tbHBDirName->setText(QString());
    form_->txtShuzu->setText(QString());
    log_.clear();
    form_->txtJsJilu->setText(QString());
    form_->tbHBDirFilNums->setText(QStringLiteral("0"));
    form_->tbHBDirFilNums2->setText(QStringLiteral("0"));
}

// Runs at the start of a scan and of both readings, before their checks, so a refused press leaves
// an empty grid instead of the earlier result. The note is cleared with it, as it describes that
// result.
void WinDuobiao::resetGrid() {
    ui::clearTable(form_->tableViewTongji);
    form_->tbHBDirFilNums2->setText(QStringLiteral("0"));
    leftOutNote_.clear();
}

// The body runs while the child widgets still exist; QWidget's destructor deletes them afterwards,
// so txtMima can still be reached here.
WinDuobiao::~WinDuobiao() { ui::forgetPasswords(form_->txtMima); }

QString WinDuobiao::workToLose() const {
    const ui::RowTableModel* grid = ui::tableModel(form_->tableViewTongji);
    if (grid && grid->rowCount() > 0) return QStringLiteral("已扫描的文件和提取结果");
    return filesList.isEmpty() ? QString() : QStringLiteral("已扫描的文件");
}

void WinDuobiao::showFailure(const char* what) {
    ui::dialogs().critical(this, ui::kErrorTitle, ui::esc(QString::fromLocal8Bit(what)));
}

// ---- folder scan -----------------------------------------------------------------------------

void WinDuobiao::btBrowsHBDir_Click() {
    // The earlier scan is dropped before the folder dialog opens, so cancelling leaves the window
    // without files. filesList and filePaths are cleared together because pathToOpen pairs them by
    // index.
    form_->tbHBDirName->setText(QString());
    form_->tbHBDirFilNums->setText(QStringLiteral("0"));
    form_->txtJsJilu->setText(QString());
    log_.clear();
    filesList.clear();
    filePaths.clear();
    scannedRoot_.clear();
    foldersLeftOut_ = 0;
    resetGrid();
    try {
        log_.log(u8("<br/>浏览目录……<br/><br/>"));
        const QString folder = chosenFolder(nullptr, u8("选取xlsx文件所在的文件夹"), QString());
        if (folder.isEmpty()) {
            log_.log(u8("已取消浏览目录。<br/><br/>"));
            return;
        }
        form_->tbHBDirName->setText(folder);
        scannedRoot_ = ui::us(folder);
        // The folder tree is walked on a second thread; the window shows how many workbooks
        // it has met so far.
        sheet::WorkbookList found;
        const std::string root = ui::us(folder);
        const sheet::ListOptions listed = listing;
        // The lambda touches plain locals and no widget, since Qt widgets may be used only on the
        // window's thread. found is read again after runWork returns.
        ui::runWork(this, u8("正在浏览目录，已找到工作簿"),
                    [&](sheet::WorkControl& work) { found = extract::findWorkbooks(root, listed, &work); });
        // The log lines are made before the loop below moves the paths out of found; made later,
        // they would be built from moved-from strings. They are appended after the summary.
        QString lines;
        for (const std::string& line : extract::listingLines(found, escUtf8))
            lines += ui::qs(line) + QStringLiteral("<br/>");
        const std::size_t count = found.workbooks.size();
        for (sheet::FoundFile& f : found.workbooks) {
            filesList << shown(f.path);
            filePaths.push_back(std::move(f.path));
        }
        foldersLeftOut_ = found.foldersLeftOut();
        form_->tbHBDirFilNums->setText(QString::number(count));
        log_.append(ui::qs(extract::listingSummary(ui::us(shown(folder)), count, escUtf8)) +
                    QStringLiteral("<br/><br/>"));
        log_.append(lines);
        log_.show();
    } catch (const std::exception& e) {
        showFailure(e.what());
    }
}

void WinDuobiao::btClearHBfiles_Click() { form_->txtShuzu->setText(QString()); }

// ---- extraction -------------------------------------------------------------------------------

std::vector<extract::StripInput> WinDuobiao::stripInputs() const {
    // The widgets of one strip, borrowed from the form. The table below fills it by position, and
    // the three line edits share one type, so a swapped pair would compile and quietly trade
    // detail, filter and expression.
    struct W {
        QCheckBox* tick;
        QLineEdit *detail, *filter, *expr;
        QCheckBox* noEmpty;
        QRadioButton* byValue;
    };
    const W strips[3] = {
        {form_->cbTiaojian11, form_->txtXZname11, form_->txtSXname11, form_->txtBiaodashi11,
         form_->cbNoKong11, form_->rbAnShuzhi11},
        {form_->cbTiaojian22, form_->txtXZname22, form_->txtSXname22, form_->txtBiaodashi22,
         form_->cbNoKong22, form_->rbAnShuzhi22},
        {form_->cbTiaojian33, form_->txtXZname33, form_->txtSXname33, form_->txtBiaodashi33,
         form_->cbNoKong33, form_->rbAnShuzhi33},
    };
    std::vector<extract::StripInput> out;
    for (const W& w : strips) {
        extract::StripInput s;
        s.ticked = w.tick->isChecked();
        s.detail = w.detail->text();
        s.filter = w.filter->text();
        s.expression = w.expr->text();
        s.ignoreEmpty = w.noEmpty->isChecked();
        s.byValue = w.byValue->isChecked();
        out.push_back(s);
    }
    return out;
}

// Refusals come in a fixed order: no files, no addresses, bad conditions, too large a result. The
// first one ends the press before a workbook is opened.
void WinDuobiao::btStartHeBing_Click() {
    resetGrid();
    const QString addresses = extract::normaliseList(form_->txtShuzu->text());
    lstColShuzu = extract::splitList(addresses);
    if (filesList.isEmpty()) {
        ui::dialogs().critical(this, ui::kErrorTitle, extract::msg::noFiles());
        return;
    }
    if (addresses.isEmpty()) {
        ui::dialogs().critical(this, ui::kErrorTitle, extract::msg::noAddresses());
        return;
    }
    std::vector<extract::FilterCondition> conditions;
    QString error;
    if (!extract::collectConditions(stripInputs(), &conditions, &error)) {
        ui::dialogs().critical(this, ui::kErrorTitle, ui::esc(error));
        return;
    }
    const bool sourceColumn = form_->cbLaiyuan->isChecked();
    // A result the sheet cannot hold is refused before anything is read.
    const QString beyond =
        extract::extractionBeyondSheet(std::size_t(filesList.size()), int(lstColShuzu.size()), sourceColumn);
    if (!beyond.isEmpty()) {
        ui::dialogs().critical(this, ui::kErrorTitle, beyond);
        return;
    }
    try {
        const std::vector<std::string> paths = pathsToOpen();
        std::vector<extract::ReadFailure> unreadable;
        std::shared_ptr<sheet::RowList> rows;
        // Sheet number, addresses and passwords are copied out of the window before the work
        // starts, so the lambda reads neither widgets nor members that could change meanwhile.
        const int sheetNumber = form_->spinBoxJiaohuanRowA->value();
        const QStringList chosen = lstColShuzu;
        // The source column names each workbook by its path below the folder of the scan.
        const std::vector<std::string> sources = extract::sourceTexts(scannedRoot_, paths);
        const sheet::Passwords passwords = ui::fieldPasswords(form_->txtMima);
        ui::runWork(this, u8("正在提取"), [&](sheet::WorkControl& work) {
            rows = std::make_shared<sheet::RowList>(
                extract::extractRows(paths, sheetNumber, chosen, conditions, &unreadable, &work,
                                     sourceColumn ? &sources : nullptr, &passwords));
        });
        logUnreadable(paths, unreadable);
        // Counted before std::move hands the rows to the table, because the pointer must not be
        // relied on afterwards.
        const int count = int(rows->size());
        ui::presentTable(form_->tableViewTongji, std::move(rows), 0,
                         extract::extractionHeaders(lstColShuzu, sourceColumn),
                         extract::extractionColumns(int(lstColShuzu.size()), sourceColumn));
        form_->tbHBDirFilNums2->setText(QString::number(count));
        // Set last, so a throw before this point leaves the note empty, as resetGrid made it.
        leftOutNote_ = ui::qs(sheet::left_out_note(unreadable.size(), foldersLeftOut_));
    } catch (const std::exception& e) {
        showFailure(e.what());
    }
}

sheet::Row WinDuobiao::GetexcelData(const QString& xlsPath, int sheetNumber,
                                    const QStringList& addresses) const {
    const sheet::OpenResult opened = extract::openChosen(pathToOpen(xlsPath), sheetNumber);
    return extract::workbookRow(opened, sheetNumber, extract::parseAddresses(addresses));
}

// Just the number of addresses reaches filterRows; their texts are not passed on. memo is given a
// pointer to conditions, so the conditions have to outlive it.
sheet::RowList WinDuobiao::GetexcelDataSX(const QString& xlsPath, int sheetNumber,
                                          const QStringList& addresses,
                                          const std::vector<extract::FilterCondition>& conditions) const {
    const sheet::OpenResult opened = extract::openChosen(pathToOpen(xlsPath), sheetNumber);
    extract::ConditionMemo memo(&conditions);
    sheet::RowList out;
    extract::filterRows(extract::chosenSheet(opened, sheetNumber), int(addresses.size()), conditions, memo,
                        &out);
    return out;
}

// ---- gathering ---------------------------------------------------------------------------------

sheet::RowList WinDuobiao::GetexcelDataMoban(const QString& xlsPath, int sheetNumber) const {
    const sheet::OpenResult opened = extract::openChosen(pathToOpen(xlsPath), sheetNumber);
    return extract::templateRows(extract::chosenSheet(opened, sheetNumber));
}

// Letters C, A, A on a sheet of 10 rows give 11 rows of two values, A before C: the identifier
// twice, then the cells. A letter outside A to Z, or an identifier that cannot be read, gives no
// rows.
sheet::RowList WinDuobiao::GetexcelDataHuiz(const QString& xlsPath, int sheetNumber,
                                            const QString& identifier, const QStringList& letters) const {
    const sheet::OpenResult opened = extract::openChosen(pathToOpen(xlsPath), sheetNumber);
    return extract::workbookBlock(extract::chosenSheet(opened, sheetNumber),
                                  extract::parseAddress(identifier), extract::chosenColumns(letters));
}

void WinDuobiao::btStartHuizong_Click() {
    resetGrid();
    const QString addresses = extract::normaliseList(form_->txtShuzu->text());
    lstColShuzu = extract::splitList(addresses);
    if (filesList.isEmpty()) {
        ui::dialogs().critical(this, ui::kErrorTitle, extract::msg::noFiles());
        return;
    }
    if (addresses.isEmpty()) {
        ui::dialogs().critical(this, ui::kErrorTitle, extract::msg::noIdentifier());
        return;
    }
    const QString letters = extract::normaliseList(form_->txtHuizong->text());
    if (letters.isEmpty()) {
        ui::dialogs().critical(this, ui::kErrorTitle, extract::msg::noColumns());
        return;
    }
    try {
        const std::vector<std::string> paths = pathsToOpen();
        extract::GatherResult res;
        const int sheetNumber = form_->spinBoxJiaohuanRowA->value();
        // Of the addresses typed, just the first is used, as the identifier cell. front() needs a
        // list that is not empty, hence the check of addresses above.
        const QString identifier = lstColShuzu.front();
        const QStringList columns = extract::splitList(letters);
        const sheet::Passwords passwords = ui::fieldPasswords(form_->txtMima);
        ui::runWork(this, u8("正在汇总"), [&](sheet::WorkControl& work) {
            res = extract::gatherRows(paths, sheetNumber, identifier, columns, &work, &passwords);
        });
        // Logged before the error is looked at, so a refused gathering still lists the workbooks
        // passed over while looking for a template.
        logUnreadable(paths, res.unreadable);
        if (!res.error.isEmpty()) {
            ui::dialogs().critical(this, ui::kErrorTitle, res.error);
            return;
        }
        // Counts the identifier row too: a template of 10 rows with no longer block gives 11.
        // Taken before the rows are moved out.
        const int count = int(res.rows.size());
        auto rows = std::make_shared<sheet::RowList>(std::move(res.rows));
        ui::presentTable(form_->tableViewTongji, std::move(rows), 0, res.headers, res.columns);
        form_->tbHBDirFilNums2->setText(QString::number(count));
        leftOutNote_ = ui::qs(sheet::left_out_note(res.unreadable.size(), foldersLeftOut_));
    } catch (const std::exception& e) {
        showFailure(e.what());
    }
}

// ---- export ------------------------------------------------------------------------------------

void WinDuobiao::btDaochuXls_Click() {
    ui::RowTableModel* model = ui::tableModel(form_->tableViewTongji);
    if (!model || model->rowCount() == 0) {
        ui::dialogs().about(this, u8("不能导出"), u8("没有数据，不能导出。"));
        return;
    }
    try {
        // The grid holds callbacks into the model, so it is turned into plain rows here, on the
        // window's thread; the save then works from those rows and does not ask the model.
        const extract::GridText grid = extract::modelGrid(*model);
        const sheet::RowList rows =
            extract::exportRows(shown(form_->tbHBDirName->text()), grid, form_->cbChangshi->isChecked());

        const QString caption = u8("单元格筛选导出为xlsx");
        const QString path = ui::saveResultFile(this, caption, ui::proposedSavePath(u8("单元格筛选-")),
                                                u8("Excel文件(*.xlsx)"), pathsToOpen());
        if (path.isEmpty()) return;
        std::string error;
        std::vector<std::string> warnings;
        bool saved = false;
        const std::string target = ui::us(path);
        ui::runWork(this, u8("正在保存"), [&](sheet::WorkControl& work) {
            saved = sheet::save_xlsx(target, rows, extract::exportSaveOptions(), &error, &work, nullptr, &warnings);
        });
        // saved and error are filled by the work and read once it is over. A failed save returns
        // from here, so the warnings and the closing message below belong to a saved file.
        if (!saved) {
            ui::dialogs().critical(
                this, ui::kErrorTitle,
                ui::esc(ui::qs(sheet::save_failure_message(sheet::readable_name(target), error))));
            return;
        }
        for (const std::string& w : warnings) log_.append(ui::esc(ui::qs(w)) + u8("<br/>"));
        if (!warnings.empty()) log_.show();
        // leftOutNote_ belongs to the reading that filled this grid, since resetGrid clears both
        // together.
        ui::dialogs().information(this, caption, u8("已保存为：") + ui::esc(shown(path)) + leftOutNote_);
    } catch (const std::exception& e) {
        showFailure(e.what());
    }
}
