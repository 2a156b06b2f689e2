// Labels that drift in a merge: an alias list added with the template (销售额=销售金额) lets a
// workbook whose label differs only by an alias fit; a tick box (--fold-labels) compares labels
// without blanks at their ends and with full-width forms made half-width; the file table's
// fourth column and the log say which aliases each workbook needed. Without either, a merge is
// what it always was. Through the job, the verb and the window alike.
// Fixtures: workbooks written here as a user's own (testsupport::saveUserWorkbook).
#include <gtest/gtest.h>

#include <QTextDocumentFragment>
#include <QtWidgets>

#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "support/run_verb.h"
#include "support/readback.h"
#include "support/test_support.h"
#include "support/user_workbook.h"
#include "tests/support/scripted_dialogs.h"
#include "tools/merge/form.h"
#include "tools/merge/merge.h"
#include "tools/merge/myWinXlsHebing.h"
#include "ui/log_pane.h"

namespace {

using Strings = std::vector<std::string>;
using sheet::CellValue;
using testsupport::Grid;

QString Q(const std::string& s) { return QString::fromStdString(s); }
CellValue T(const char* s) { return CellValue::text(s); }
CellValue N(double d) { return CellValue::decimal(d); }

// pauseMs() hands back a reference, so assigning through it changes the pause for the whole
// process.
struct Quiet {
    Quiet() { ui::LogPane::pauseMs() = 0; }
};
// Namespace-scope object whose constructor runs during static initialization, so the pause is
// already zero when a test body builds its window.
const Quiet quiet;

using testsupport::verb;

// The template a.xlsx: 单位, 销售额, QTY. b.xlsx names the sales 销售金额; c.xlsx writes ＱＴＹ
// in full-width letters; d.xlsx holds both 销售金额 and 销售额, so the alias finds its label taken.
struct Folder {
    // Only the four inputs live in this subfolder. The tests write their results and the alias
    // file outside it, so a scan of root does not meet them.
    std::string root = testsupport::tempDir() + "/月报";
    Folder() {
        QDir().mkpath(Q(root));
        book("a.xlsx", {{T("单位"), T("销售额"), T("QTY")}, {T("甲"), N(1), N(10)}});
        // The columns stand in the reverse of the template's order, so a merge that copied by
        // position instead of by label would put 20 under 单位. The numbers also tell the books
        // apart: 1 and 10 come from a.xlsx, 2 and 20 from this one.
        book("b.xlsx", {{T("QTY"), T("销售金额"), T("单位")}, {N(20), N(2), T("乙")}});
        book("c.xlsx", {{T("单位"), T("销售额"), T("ＱＴＹ")}, {T("丙"), N(3), N(30)}});
        book("d.xlsx", {{T("单位"), T("销售金额"), T("销售额")}, {T("丁"), N(4), N(40)}});
    }
    // A separate void function because ASSERT_TRUE expands to a plain return with a void value,
    // which does not compile in a constructor. A failed save therefore leaves only this call, and
    // the constructor goes on to the next book.
    void book(const std::string& name, const sheet::RowList& rows) {
        std::string error;
        ASSERT_TRUE(testsupport::saveUserWorkbook(root + "/" + name, rows, &error)) << error;
    }
    // The base command line: labels in row 1, data from row 2, a.xlsx as template. Callers append
    // their alias options behind it.
    Strings merge(const std::string& out) const {
        return {"merge", root, "--template", root + "/a.xlsx", "--label-row", "1", "--data-row",
                "2",     "-o", out};
    }
};

// ---- the job -------------------------------------------------------------------------------------------

TEST(MergeAliases, LabelsMatchedByAliasAndFold) {
    const Strings templ = {"单位", "销售额", "QTY", "1月"};
    merge::LabelMatch alias, fold, both;
    alias.aliases = {{"销售金额", "销售额"}, {"数量", "QTY"}};
    fold.fold = true;
    // Copied only after the aliases are filled in, since the copy is by value. The fold is then
    // switched on for this one alone.
    both = alias;
    both.fold = true;
    // The expected labels keep the workbook's column order, and used holds one "found→template"
    // entry for each label that was replaced. A label is not replaced when its target is already
    // present: {销售金额, 销售额} stays as it is, because renaming the first would give two columns named
    // 销售额.
    struct Case {
        const char* name;
        Strings labels;
        const merge::LabelMatch* match;
        Strings expected, used;
    } cases[] = {
        {"nothing allowed", {"单位", "销售金额", "ＱＴＹ"}, nullptr, {"单位", "销售金额", "ＱＴＹ"}, {}},
        {"an alias",
         {"销售金额", "数量", "单位"},
         &alias,
         {"销售额", "QTY", "单位"},
         {"销售金额→销售额", "数量→QTY"}},
        {"no fold without the tick", {"ＱＴＹ"}, &alias, {"ＱＴＹ"}, {}},
        {"full width folded", {"ＱＴＹ", "１月"}, &fold, {"QTY", "1月"}, {"ＱＴＹ→QTY", "１月→1月"}},
        {"an alias in full width", {"销售金额", "数量"}, &fold, {"销售金额", "数量"}, {}},
        {"both", {"ＱＴＹ", "销售金额"}, &both, {"QTY", "销售额"}, {"ＱＴＹ→QTY", "销售金额→销售额"}},
        {"the label held itself", {"销售金额", "销售额"}, &alias, {"销售金额", "销售额"}, {}},
        {"taken by an earlier column",
         {"销售金额", "销售金额2"},
         &alias,
         {"销售额", "销售金额2"},
         {"销售金额→销售额"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so entries from an earlier case cannot show up in the comparison.
        Strings used;
        const merge::LabelMatch none;
        // A null match stands for a default-built LabelMatch, with which even 销售金额 and ＱＴＹ must
        // come back unchanged.
        EXPECT_EQ(merge::matched_labels(c.labels, templ, c.match ? *c.match : none, &used), c.expected);
        EXPECT_EQ(used, c.used);
    }
}

TEST(MergeAliases, AliasListsAndTheirRefusals) {
    // The leading blank in " 销售额" is deliberate: text written as 销售额 must find this label, and the
    // parsed target must carry the template's own spelling, blank included. On the alias side the
    // blanks go, so "销售 金额" becomes 销售金额.
    const Strings templ = {"单位", " 销售额", "QTY"};
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        // The text puts the template label first, while the pairs are the other way round. A line
        // may name several aliases: QTY＝数量＝件数 gives (数量, QTY) and (件数, QTY).
        std::vector<std::pair<std::string, std::string>> aliases;  // alias, target
        // Looked for as a part of the error text, and only when ok is false. The row it names
        // counts from 1, so a good first line followed by "QTY=" is reported as 第2行.
        std::string refusal;
    } cases[] = {
        {"empty", "", true, {}, ""},
        {"one a line, blanks and empty lines",
         "\n 销售额 = 销售 金额 \n\nQTY=数量\n",
         true,
         {{"销售金额", " 销售额"}, {"数量", "QTY"}},
         ""},
        {"several aliases, full-width sign", "QTY＝数量＝件数", true, {{"数量", "QTY"}, {"件数", "QTY"}}, ""},
        {"no sign", "QTY\n销售额", false, {}, "标签别名第1行须写作“模板标签=别名”"},
        {"an empty side", "单位=x\nQTY=", false, {}, "标签别名第2行须写作“模板标签=别名”"},
        {"not the template's", "数量=件数", false, {}, "标签别名第1行的[数量]不是模板中的标签。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<merge::LabelMatch::Alias> out;
        std::string error;
        EXPECT_EQ(merge::parse_aliases(c.text, templ, out, &error), c.ok) << error;
        if (c.ok) {
            // Turned into pairs because std::pair can be compared with == and printed by gtest,
            // without asking either of the Alias type.
            std::vector<std::pair<std::string, std::string>> got;
            for (const auto& a : out) got.emplace_back(a.alias, a.target);
            EXPECT_EQ(got, c.aliases);
        } else {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        }
    }
}

// ---- the verb --------------------------------------------------------------------------------------------

// The merged rows, each as its 单位 and the texts under 销售额 and QTY.
Strings mergedRows(const std::string& out) {
    const Grid g = testsupport::readBackGrid(out, testsupport::kindText);
    Strings rows;
    for (const auto& row : g) {
        std::string line;
        // A blank follows every cell, the last one too, which is why the expected rows end in a
        // blank. Each cell carries its kind in front, as in "T:甲 D:1.0 D:10.0 ".
        for (const std::string& cell : row) line += cell + " ";
        rows.push_back(line);
    }
    return rows;
}

TEST(MergeAliases, TheVerbMergesWhatTheAliasesAllow) {
    Folder f;
    // Shared by all the runs below, so each successful merge must replace the result of the one
    // before for its rows to compare equal.
    const std::string out = testsupport::tempDir() + "/合并.xlsx";
    const std::string aliasFile = testsupport::tempDir() + "/别名.txt";
    // Written with a UTF-8 byte order mark and a CRLF ending. If the mark stayed, the first label
    // would not be the template's 销售额; if the carriage return stayed, the alias would not equal
    // the label in b.xlsx.
    testsupport::writeFile(aliasFile, "\xEF\xBB\xBF销售额=销售金额\r\n");
    // The cases widen step by step: a.xlsx alone, then b.xlsx through the alias, then c.xlsx
    // through the fold. d.xlsx appears in none of them, since its 销售额 column already takes the
    // alias's target.
    struct Case {
        const char* name;
        Strings options;
        Strings rows;
        Strings logged, notLogged;
    } cases[] = {
        {"as always",
         {},
         {"T:单位 T:销售额 T:QTY ", "T:甲 D:1.0 D:10.0 "},
         {"文件[b.xlsx]中的标签[销售金额]不在模板标签中"},
         {"按别名"}},
        {"an alias",
         {"--alias", "销售额=销售金额"},
         {"T:单位 T:销售额 T:QTY ", "T:甲 D:1.0 D:10.0 ", "T:乙 D:2.0 D:20.0 "},
         {"文件[b.xlsx]的标签按别名与模板对应：销售金额→销售额", "文件[c.xlsx]中的标签[ＱＴＹ]不在模板标签中",
          "文件[d.xlsx]中的标签[销售金额]不在模板标签中"},
         {}},
        {"an alias file and the fold",
         {"--alias-file", aliasFile, "--fold-labels"},
         {"T:单位 T:销售额 T:QTY ", "T:甲 D:1.0 D:10.0 ", "T:乙 D:2.0 D:20.0 ", "T:丙 D:3.0 D:30.0 "},
         {"文件[c.xlsx]的标签按别名与模板对应：ＱＴＹ→QTY"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Strings args = f.merge(out);
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string err;
        // Workbooks that do not fit are logged and left out, and the verb still ends with kDone.
        ASSERT_EQ(verb(args, &err), batch::kDone) << err;
        EXPECT_EQ(mergedRows(out), c.rows);
        for (const std::string& line : c.logged)
            EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
        for (const std::string& line : c.notLogged)
            EXPECT_EQ(err.find(line), std::string::npos) << line << "\n" << err;
    }
    // The braced list needs one element type throughout, so each refusal is wrapped in
    // std::string; a bare literal would give pairs of char arrays of differing lengths.
    for (const auto& [options, refusal] :
         {std::pair{Strings{"--alias", "无此标签=x"}, std::string("[无此标签]不是模板中的标签。")},
          std::pair{Strings{"--alias", "销售额"}, std::string("须写作“模板标签=别名”")},
          std::pair{Strings{"--alias-file", f.root + "/无此文件.txt"},
                    std::string("无法读取标签别名文件[")}}) {
        Strings args = f.merge(out);
        args.insert(args.end(), options.begin(), options.end());
        std::string err;
        EXPECT_EQ(verb(args, &err), batch::kRefused) << err;
        EXPECT_NE(err.find(refusal), std::string::npos) << err;
    }
}

// ---- the window ------------------------------------------------------------------------------------------

class AliasWindow : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the scripted dialogs exist
    // before the window is built and outlive it. Keep d ahead of w.
    ui::ScriptedDialogs d;
    Folder f;
    std::unique_ptr<WinXlsHebing> w = std::make_unique<WinXlsHebing>();

    // Captures a.xlsx with label row 1, types the aliases, adds and selects the template.
    bool addTemplate(const QString& aliases) {
        // The row numbers are set before the browse button is pressed, because the capture takes
        // the labels from the row given here.
        w->form().spinBoxHB1->setValue(1);
        w->form().spinBoxHB2->setValue(2);
        // Answers are queued before the click, since click() runs the whole handler, dialogs
        // included, before it returns. The capture asks for confirmation first and for the file
        // second; adding the template needs a second confirmation.
        d.answerConfirm(true);
        d.answerFile(Q(f.root + "/a.xlsx"));
        w->form().btBrowsHBmb->click();
        w->form().txtHBmbBieming->setPlainText(aliases);
        d.answerConfirm(true);
        w->form().btAddHBmb->click();
        // No model means the add was refused. Returning here keeps the next statement from using a
        // null pointer.
        if (!w->HBMBModel) return false;
        qobject_cast<QPushButton*>(w->form().tableViewHBmb->indexWidget(w->HBMBModel->index(0, 0)))->click();
        return w->templateSelected();
    }
    void scan() {
        d.answerFile(Q(f.root));
        w->form().btBrowsHBDir->click();
    }
    // The file table: each row's texts joined by "|".
    QStringList table() const {
        // A cell without an item counts as empty text, so a fitting workbook reads "a.xlsx||能"
        // with three columns and "a.xlsx||能|" with four.
        QStringList rows;
        QTableWidget* t = w->form().tableWidget;
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < t->columnCount(); ++c)
                cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }
    std::string mergeTo() {
        const std::string out = testsupport::tempDir() + "/窗口.xlsx";
        // Forgets the dialogs of the template and the scan, leaving only those of this merge on
        // record.
        d.clear();
        d.answerConfirm(true);
        d.answerFile(Q(out));
        w->form().btStartHeBing->click();
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. After a failure the path is still returned, though there may be no workbook
        // there.
        EXPECT_EQ(d.last().kind, "information") << d.last().text.toStdString();
        return out;
    }
};

TEST_F(AliasWindow, WithoutAliasesTheTableHasItsThreeColumns) {
    ASSERT_TRUE(addTemplate(QString()));
    EXPECT_FALSE(w->form().cbBiaoqianGuiyi->isChecked());
    scan();
    EXPECT_EQ(w->form().tableWidget->columnCount(), 3);
    EXPECT_EQ(table(), (QStringList{"a.xlsx||能", "b.xlsx|销售金额|不能", "c.xlsx|ＱＴＹ|不能",
                                    "d.xlsx|销售金额|不能"}));
}

TEST_F(AliasWindow, AliasesAddedWithTheTemplateAndTheFoldTickBox) {
    ASSERT_TRUE(addTemplate(QStringLiteral("销售额=销售金额")));
    // The log is kept as HTML; turning it into plain text makes its line breaks newlines, which
    // the search below relies on.
    const std::string selectedLog =
        QTextDocumentFragment::fromHtml(w->txtRecStr()).toPlainText().toStdString();
    EXPECT_NE(selectedLog.find("标签别名：\n销售额=销售金额"), std::string::npos) << selectedLog;
    // Ticked before the scan, so that the verdicts and the fourth column are worked out with the
    // fold in force.
    w->form().cbBiaoqianGuiyi->setChecked(true);
    scan();
    // ASSERT, because with only three columns there would be no header item 3 to dereference.
    ASSERT_EQ(w->form().tableWidget->columnCount(), 4);
    EXPECT_EQ(w->form().tableWidget->horizontalHeaderItem(3)->text(), QStringLiteral("所用别名"));
    EXPECT_EQ(table(), (QStringList{"a.xlsx||能|", "b.xlsx||能|销售金额→销售额", "c.xlsx||能|ＱＴＹ→QTY",
                                    "d.xlsx|销售金额|不能|"}));
    const std::string byWindow = mergeTo();
    // The verb with the same aliases and fold writes the same workbook.
    const std::string byVerb = testsupport::tempDir() + "/动词.xlsx";
    Strings args = f.merge(byVerb);
    args.insert(args.end(), {"--alias", "销售额=销售金额", "--fold-labels"});
    std::string err;
    ASSERT_EQ(verb(args, &err), batch::kDone) << err;
    EXPECT_EQ(mergedRows(byWindow), mergedRows(byVerb));
    // The heading and the rows of a, b and c. Without this check the comparison above would also
    // hold for two empty results.
    EXPECT_EQ(mergedRows(byWindow).size(), 4u);

    // A refresh forgets the template and its aliases: a template added again without them merges as always.
    w->form().btFreshHBMB->click();
    // The empty argument also empties the alias box, so nothing typed earlier is taken up again.
    ASSERT_TRUE(addTemplate(QString()));
    w->form().cbBiaoqianGuiyi->setChecked(false);
    scan();
    EXPECT_EQ(w->form().tableWidget->columnCount(), 3);
}

TEST_F(AliasWindow, AnAliasOfNoTemplateLabelIsRefusedOnAdding) {
    // The first line is valid by itself, yet the bad second line refuses the whole add: no
    // template is kept with only part of its aliases.
    EXPECT_FALSE(addTemplate(QStringLiteral("销售额=销售金额\n件数=数量")));
    const auto errors = d.of("critical");
    // Stops the test here, since back() on an empty list is undefined.
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors.back().text.contains(QStringLiteral("标签别名第2行的[件数]不是模板中的标签。")))
        << errors.back().text.toStdString();
    EXPECT_EQ(w->HBMBModel, nullptr);
}

}  // namespace
