// The merge window: capture a label template from a sample workbook, check every workbook of
// a folder tree against it, and stack the data rows of those that fit into one workbook,
// columns in template order.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "ui/log_pane.h"
#include "ui/tool_window.h"
#include "sheet/folder.h"
#include "sheet/value.h"

class QStandardItemModel;
class QTableWidget;
namespace merge_form {
class Ui_Frame;
}

class WinXlsHebing : public ui::ToolWindow {
    Q_OBJECT
public:
    explicit WinXlsHebing(QWidget* parent = nullptr);
    ~WinXlsHebing() override;

    // The window's widgets, by the names the form gives them (tools/merge/form.h defines the
    // form; the window's handlers are the way to act on it).
    merge_form::Ui_Frame& form() const { return *form_; }

    // ---- state -------------------------------------------------------------------------------
    // The template table's model, once a template has been added (owned by the window).
    QStandardItemModel* HBMBModel = nullptr;
    // The labelled tables of the mergeable workbooks found by the last scan, by full path
    // (two workbooks of one name in different folders are two entries).
    QHash<QString, std::shared_ptr<const sheet::RowList>> dicCanHBxls;
    // Every workbook file the last scan met: the merge's result is never saved over one.
    std::vector<std::string> scannedFiles;
    // The log pane and its HTML text.
    ui::LogPane logPane;
    // How a scan lists the folder's workbooks (which ones are this program's own outputs).
    sheet::ListOptions listing;
    const QString& txtRecStr() const { return logPane.html(); }

    void ui_loaded();
    void FreshHeBingMB();
    // Appends one row to the file table; `path` (the workbook's full path) becomes the tool
    // tip of the name and identifies the workbook for the merge.
    void tbadditem(const QString& name, const QString& missing, const QString& can,
                   const QString& path = QString());
    // The file table's rows as texts, in table order.
    static QList<QStringList> read_table_data(QTableWidget* table);
    // Full path of the workbook of a file-table row.
    QString rowPath(int row) const;
    // Whether a template is selected (id shown, both row numbers other than "0").
    bool templateSelected() const;

public:  // handlers (public so that tests and benchmarks may call them like a click)
    void btBrowsHBmb_Click();
    void btAddHBmb_Click();
    void btFreshHBMB_Click();
    void selHBBt_click();
    void btDelSelHBMB_Click();
    void btBrowsHBDir_Click();
    void btClearHBfiles_Click();
    void btMoveUp_Click();
    void btMoveDown_Click();
    void btNameShengxu_Click();
    void btNameJiangxu_Click();
    void btStartHeBing_Click();

private:
    std::unique_ptr<merge_form::Ui_Frame> form_;
    // The labels of the selected template, whole (the value label shows their start).
    void showTemplateLabels(const QString& labels);
    std::vector<std::string> templateLabels() const;
    QString templateLabels_;
    // The labels of the last capture, whole, and as the labels field shows them.
    QString capturedLabels_, capturedShown_;
    // What the merge's closing message adds for the inputs the last scan left out.
    QString scanLeftOut_;

    void showCapturedLabels(const std::vector<std::string>& labels);
    void showTemplate(const QString& name, const QString& labels);
    struct Steps;  // the steps of the folder scan and the merge that read or fill the window

    void addFileRow(const QString& name, const QString& missing, const QString& can, const QString& path);
    void swapRows(int a, int b);
    void sortByName(bool ascending);
    void emptyFileTable();
};
