// The two-table window: load a table A to work on and a table B to search, find the rows
// they share and the rows that differ (four workbooks), and look A's values up in B (a
// result workbook with B's columns in front of A's).
#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/tool_window.h"
#include "sheet/value.h"
#include "tools/lookup/compare.h"
#include "tools/lookup/lookup.h"

class QGridLayout;
class QLabel;
class QTextEdit;
class QWidget;
namespace ui {
class RowTableModel;
}
namespace lookup_form {
class Ui_Frame;
}

class Win2biaoFind : public ui::ToolWindow {
    Q_OBJECT
public:
    QString workToLose() const override;
    explicit Win2biaoFind(QWidget* parent = nullptr);
    ~Win2biaoFind() override;

    // The window's widgets, by the names the form gives them (tools/lookup/form.h defines the
    // form; the window's handlers are the way to act on it).
    lookup_form::Ui_Frame& form() const { return *form_; }

    // ---- state (shared by the handlers) ----------------------------------------------------
    // Table A as loaded: row 0 the labels, rows 1.. the data rows (shared with the view's
    // model, never changed in place: a load replaces the whole list).
    std::shared_ptr<const sheet::RowList> lstAbiao;
    QStringList lstAbHeader;
    std::shared_ptr<const sheet::RowList> lstBbiao;
    QStringList lstBbHeader;
    ui::RowTableModel* itemModelA = nullptr;  // owned by tableViewA
    ui::RowTableModel* itemModelB = nullptr;  // owned by tableViewB
    std::map<std::string, int> dicABHeadAtNum;
    std::map<std::string, int> dicBBHeadAtNum;
    // The workbook files tables A and B were read from (empty for a typed list or no table):
    // the results may never be saved over them.
    std::string fileA;
    std::string fileB;
    QGridLayout* lyRBLabelsA = nullptr;
    QGridLayout* lyRBLabelsB = nullptr;
    std::vector<int> lstAbiaoXiangtong;
    std::vector<int> lstBbiaoXiangtong;
    long long xiangtongnum = 0;
    long long Abutongnum = 0;
    long long Bbutongnum = 0;
    // The key labels the last comparison paired its rows by, and, when the listing of what
    // changed was asked for (cbChayiMingxi), the cells of those pairs whose texts differ.
    std::vector<std::string> comparedKeysA;
    std::vector<std::string> comparedKeysB;
    twotable::Changes changes;
    bool changesFound = false;

    void Fresh0();
    void ui_loaded();

    // The label of the selected label button of a panel (children in creation order): its
    // caption, or the whole label when the caption shows only its start; an empty string when
    // none is selected.
    static QString selectedLabel(QWidget* panel);

public:  // handlers (public so that tests and benchmarks may call them like a click)
    void btDaoruAbiao_Click();
    void btDaoruShuZuA_Click();
    void btClearAbiao_Click();
    void btDaoruBbiao_Click();
    void btClearBbiao_Click();
    void btDouhao_Click();
    void btSetABijiao_Click();
    void btQuxiaoABijiao_Click();
    void btSetBBijiao_Click();
    void btQuxiaoBBijiao_Click();
    void btABijiaoChachong_Click();
    void btBBijiaoChachong_Click();
    void btStartBijiaoLB_Click();
    void btOut4AB_Click();
    void btSetAParam1_Click();
    void btQuxiaoAParam1_Click();
    void btSetBParam2_Click();
    void btQuxiaoBParam2_Click();
    void btSetBParam3_Click();
    void btQuxiaoBParam3_Click();
    void btVlkNoFind_Click();
    void btOutVlkupTbl_Click();
    void btInsertABiaoqian_Click();
    void btClearABiaoqian_Click();
    void btShuoming1_Click();
    void btInsertBBiaoqian_Click();
    void btClearBBiaoqian_Click();
    void btShuoming2_Click();

private:
    std::unique_ptr<lookup_form::Ui_Frame> form_;
    struct Side;  // the widgets and fields of table A or table B
    Side sideA();
    Side sideB();
    void clearTable(const Side& s);
    void loadFromWorkbook(const Side& s);
    struct Labels {
        QStringList header;
        std::map<std::string, int> dic;
    };
    static Labels labelsOf(const sheet::RowList& table);
    void showTable(const Side& s, std::shared_ptr<const sheet::RowList> table, Labels labels);
    bool isLoaded(const Side& s) const;
    void setChosenLabel(const Side& s, QLabel* field);
    void duplicateCheck(const Side& s);
    std::vector<std::string> viewKeys(const Side& s, const QStringList& labels) const;
    // How the comparison and the duplicate checks match their keys (the tick boxes above them).
    twotable::KeyMatch compareMatch() const;
    void insertToken(const Side& s, QTextEdit* box);
    // The lookup the controls ask for (its range as the spin boxes hold it), and the question
    // that confirms it.
    twotable::LookupSettings lookupSettings() const;
    bool saveFourTables(const QString& folder, QString& warnings);
    // The cells of the last comparison's pairs whose texts differ, as the views show them now.
    void findChanges();
    bool saveChanges(const QString& folder, QString& warnings);
    // The files tables A and B were read from, those that there are.
    std::vector<std::string> inputFiles() const;
    QString lookupQuestion(const twotable::LookupSettings& s) const;
};
