// The cell-extraction window: choose a folder of workbooks of one layout, pull named cells
// (and the rows that pass up to three filters) out of each, or gather chosen columns of all
// of them side by side, then save the grid as a workbook.
#pragma once

#include <QMap>
#include <QStringList>
#include <string>
#include <vector>

#include "ui/log_pane.h"
#include "ui/tool_window.h"
#include "sheet/value.h"
#include "tools/extract/extract.h"

#include <memory>

namespace extract_form {
class Ui_Frame;
}

class WinDuobiao : public ui::ToolWindow {
    Q_OBJECT
public:
    explicit WinDuobiao(QWidget* parent = nullptr);
    ~WinDuobiao() override;

    // The window's widgets, by the names the form gives them (tools/extract/form.h defines the
    // form; the window's handlers are the way to act on it).
    extract_form::Ui_Frame& form() const { return *form_; }

    // Column letter -> one-based column number, A..Z only.
    QMap<QString, int> dicAZ;
    // Workbooks found by the last folder scan, in walk order, as shown to the user.
    QStringList filesList;
    // The same workbooks by the bytes the file system gave for their paths, which is how
    // they are opened (a name that is not UTF-8 shows in filesList in a readable form).
    std::vector<std::string> filePaths;
    // Addresses typed for the last extraction or gathering, tidied.
    QStringList lstColShuzu;
    // How the folder's workbooks are listed (which ones are this program's own outputs).
    sheet::ListOptions listing;

    void connect_loaded();
    void ui_loaded();

    void btBrowsHBDir_Click();
    void btClearHBfiles_Click();
    void btStartHeBing_Click();
    void btStartHuizong_Click();
    void btDaochuXls_Click();

    // Readers of one workbook (each opens it by itself; the buttons share one opening per
    // workbook and give the same rows).
    sheet::Row GetexcelData(const QString& xlsPath, int sheetNumber, const QStringList& addresses) const;
    sheet::RowList GetexcelDataSX(const QString& xlsPath, int sheetNumber, const QStringList& addresses,
                                  const std::vector<extract::FilterCondition>& conditions) const;
    sheet::RowList GetexcelDataMoban(const QString& xlsPath, int sheetNumber) const;
    sheet::RowList GetexcelDataHuiz(const QString& xlsPath, int sheetNumber, const QString& identifier,
                                    const QStringList& letters) const;

    // The log pane's text as the window keeps it (rich text).
    const QString& logText() const { return log_.html(); }

    // The condition strips as the user left them.
    std::vector<extract::StripInput> stripInputs() const;

private:
    std::unique_ptr<extract_form::Ui_Frame> form_;
    // The path to open for an entry of filesList, and the paths of the whole list.
    std::string pathToOpen(const QString& shownPath) const;
    std::vector<std::string> pathsToOpen() const;
    // One log line per workbook the last press could not read, in list order.
    void logUnreadable(const std::vector<std::string>& paths,
                       const std::vector<extract::ReadFailure>& failures);
    void resetGrid();
    void showFailure(const char* what);
    ui::LogPane log_;
    // Folders the last scan could not enter; what the export's message adds for the inputs the
    // grid's press left out.
    std::size_t foldersLeftOut_ = 0;
    QString leftOutNote_;
};
