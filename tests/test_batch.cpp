// The batch verbs beside the windows: each verb, given the same input and options as a window
// driven offscreen through the dialogs seam, writes the same workbook, cell by cell; refused
// input exits 1 with the window's text on standard error, a failure exits 2; the program runs
// its verbs without a display. Fixtures: the tools' fixtures (see their make_fixtures.py) and
// workbooks written here with the project's writer.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QtWidgets>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "ui/dialogs.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/log_pane.h"
#include "sheet/folder.h"
#include "sheet/own_output.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "support/run_verb.h"
#include "support/key_match_cases.h"
#include "support/readback.h"
#include "support/stored_zip.h"
#include "support/test_support.h"
#include "support/user_workbook.h"
#include "tools/extract/gather.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"

namespace {

using Strings = std::vector<std::string>;
using testsupport::Grid;

QString Q(const char* s) { return QString::fromUtf8(s); }
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string fx(const std::string& name) { return testsupport::fixture(name); }

struct Quiet {
    Quiet() { ui::LogPane::pauseMs() = 0; }
};
const Quiet quiet;

// Every cell of the first sheet of a written workbook, with its kind: "I:", "D:", "T:", "E:".
Grid readBack(const std::string& path) { return testsupport::readBackGrid(path, testsupport::kindText); }

// Runs a verb in this process; its error stream's text into *err.
using testsupport::verb;

// Expects the verb's workbook to be the window's, cell by cell, and not trivially small.
void expectSame(const std::string& window, const std::string& verbOut, std::size_t minRows = 2) {
    ASSERT_TRUE(QFileInfo::exists(Q(window))) << window;
    ASSERT_TRUE(QFileInfo::exists(Q(verbOut))) << verbOut;
    const Grid a = readBack(window), b = readBack(verbOut);
    EXPECT_GE(a.size(), minRows);
    EXPECT_GRID(b, a);
}

sheet::CellValue T(const char* s) { return sheet::CellValue::text(s); }
sheet::CellValue N(double d) { return sheet::CellValue::decimal(d); }

void save(const std::string& path, const sheet::RowList& rows) {
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(path, rows, &error)) << error;
}

// ---- two tables ------------------------------------------------------------------------------------

// A: labels in row 1, data from row 2. B: three title rows, labels in row 4, a units row, data
// from row 6 (the windows' start values for each).
struct TwoTables {
    std::string dir = testsupport::tempDir();
    std::string a = dir + "/A表.xlsx", b = dir + "/B表.xlsx";
    TwoTables() {
        save(a, {{T("名称"), T("年龄"), T("城市")},
                 {T("甲"), N(30), T("北京")},
                 {T("乙"), N(45), T("")},
                 {T("丙"), N(20), T("上海")},
                 {T("丁"), N(50.5), T("广州")},
                 {T("甲"), N(33), T("深圳")},
                 {N(12), N(8), T("None")},
                 {T("张三 "), N(1), T("x")}});
        save(b, {{T("表一")},
                 {},
                 {},
                 {T("名称"), T("姓名"), T("电话"), T("金额"), T("年龄")},
                 {T("单位")},
                 {T("甲"), T("张三"), T("13800000000"), N(100), N(30)},
                 {T("乙"), T("李四"), N(139), N(0), N(44)},
                 {T("甲"), T("王五"), T("137"), N(-5), N(33)},
                 {T("戊"), T("赵六"), T("136"), N(7), N(1)},
                 {T("12"), T("钱七"), T("135"), N(3.5), N(8)},
                 {T("丙"), T("孙八"), T(""), N(2), N(21)}});
    }
};

class TwoTableWindow : public ::testing::Test {
protected:
    ui::ScriptedDialogs d;
    std::unique_ptr<Win2biaoFind> w = std::make_unique<Win2biaoFind>();
    TwoTables t;

    void SetUp() override {
        w->show();
        QApplication::processEvents();
        w->form().spinBoxAbN1->setValue(1);
        w->form().spinBoxAbN2->setValue(2);
        d.answerConfirm(true);
        d.answerFile(Q(t.a));
        w->form().btDaoruAbiao->click();
        w->form().spinBoxBbN1->setValue(4);
        w->form().spinBoxBbN2->setValue(6);
        d.answerConfirm(true);
        d.answerFile(Q(t.b));
        w->form().btDaoruBbiao->click();
        ASSERT_EQ(w->form().tbABnum->text(), "7");
        ASSERT_EQ(w->form().tbBBnum->text(), "6");
    }
    void pick(QWidget* panel, const char* label, QAbstractButton* button) {
        QRadioButton* found = nullptr;
        for (auto* rb : panel->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly))
            if (rb->text() == Q(label)) found = rb;
        ASSERT_NE(found, nullptr) << label;
        QApplication::processEvents();
        QTest::mouseClick(found, Qt::LeftButton);
        ASSERT_TRUE(found->isChecked()) << label;
        button->click();
    }
};

TEST_F(TwoTableWindow, CompareWritesTheWindowsFourWorkbooks) {
    pick(w->form().PnlRBLSZDLabelsA, "名称", w->form().btSetABijiao);
    pick(w->form().PnlRBLSZDLabelsA, "年龄", w->form().btSetABijiao);
    pick(w->form().PnlRBLSZDLabelsB, "名称", w->form().btSetBBijiao);
    pick(w->form().PnlRBLSZDLabelsB, "年龄", w->form().btSetBBijiao);
    d.answerConfirm(true);
    w->form().btStartBijiaoLB->click();
    ASSERT_EQ(w->form().tbABresult->toPlainText(), Q("A、B表相同数[3]；A表不同数[4]；B表不同数[3]。"));
    const std::string byWindow = t.dir + "/窗口", byVerb = t.dir + "/动词/新";
    ASSERT_TRUE(QDir().mkpath(Q(byWindow)));
    d.answerFile(Q(byWindow));
    w->form().btOut4AB->click();

    std::string err;
    ASSERT_EQ(verb({"compare", t.a, t.b, "--key", "名称,年龄", "-o", byVerb}, &err), batch::kDone) << err;
    EXPECT_NE(err.find("A、B表相同数[3]；A表不同数[4]；B表不同数[3]。"), std::string::npos) << err;
    for (const char* name : {"A表相同.xlsx", "A表不同.xlsx", "B表相同.xlsx", "B表不同.xlsx"}) {
        SCOPED_TRACE(name);
        expectSame(byWindow + "/" + name, byVerb + "/" + name, 3);
    }
}

// The window's listing of what changed (its tick box) and the verb's --changes write the same
// five workbooks; the count is in both summaries.
TEST_F(TwoTableWindow, CompareWithChangesWritesTheWindowsListing) {
    pick(w->form().PnlRBLSZDLabelsA, "名称", w->form().btSetABijiao);
    pick(w->form().PnlRBLSZDLabelsB, "名称", w->form().btSetBBijiao);
    w->form().cbChayiMingxi->setChecked(true);
    d.answerConfirm(true);
    w->form().btStartBijiaoLB->click();
    const std::string summary = w->form().tbABresult->toPlainText().toStdString();
    ASSERT_NE(summary.find("相同行中值不同的单元格数["), std::string::npos) << summary;
    const std::string byWindow = t.dir + "/窗口明细", byVerb = t.dir + "/动词明细";
    ASSERT_TRUE(QDir().mkpath(Q(byWindow)));
    d.answerFile(Q(byWindow));
    w->form().btOut4AB->click();

    std::string err;
    ASSERT_EQ(verb({"compare", t.a, t.b, "--key", "名称", "--changes", "-o", byVerb}, &err), batch::kDone)
        << err;
    EXPECT_NE(err.find(summary), std::string::npos) << err;
    EXPECT_NE(err.find("已经输出四个表和两表差异明细.xlsx在目录["), std::string::npos) << err;
    for (const std::string& name : twotable::output_names(true)) {
        SCOPED_TRACE(name);
        expectSame(byWindow + "/" + name, byVerb + "/" + name, 2);
    }
    EXPECT_EQ(readBack(byVerb + "/两表差异明细.xlsx")[0],
              (std::vector<std::string>{"T:名称", "T:标签", "T:A表值", "T:B表值"}));

    // Without --changes nothing more is written, and the summary is the four tables' own.
    const std::string plainOut = t.dir + "/动词四表";
    ASSERT_EQ(verb({"compare", t.a, t.b, "--key", "名称", "-o", plainOut}, &err), batch::kDone) << err;
    EXPECT_EQ(err.find("相同行中值不同的单元格数"), std::string::npos) << err;
    EXPECT_FALSE(QFileInfo::exists(Q(plainOut + "/两表差异明细.xlsx")));

    // A listing that would replace an input is refused before anything is written.
    const std::string inputs = t.dir + "/输入", b2 = inputs + "/两表差异明细.xlsx";
    ASSERT_TRUE(QDir().mkpath(Q(inputs)));
    ASSERT_TRUE(QFile::copy(Q(t.b), Q(b2)));
    EXPECT_EQ(verb({"compare", t.a, b2, "--key", "名称", "--changes", "-o", inputs}, &err), batch::kRefused);
    EXPECT_NE(err.find("就是输入文件"), std::string::npos) << err;
    EXPECT_FALSE(QFileInfo::exists(Q(inputs + "/A表相同.xlsx")));
}

TEST_F(TwoTableWindow, LookupWritesTheWindowsResult) {
    struct Case {
        const char* name;
        const char* returns;  // return labels, in order
        QRadioButton* policy;
        const char* policyArg;
        const char* aIf;  // nullptr: no A condition
        const char* bIf;
        const char* notFound;
    } cases[] = {
        {"all", "姓名,电话", w->form().rb1AllRow, "all", nullptr, nullptr, "未找到"},
        {"first", "姓名,电话", w->form().rb2FirstRow, "first", nullptr, nullptr, "未找到"},
        {"last, B condition, own not-found text", "电话,金额,名称", w->form().rb3LastRow, "last", nullptr,
         "【金额】>0", "无"},
        {"A condition, empty not-found text", "姓名", w->form().rb1AllRow, "all",
         "【年龄】>=30 and 【城市】!=''", nullptr, ""},
        {"both conditions", "年龄", w->form().rb1AllRow, "all", "【年龄】<40", "【姓名】!='王五'", "未找到"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->form().btQuxiaoBParam3->click();
        pick(w->form().PnlRBLSZDLabelsA, "名称", w->form().btSetAParam1);
        pick(w->form().PnlRBLSZDLabelsB, "名称", w->form().btSetBParam2);
        for (const QString& r : Q(c.returns).split(','))
            pick(w->form().PnlRBLSZDLabelsB, r.toUtf8().constData(), w->form().btSetBParam3);
        c.policy->setChecked(true);
        w->form().cbAbiaoTiaojian->setChecked(c.aIf != nullptr);
        w->form().txtAbiaoTiaojian->setPlainText(c.aIf ? Q(c.aIf) : QString());
        w->form().cbBbiaoTiaojian->setChecked(c.bIf != nullptr);
        w->form().txtBbiaoTiaojian->setPlainText(c.bIf ? Q(c.bIf) : QString());
        w->form().txtVlkNoFind->setText(Q(c.notFound));
        const std::string byWindow = testsupport::tempDir() + "/窗口.xlsx",
                          byVerb = testsupport::tempDir() + "/动词.xlsx";
        d.clear();
        d.answerConfirm(true);
        d.answerFile(Q(byWindow));
        w->form().btOutVlkupTbl->click();
        ASSERT_EQ(d.last().kind, "information") << d.last().text.toStdString();

        Strings args = {"lookup",    t.a,           t.b,        "--a-key", "名称",
                        "--b-key",   "名称",        "--return", c.returns, "--policy",
                        c.policyArg, "--not-found", c.notFound, "-o",      byVerb};
        if (c.aIf) args.insert(args.end(), {"--a-if", c.aIf});
        if (c.bIf) args.insert(args.end(), {"--b-if", c.bIf});
        std::string err;
        ASSERT_EQ(verb(args, &err), batch::kDone) << err;
        expectSame(byWindow, byVerb, 8);
    }
}

TEST_F(TwoTableWindow, LookupRefusalsAreTheWindows) {
    // The window's texts where the window has the case; the verb's own for what only a command
    // line can get wrong.
    struct Case {
        Strings extra;
        const char* text;
    } cases[] = {
        {{"--a-if", "  "}, "请填写A表条件表达式。"},
        {{"--b-if", "【年纪】>1"}, "B表条件表达式中的【年纪】为B表无效标签。"},
        {{"--a-if", "【名称】!='' and"},
         "A表条件表达式“【名称】!='' and”不完整：写到末尾还缺少内容（如运算对象、右括号或引号）：【名称】!='' and▲"},
        {{"--return", "姓名,姓名"}, "该标签已添加，不能重复添加。"},
        {{"--return", "地址"}, "B表中没有标签[地址]。"},
        {{"--policy", "some"}, "--policy 须为 all、first、last 或 join：some"},
        {{"--a-rows", "0,2"}, "--a-rows 的标签行须为1至10的整数：0"},
        {{"--bogus", "1"}, "未知选项：--bogus"},
    };
    for (const Case& c : cases) {
        Strings args = {"lookup",   t.a,    t.b,  "--a-key",           "名称", "--b-key", "名称",
                        "--return", "姓名", "-o", t.dir + "/拒绝.xlsx"};
        // A later value of an option replaces an earlier one.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string err;
        EXPECT_EQ(verb(args, &err), batch::kRefused) << c.text;
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        EXPECT_FALSE(QFileInfo::exists(Q(t.dir + "/拒绝.xlsx")));
    }
    std::string err;
    EXPECT_EQ(verb({"compare", t.a, t.b, "--key", "名称,年龄", "--b-key", "名称", "-o", t.dir + "/c"}, &err),
              batch::kRefused);
    EXPECT_NE(err.find("A表与B表的比较标签个数不同。"), std::string::npos) << err;
    EXPECT_EQ(verb({"compare", t.a, t.b, "--key", "城市", "--b-key", "姓名", "-o", t.dir + "/c"}, &err),
              batch::kRefused);
    EXPECT_NE(err.find("A、B表没有相同的，无需输出。"), std::string::npos) << err;
    EXPECT_EQ(verb({"lookup", t.dir + "/无此文件.xlsx", t.b, "--a-key", "名称", "--b-key", "名称", "--return",
                    "姓名", "-o", t.dir + "/x.xlsx"},
                   &err),
              batch::kRefused);
    EXPECT_NE(err.find("加载A表失败："), std::string::npos) << err;
    // The two tables are read at the same time: a refusal of A still comes first, and alone.
    const struct {
        std::string a, b;
        const char *refusal, *not_said;
    } unreadable[] = {
        {t.dir + "/无此文件.xlsx", t.dir + "/也无此文件.xlsx", "加载A表失败：", "加载B表失败："},
        {t.a, t.dir + "/也无此文件.xlsx", "加载B表失败：", "加载A表失败："},
    };
    for (const auto& u : unreadable)
        for (const char* v : {"lookup", "compare"}) {
            const Strings args =
                std::string(v) == "lookup"
                    ? Strings{v,      u.a,        u.b,    "--a-key", "名称",           "--b-key",
                              "名称", "--return", "姓名", "-o",      t.dir + "/x.xlsx"}
                    : Strings{v, u.a, u.b, "--key", "名称", "-o", t.dir + "/c"};
            EXPECT_EQ(verb(args, &err), batch::kRefused) << v << " " << u.refusal;
            EXPECT_NE(err.find(u.refusal), std::string::npos) << err;
            EXPECT_EQ(err.find(u.not_said), std::string::npos) << err;
        }
}

// Two thousand rows of A and of B under one key (the key column empty in both tables): first
// and last write a row for each row of A; all would make 4,000,001 rows and is refused with the
// window's text before anything is written. The comparison of the same tables.
TEST(BatchTwoTables, RowsSharingOneKey) {
    constexpr int n = 2000;
    const std::string dir = testsupport::tempDir(), a = dir + "/A.xlsx", b = dir + "/B.xlsx";
    sheet::RowList ta = {{T("键"), T("编号")}}, tb = {{T("键"), T("姓名")}};
    for (int i = 1; i <= n; ++i) {
        ta.push_back({sheet::CellValue(), sheet::CellValue::text("a" + std::to_string(i))});
        tb.push_back({sheet::CellValue(), sheet::CellValue::text("n" + std::to_string(i))});
    }
    save(a, ta);
    save(b, tb);
    const auto lookup = [&](const char* policy, const std::string& out, std::string* err) {
        return verb({"lookup", a, b, "--a-key", "键", "--b-key", "键", "--return", "姓名", "--policy", policy,
                     "--b-rows", "1,2", "-o", out},
                    err);
    };
    std::string err;
    const std::string all = dir + "/all.xlsx";
    EXPECT_EQ(lookup("all", all, &err), batch::kRefused) << err;
    EXPECT_NE(
        err.find(
            "查找结果共4000001行（含标签行），超出工作表的范围（最多1048576行）。重复时请返回首行或末行。"),
        std::string::npos)
        << err;
    EXPECT_FALSE(QFileInfo::exists(Q(all)));

    for (const auto& [policy, bRow] : {std::pair{"first", 1}, std::pair{"last", n}}) {
        SCOPED_TRACE(policy);
        const std::string out = dir + "/" + policy + ".xlsx";
        ASSERT_EQ(lookup(policy, out, &err), batch::kDone) << err;
        Grid want = {{"T:B姓名", "T:键", "T:编号"}};
        for (int i = 1; i <= n; ++i)
            want.push_back({"T:n" + std::to_string(bRow), "E:", "T:a" + std::to_string(i)});
        EXPECT_GRID(readBack(out), want);
    }

    const std::string four = dir + "/four";
    ASSERT_EQ(verb({"compare", a, b, "--key", "键", "--b-rows", "1,2", "-o", four}, &err), batch::kDone)
        << err;
    EXPECT_NE(err.find("A、B表相同数[2000]；A表不同数[0]；B表不同数[1999]。"), std::string::npos) << err;
    EXPECT_EQ(readBack(four + "/A表相同.xlsx").size(), std::size_t(n) + 1);
    EXPECT_EQ(readBack(four + "/B表相同.xlsx").size(), 2u);
    EXPECT_EQ(readBack(four + "/B表不同.xlsx").size(), std::size_t(n));
}

// ---- key matching and every match in one cell ---------------------------------------------------------

// The window's matching options, the fourth policy, its separator and the count column give the
// verb's workbooks, with the same options on the command line.
TEST_F(TwoTableWindow, MatchingAndJoiningWriteTheWindowsWorkbooks) {
    auto& f = w->form();
    const auto tickLookup = [&](const twotable::KeyMatch& m) {
        f.cbVlkKongge->setChecked(m.trim);
        f.cbVlkQuanjiao->setChecked(m.width);
        f.cbVlkDaxiaoxie->setChecked(m.caseless);
        f.cbVlkQiandaoling->setChecked(m.zeros);
    };
    struct Case {
        const char* name;
        QRadioButton* policy;
        const char* policyArg;
        const char* separator;  // nullptr: the default, not typed
        bool count;
        const char* match;  // --match; nullptr: none
        twotable::KeyMatch boxes;
    } cases[] = {
        {"joined with the default separator", f.rb4JoinRow, "join", nullptr, false, nullptr, {}},
        {"joined, a typed separator, the count, blanks trimmed", f.rb4JoinRow, "join", " | ", true, "trim",
         {.trim = true}},
        {"an empty separator", f.rb4JoinRow, "join", "", false, nullptr, {}},
        {"all with the count, blanks and case", f.rb1AllRow, "all", nullptr, true, "trim,case",
         {.trim = true, .caseless = true}},
        {"last with every option", f.rb3LastRow, "last", nullptr, true, "trim,width,case,zeros",
         {.trim = true, .width = true, .caseless = true, .zeros = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.btQuxiaoBParam3->click();
        pick(f.PnlRBLSZDLabelsA, "名称", f.btSetAParam1);
        pick(f.PnlRBLSZDLabelsB, "名称", f.btSetBParam2);
        pick(f.PnlRBLSZDLabelsB, "姓名", f.btSetBParam3);
        pick(f.PnlRBLSZDLabelsB, "金额", f.btSetBParam3);
        c.policy->setChecked(true);
        f.txtVlkFenge->setText(c.separator ? Q(c.separator) : Q("、"));
        f.cbVlkPipeishu->setChecked(c.count);
        tickLookup(c.boxes);
        const std::string byWindow = testsupport::tempDir() + "/窗口.xlsx",
                          byVerb = testsupport::tempDir() + "/动词.xlsx";
        d.clear();
        d.answerConfirm(true);
        d.answerFile(Q(byWindow));
        f.btOutVlkupTbl->click();
        ASSERT_EQ(d.last().kind, "information") << d.last().text.toStdString();

        Strings args = {"lookup",   t.a,         t.b,      "--a-key", "名称", "--b-key", "名称",
                        "--return", "姓名,金额", "--policy", c.policyArg, "-o", byVerb};
        if (c.separator) args.insert(args.end(), {"--sep", c.separator});
        if (c.count) args.push_back("--count");
        if (c.match) args.insert(args.end(), {"--match", c.match});
        std::string err;
        ASSERT_EQ(verb(args, &err), batch::kDone) << err;
        expectSame(byWindow, byVerb, 8);
        const std::string note = twotable::key_match_note(c.boxes);
        EXPECT_NE(err.find("已经输出 " + byVerb + "。" + note + "\n"), std::string::npos) << err;
    }
    // The first case's workbook, as the joined policy writes it: 甲 has two matches in B.
    std::string err;
    const std::string joined = t.dir + "/合并.xlsx";
    ASSERT_EQ(verb({"lookup", t.a, t.b, "--a-key", "名称", "--b-key", "名称", "--return", "姓名,金额", "--policy",
                    "join", "--count", "-o", joined},
                   &err),
              batch::kDone)
        << err;
    const Grid got = readBack(joined);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], (Strings{"T:B姓名", "T:B金额", "T:匹配数", "T:名称", "T:年龄", "T:城市"}));
    EXPECT_EQ(got[1], (Strings{"T:张三、王五", "T:100、-5", "D:2.0", "T:甲", "D:30.0", "T:北京"}));
}

TEST_F(TwoTableWindow, MatchingComparisonWritesTheWindowsFourWorkbooks) {
    auto& f = w->form();
    pick(f.PnlRBLSZDLabelsA, "名称", f.btSetABijiao);
    pick(f.PnlRBLSZDLabelsB, "名称", f.btSetBBijiao);
    f.cbBijiaoKongge->setChecked(true);
    f.cbBijiaoDaxiaoxie->setChecked(true);
    d.answerConfirm(true);
    f.btStartBijiaoLB->click();
    // "张三 " of A is not a key of B whatever is trimmed; the summary says which options were on.
    const QString summary = Q("A、B表相同数[5]；A表不同数[2]；B表不同数[2]。匹配时：去首尾空格、不分大小写。");
    ASSERT_EQ(f.tbABresult->toPlainText(), summary);
    const std::string byWindow = t.dir + "/窗口", byVerb = t.dir + "/动词";
    ASSERT_TRUE(QDir().mkpath(Q(byWindow)));
    d.answerFile(Q(byWindow));
    f.btOut4AB->click();
    std::string err;
    ASSERT_EQ(verb({"compare", t.a, t.b, "--key", "名称", "--match", "case,trim", "-o", byVerb}, &err),
              batch::kDone)
        << err;
    EXPECT_NE(err.find(summary.toStdString() + "\n"), std::string::npos) << err;
    for (const char* name : {"A表相同.xlsx", "A表不同.xlsx", "B表相同.xlsx", "B表不同.xlsx"}) {
        SCOPED_TRACE(name);
        expectSame(byWindow + "/" + name, byVerb + "/" + name, 3);
    }
}

// The pairs of the key table, one a row of A and of B, through both verbs under each set of
// options: the comparison pairs, and the lookup finds, exactly the pairs that match under it.
TEST(BatchTwoTables, KeyPairsMatchUnderEachOption) {
    const auto& pairs = testsupport::keyPairs();
    const std::string dir = testsupport::tempDir(), a = dir + "/A.xlsx", b = dir + "/B.xlsx";
    sheet::RowList ta = {{T("编号"), T("键")}}, tb = {{T("键"), T("号")}};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        ta.push_back({sheet::CellValue::text("a" + n), sheet::CellValue::text(pairs[i].a)});
        tb.push_back({sheet::CellValue::text(pairs[i].b), sheet::CellValue::text("b" + n)});
    }
    ASSERT_TRUE(testsupport::saveUserWorkbook(a, ta));
    ASSERT_TRUE(testsupport::saveUserWorkbook(b, tb));
    for (const auto& set : testsupport::keyMatchSets()) {
        SCOPED_TRACE(set.name);
        Grid sameA = {{"T:编号", "T:键"}}, looked = {{"T:B号", "T:编号", "T:键"}};
        std::size_t same = 0;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const std::string n = std::to_string(i + 1), key = std::string("T:") + pairs[i].a;
            const bool match = pairs[i].*set.expect;
            if (match) {
                ++same;
                sameA.push_back({"T:a" + n, key});
            }
            looked.push_back({match ? "T:b" + n : "T:未找到", "T:a" + n, key});
        }
        Strings extra;
        if (*set.list) extra = {"--match", set.list};
        const std::string four = dir + "/" + set.name, out = dir + "/" + set.name + ".xlsx";
        Strings compare = {"compare", a, b, "--key", "键", "--b-rows", "1,2", "-o", four};
        compare.insert(compare.end(), extra.begin(), extra.end());
        std::string err;
        ASSERT_EQ(verb(compare, &err), batch::kDone) << err;
        const std::string rest = std::to_string(pairs.size() - same);
        EXPECT_NE(err.find("A、B表相同数[" + std::to_string(same) + "]；A表不同数[" + rest + "]；B表不同数[" + rest +
                           "]。" + twotable::key_match_note(set.match) + "\n"),
                  std::string::npos)
            << err;
        EXPECT_GRID(readBack(four + "/A表相同.xlsx"), sameA);

        Strings lookup = {"lookup", a,      b,        "--a-key", "键", "--b-key", "键", "--return",
                          "号",     "--b-rows", "1,2", "--policy", "first", "-o", out};
        lookup.insert(lookup.end(), extra.begin(), extra.end());
        ASSERT_EQ(verb(lookup, &err), batch::kDone) << err;
        EXPECT_GRID(readBack(out), looked);
    }
}

TEST_F(TwoTableWindow, MatchingAndJoiningRefusals) {
    const std::string out = t.dir + "/拒绝.xlsx";
    const Strings lookup = {"lookup", t.a, t.b, "--a-key", "名称", "--b-key", "名称", "--return", "姓名", "-o", out};
    struct Case {
        Strings extra;
        const char* text;
    } cases[] = {
        {{"--match", "trim,blank"}, "--match 只能是 trim、width、case、zeros（英文逗号分开）：blank"},
        {{"--sep", "；"}, "--sep 只用于 --policy join。"},
        {{"--policy", "first", "--sep", "；"}, "--sep 只用于 --policy join。"},
        {{"--count=yes"}, "选项 --count 不带值。"},
    };
    for (const Case& c : cases) {
        Strings args = lookup;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string err;
        EXPECT_EQ(verb(args, &err), batch::kRefused) << c.text;
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        EXPECT_FALSE(QFileInfo::exists(Q(out)));
    }
    std::string err;
    EXPECT_EQ(verb({"compare", t.a, t.b, "--key", "名称", "--match", "width,Zeros", "-o", t.dir + "/c"}, &err),
              batch::kRefused);
    EXPECT_NE(err.find("--match 只能是 trim、width、case、zeros（英文逗号分开）：Zeros"), std::string::npos) << err;
    EXPECT_FALSE(QFileInfo::exists(Q(t.dir + "/c")));

    // A joined cell longer than a cell holds: the window's refusal, nothing written.
    const std::string a = t.dir + "/长A.xlsx", b = t.dir + "/长B.xlsx";
    sheet::RowList tb = {{T("键"), T("说明")}};
    for (int i = 0; i < 3; ++i) tb.push_back({T("k"), sheet::CellValue::text(std::string(12000, 'x'))});
    ASSERT_TRUE(testsupport::saveUserWorkbook(a, {{T("键")}, {T("z")}, {T("k")}}));
    ASSERT_TRUE(testsupport::saveUserWorkbook(b, tb));
    EXPECT_EQ(verb({"lookup", a, b, "--a-key", "键", "--b-key", "键", "--return", "说明", "--b-rows", "1,2",
                    "--policy", "join", "-o", out},
                   &err),
              batch::kRefused);
    EXPECT_NE(err.find("A表第2行的3个匹配合并为一格后，B说明列有36002个字符，超过一个单元格最多能放的32767个字符。"
                       "请改为返回全部（每个匹配一行）。"),
              std::string::npos)
        << err;
    EXPECT_FALSE(QFileInfo::exists(Q(out)));
}

TEST(BatchTwoTables, HelpTellsTheMatchingOptionsAndTheFourthPolicy) {
    const auto help = [](const char* v) {
        std::ostringstream out, err;
        EXPECT_EQ(batch::run({v, "--help"}, out, err), batch::kDone);
        return out.str();
    };
    const std::string compare = help("compare"), lookup = help("lookup");
    for (const char* said : {"--match", "trim", "width", "case", "zeros", "0、00、000都为0"})
        EXPECT_NE(compare.find(said), std::string::npos) << said;
    for (const char* said : {"--match", "--policy all|first|last|join", "--sep", "--count", "匹配数", "32767"})
        EXPECT_NE(lookup.find(said), std::string::npos) << said;
    // The listing of what changed, and the rows guessed.
    for (const char* said :
         {"--changes", "两表差异明细.xlsx", "另输出两表差异明细", "1048576", "--a-rows L,D", "auto"})
        EXPECT_NE(compare.find(said), std::string::npos) << said;
    EXPECT_NE(lookup.find("auto"), std::string::npos);
    EXPECT_NE(help("merge").find("--label-row N        标签行，1至10，默认4；写 auto"), std::string::npos);
}

// An ID held as text with a point and a zero (as some systems export it) is read as the
// integer of its digits, every one kept: it finds its own row in B, not that of an ID whose
// last digits differ (the nearest double of both is the same number).
TEST(BatchTwoTables, AnIdKeepsEveryDigitAsALookupKey) {
    const std::string dir = testsupport::tempDir();
    const std::string a = dir + "/A.xlsx", b = dir + "/B.xlsx", out = dir + "/结果.xlsx";
    save(a, {{T("身份证号"), T("金额")}, {T("110101199003074578.0"), N(5)}});
    save(b, {{T("身份证号"), T("姓名")},
             {T("110101199003074576"), T("张三")},
             {T("110101199003074578"), T("李四")}});
    std::string err;
    ASSERT_EQ(verb({"lookup", a, b, "--a-key", "身份证号", "--b-key", "身份证号", "--return", "姓名",
                    "--b-rows", "1,2", "-o", out},
                   &err),
              batch::kDone)
        << err;
    const Grid g = readBack(out);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[1].at(0), "T:李四");
}

// ---- merge -------------------------------------------------------------------------------------------

class MergeBoth : public ::testing::Test {
protected:
    ui::ScriptedDialogs d;
    std::unique_ptr<WinXlsHebing> w = std::make_unique<WinXlsHebing>();
};

TEST_F(MergeBoth, MergeWritesTheWindowsWorkbook) {
    const std::string sample = fx("merge/样表.xlsx"), tree = fx("merge/tree");
    // The window's template stays selected; each case sets the options, scans and merges.
    d.answerConfirm(true);
    d.answerFile(Q(sample));
    w->form().btBrowsHBmb->click();
    d.answerConfirm(true);
    w->form().btAddHBmb->click();
    ASSERT_NE(w->HBMBModel, nullptr);
    qobject_cast<QPushButton*>(w->form().tableViewHBmb->indexWidget(w->HBMBModel->index(0, 0)))->click();
    ASSERT_TRUE(w->templateSelected());

    struct Case {
        const char* name;
        bool changshi;
        int digits;
        bool serialOnly;
        Strings options;
    } cases[] = {
        {"defaults", true, 8, false, {}},
        {"no numbers", false, 8, false, {"--no-numbers"}},
        {"four digits", true, 4, false, {"--digits", "4"}},
        {"serial rows only", true, 8, true, {"--serial-only", "--label-row=4", "--data-row=6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->form().cbChangshi2->setChecked(c.changshi);
        w->form().spinBox82->setValue(c.digits);
        w->form().cbNoDataRow->setChecked(c.serialOnly);
        d.answerFile(Q(tree));
        w->form().btBrowsHBDir->click();
        const std::string byWindow = testsupport::tempDir() + "/窗口.xlsx",
                          byVerb = testsupport::tempDir() + "/动词.xlsx";
        d.clear();
        d.answerConfirm(true);
        d.answerFile(Q(byWindow));
        w->form().btStartHeBing->click();
        ASSERT_EQ(d.last().kind, "information") << d.last().text.toStdString();

        Strings args = {"merge", tree, "--template", sample, "-o", byVerb};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string err;
        // broken.xls could not be read: the result is written all the same, and the exit code says so.
        ASSERT_EQ(verb(args, &err), batch::kLeftOut) << err;
        expectSame(byWindow, byVerb, 4);
        EXPECT_NE(err.find("已合并保存为：" + byVerb + "，另有1个文件未能读取，见日志"), std::string::npos)
            << err;
        // The window's log lines, as plain text.
        const QString log = QTextDocumentFragment::fromHtml(w->txtRecStr()).toPlainText();
        for (const char* line :
             {"文件[y.XLSX]中的标签[备注]不在模板标签中，不能合并。", "文件[broken.xls]无法读取：",
              "不能合并的文件[2]个", "可以合并的文件[3]个", "正在合并：b.xls"}) {
            EXPECT_TRUE(log.contains(Q(line))) << line;
            EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
        }
    }
}

// --label-row auto and --a-rows/--b-rows auto take the rows the windows' tick boxes 自动识别
// guess, and write what the rows given by hand write.
TEST(BatchAutoRows, GuessedRowsWriteWhatTheRowsGivenWrite) {
    const std::string sample = fx("merge/样表.xlsx"), tree = fx("merge/tree"), dir = testsupport::tempDir();
    std::string err;
    ASSERT_EQ(verb({"merge", tree, "--template", sample, "--label-row", "4", "--data-row", "6", "-o",
                    dir + "/手.xlsx"}),
              batch::kLeftOut);
    ASSERT_EQ(
        verb({"merge", tree, "--template", sample, "--label-row", "auto", "-o", dir + "/自动.xlsx"}, &err),
        batch::kLeftOut)
        << err;
    EXPECT_NE(err.find("已识别模板文件：第4行为标签名、第6行开始为数据。"), std::string::npos) << err;
    expectSame(dir + "/手.xlsx", dir + "/自动.xlsx", 4);
    // A data row given beside it stands.
    ASSERT_EQ(verb({"merge", tree, "--template", sample, "--label-row", "auto", "--data-row", "5", "-o",
                    dir + "/自动5.xlsx"},
                   &err),
              batch::kLeftOut);
    ASSERT_EQ(verb({"merge", tree, "--template", sample, "--data-row", "5", "-o", dir + "/手5.xlsx"}),
              batch::kLeftOut);
    expectSame(dir + "/手5.xlsx", dir + "/自动5.xlsx", 4);

    TwoTables t;
    ASSERT_EQ(verb({"compare", t.a, t.b, "--key", "名称", "-o", dir + "/手"}), batch::kDone);
    ASSERT_EQ(verb({"compare", t.a, t.b, "--key", "名称", "--a-rows", "auto", "--b-rows", "auto", "-o",
                    dir + "/自动"},
                   &err),
              batch::kDone)
        << err;
    EXPECT_NE(err.find("已识别A表：第1行为标签名、第2行开始为数据。"), std::string::npos) << err;
    EXPECT_NE(err.find("已识别B表：第4行为标签名、第6行开始为数据。"), std::string::npos) << err;
    for (const std::string& name : twotable::output_names())
        expectSame(dir + "/手/" + name, dir + "/自动/" + name, 2);
    ASSERT_EQ(verb({"lookup", t.a, t.b, "--a-key", "名称", "--b-key", "名称", "--return", "电话", "--b-rows",
                    "auto", "-o", dir + "/查找.xlsx"},
                   &err),
              batch::kDone)
        << err;
    ASSERT_EQ(verb({"lookup", t.a, t.b, "--a-key", "名称", "--b-key", "名称", "--return", "电话", "-o",
                    dir + "/查找手.xlsx"}),
              batch::kDone);
    expectSame(dir + "/查找手.xlsx", dir + "/查找.xlsx", 3);

    // Nothing like labels: refused, naming the option to use.
    const std::string numbers = dir + "/数.xlsx";
    ASSERT_TRUE(testsupport::saveUserWorkbook(numbers, {{N(1), N(2)}, {N(3), N(4)}}));
    EXPECT_EQ(verb({"compare", numbers, t.b, "--key", "名称", "--a-rows", "auto", "-o", dir + "/无"}, &err),
              batch::kRefused);
    EXPECT_NE(err.find("未能识别A表的标签行，请用 --a-rows 指定标签行和数据行。"), std::string::npos) << err;
    EXPECT_EQ(
        verb({"merge", tree, "--template", numbers, "--label-row", "auto", "-o", dir + "/无.xlsx"}, &err),
        batch::kRefused);
    EXPECT_NE(err.find("未能识别模板文件的标签行，请用 --label-row 和 --data-row 指定。"), std::string::npos)
        << err;
    EXPECT_FALSE(QFileInfo::exists(Q(dir + "/无.xlsx")));
}

// A workbook holding a text longer than a cell holds (40,000 characters; a tab-separated text
// under a workbook's name, as systems export them, made here) is merged all the same, the text
// cut to 32,767 characters: the window's log and the verb's error stream name the cell.
TEST_F(MergeBoth, ATextTooLongForACellIsCutAndNamed) {
    const std::string dir = testsupport::tempDir(), folder = dir + "/单位", sample = dir + "/样表.xls";
    QDir().mkpath(Q(folder));
    const std::string heading = "\n\n\n序号\t姓名\t备注\n\n";
    std::string longText;
    for (int i = 0; i < 40000; ++i) longText += "长";
    std::ofstream(sample) << heading << "1\t王五\t无\n";
    std::ofstream(folder + "/长文本.xls") << heading << "1\t张三\t" << longText << "\n2\t李四\t短\n";
    const std::string said = "单元格[C2]的文字超过32767个字符，已截断为32767个字符";

    d.answerConfirm(true);
    d.answerFile(Q(sample));
    w->form().btBrowsHBmb->click();
    d.answerConfirm(true);
    w->form().btAddHBmb->click();
    ASSERT_NE(w->HBMBModel, nullptr);
    qobject_cast<QPushButton*>(w->form().tableViewHBmb->indexWidget(w->HBMBModel->index(0, 0)))->click();
    ASSERT_TRUE(w->templateSelected());
    d.answerFile(Q(folder));
    w->form().btBrowsHBDir->click();
    const std::string byWindow = dir + "/窗口.xlsx", byVerb = dir + "/动词.xlsx";
    d.clear();
    d.answerConfirm(true);
    d.answerFile(Q(byWindow));
    w->form().btStartHeBing->click();
    ASSERT_EQ(d.last().kind, "information") << d.last().text.toStdString();
    EXPECT_TRUE(QTextDocumentFragment::fromHtml(w->txtRecStr()).toPlainText().contains(Q(said)))
        << w->txtRecStr().toStdString();

    std::string err;
    ASSERT_EQ(verb({"merge", folder, "--template", sample, "-o", byVerb}, &err), batch::kDone) << err;
    EXPECT_NE(err.find(said + "\n已合并保存为："), std::string::npos) << err;
    expectSame(byWindow, byVerb, 3);
    const Grid g = readBack(byVerb);
    ASSERT_GE(g.size(), 2u);
    ASSERT_GE(g[1].size(), 3u);
    EXPECT_EQ(g[1][2], "T:" + longText.substr(0, 32767 * 3));
}

TEST_F(MergeBoth, MergeRefusals) {
    const std::string sample = fx("merge/样表.xlsx"), tree = fx("merge/tree"),
                      out = testsupport::tempDir() + "/m.xlsx";
    std::string err;
    // A template without 序号 and the serial option: the window's refusal.
    const std::string noSerial = testsupport::tempDir() + "/无序号.xlsx";
    save(noSerial, {{}, {}, {}, {T("姓名"), T("年龄")}});
    EXPECT_EQ(verb({"merge", tree, "--template", noSerial, "--serial-only", "-o", out}, &err),
              batch::kRefused);
    EXPECT_NE(err.find("勾选忽略序号为非数值的行时，合并模板中需有 序号 标签。"), std::string::npos) << err;
    // A sample that ends above the label row: the reason, then the window's refusal.
    EXPECT_EQ(verb({"merge", tree, "--template", noSerial, "--label-row", "9", "-o", out}, &err),
              batch::kRefused);
    EXPECT_NE(err.find("未能读取模板标签："), std::string::npos) << err;
    EXPECT_NE(err.find("模板标签不能为空。"), std::string::npos) << err;
    EXPECT_EQ(verb({"merge", tree + "/无此目录", "--template", sample, "-o", out}, &err), batch::kRefused);
    EXPECT_NE(err.find("文件夹不存在"), std::string::npos) << err;
    EXPECT_EQ(verb({"merge", tree, "-o", out}, &err), batch::kRefused);
    EXPECT_NE(err.find("缺少选项 --template。"), std::string::npos) << err;
    EXPECT_EQ(verb({"merge", tree, "--template", sample, "--digits", "1", "-o", out}, &err), batch::kRefused);
    EXPECT_EQ(verb({"merge", tree, "--template", sample, "--digits", "4", "--no-numbers", "-o", out}, &err),
              batch::kRefused);
    EXPECT_FALSE(QFileInfo::exists(Q(out)));
}

// ---- extraction and gathering -------------------------------------------------------------------

class ExtractBoth : public ::testing::Test {
protected:
    ui::ScriptedDialogs d;
    WinDuobiao w;
    std::string tree = fx("extract/tree");

    void SetUp() override {
        d.answerFile(Q(tree));
        w.form().btBrowsHBDir->click();
        ASSERT_NE(w.form().tbHBDirFilNums->text(), "0");
    }
    std::string exportTo() {
        const std::string path = testsupport::tempDir() + "/窗口.xlsx";
        d.clear();
        d.answerFile(Q(path));
        w.form().btDaochuXls->click();
        EXPECT_EQ(d.last().kind, "information");
        return path;
    }
};

TEST_F(ExtractBoth, ExtractWritesTheWindowsWorkbook) {
    // Three strips: by value with a detail column, by count keeping empty values, and a filter
    // column no sheet has.
    w.form().txtShuzu->setText(
        Q("b2 \xEF\xBC\x8C"
          "d2,d3,d4,c3,"));
    w.form().spinBoxJiaohuanRowA->setValue(2);
    w.form().cbTiaojian11->setChecked(true);
    w.form().txtXZname11->setText("c");
    w.form().txtSXname11->setText("b");
    w.form().txtBiaodashi11->setText("x>=60");
    w.form().rbAnShuzhi11->setChecked(true);
    w.form().cbTiaojian22->setChecked(true);
    w.form().txtSXname22->setText(" C");
    w.form().txtBiaodashi22->setText("X<2");
    w.form().cbNoKong22->setChecked(false);
    w.form().cbTiaojian33->setChecked(true);
    w.form().txtXZname33->setText("a");
    w.form().txtSXname33->setText("z");
    w.form().txtBiaodashi33->setText("x>0");
    w.form().btStartHeBing->click();
    for (bool changshi : {true, false}) {
        SCOPED_TRACE(changshi);
        w.form().cbChangshi->setChecked(changshi);
        const std::string byWindow = exportTo(), byVerb = testsupport::tempDir() + "/动词.xlsx";
        Strings args = {"extract",
                        tree,
                        "--cells",
                        "b2 \xEF\xBC\x8C"
                        "d2,d3,d4,c3,",
                        "--sheet",
                        "2",
                        "--filter",
                        "b/c/数值:x>=60",
                        "--filter",
                        " C/含空:X<2",
                        "--filter",
                        "z/a:x>0",
                        "-o",
                        byVerb};
        if (!changshi) args.push_back("--no-numbers");
        std::string err;
        ASSERT_EQ(verb(args, &err), batch::kLeftOut) << err;  // broken.xlsx could not be read
        expectSame(byWindow, byVerb, 5);
    }
}

TEST_F(ExtractBoth, GatherWritesTheWindowsWorkbook) {
    w.form().txtShuzu->setText("A1");
    w.form().txtHuizong->setText("d,b");
    w.form().btStartHuizong->click();
    const std::string byWindow = exportTo(), byVerb = testsupport::tempDir() + "/动词.xlsx";
    std::string err;
    ASSERT_EQ(verb({"gather", tree, "--cells", "A1", "--columns", "d,b", "-o", byVerb}, &err),
              batch::kLeftOut)
        << err;  // broken.xlsx could not be read
    expectSame(byWindow, byVerb, 3);
}

TEST_F(ExtractBoth, ExtractRefusals) {
    const std::string out = testsupport::tempDir() + "/x.xlsx";
    struct Case {
        Strings args;
        QString text;
    } cases[] = {
        {{"extract", tree, "-o", out}, extract::msg::noAddresses()},
        {{"extract", testsupport::tempDir(), "--cells", "C6", "-o", out}, extract::msg::noFiles()},
        {{"extract", tree, "--cells", "C6", "--filter", "C:", "-o", out}, Q("请填写筛选条件1中筛选表达式。")},
        {{"extract", tree, "--cells", "C6", "--filter", "C/AB:x>1", "-o", out},
         Q("筛选条件1中细则列名须为26个字母之一或空。")},
        {{"extract", tree, "--cells", "C6", "--filter", "x>1", "-o", out}, Q("筛选条件1须写作")},
        {{"extract", tree, "--cells", "C6", "--filter", "C:x>=20 and", "-o", out},
         Q("筛选条件1的筛选表达式“x>=20 and”不完整：写到末尾还缺少内容（如运算对象、右括号或引号）：x>=20 and▲")},
        {{"extract", tree, "--cells", "C6", "--sheet", "0", "-o", out}, Q("工作表序号须为1至99的整数")},
        {{"gather", tree, "--cells", "A1", "-o", out}, extract::msg::noColumns()},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(verb(c.args, &err), batch::kRefused) << c.text.toStdString();
        EXPECT_NE(err.find(c.text.toStdString()), std::string::npos) << err;
    }
    EXPECT_FALSE(QFileInfo::exists(Q(out)));
}

#ifndef _WIN32  // symbolic links: made only with a privilege there
// A verb's -o naming a symbolic link writes the file the link points to and leaves the link;
// the result is marked as this program's own output, the earlier file it replaced was not.
TEST(BatchOutput, WritesThroughALinkAndMarksItsResult) {
    const TwoTables t;
    const std::string real = t.dir + "/真的结果.xlsx", link = t.dir + "/链接.xlsx";
    testsupport::writeFile(real, "an earlier file");
    ASSERT_EQ(symlink("真的结果.xlsx", link.c_str()), 0);
    EXPECT_FALSE(sheet::is_own_output(real));
    std::string err;
    ASSERT_EQ(verb({"lookup", t.a, t.b, "--a-key", "名称", "--b-key", "名称", "--return", "姓名", "-o", link},
                   &err),
              batch::kDone)
        << err;
    EXPECT_EQ(QFileInfo(Q(link)).symLinkTarget(), QFileInfo(Q(real)).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(Q(link)).isSymLink());
    EXPECT_GE(readBack(real).size(), 9u);
    EXPECT_TRUE(sheet::is_own_output(real));
    EXPECT_EQ(testsupport::folderNames(t.dir),
              (Strings{"A表.xlsx", "B表.xlsx", "真的结果.xlsx", "链接.xlsx"}));
}
#endif

// ---- what the folder verbs read and leave out ----------------------------------------------------

namespace fs = std::filesystem;

// A folder of workbooks each folder verb reads: two that fit the merge's sample, made by
// another program (so that none is taken for one of this program's own outputs).
struct Reports {
    std::string root = testsupport::tempDir() + "/报表";
    Reports() {
        fs::create_directories(testsupport::fsPath(root + "/sub"));
        add("a.xlsx", "merge/tree/a.xlsx");
        add("sub/b.xls", "merge/tree/b.xls");
    }
    void add(const std::string& rel, const std::string& fixture) {
        fs::create_directories(testsupport::fsPath(root + "/" + rel).parent_path());
        fs::copy_file(testsupport::fsPath(fx(fixture)), testsupport::fsPath(root + "/" + rel));
    }
    // A folder one level below the deepest the walk enters, holding a workbook; its path.
    std::string tooDeep() {
        std::string p = root + "/深";
        for (int i = 0; i < sheet::kMaxFolderDepth; ++i) p += "/d";
        fs::create_directories(testsupport::fsPath(p));
        fs::copy_file(testsupport::fsPath(fx("merge/tree/a.xlsx")), testsupport::fsPath(p + "/深处.xlsx"));
        return p;
    }
    Strings merge(const std::string& out) const {
        return {"merge", root, "--template", fx("merge/样表.xlsx"), "-o", out};
    }
    Strings extract(const std::string& out) const { return {"extract", root, "--cells", "B6,C6", "-o", out}; }
    Strings gather(const std::string& out) const {
        return {"gather", root, "--cells", "A1", "--columns", "B", "-o", out};
    }
    std::vector<std::pair<const char*, Strings>> verbs(const std::string& out) const {
        return {{"merge", merge(out)}, {"extract", extract(out)}, {"gather", gather(out)}};
    }
};

bool hasLine(const std::string& err, const std::string& line) {
    return ("\n" + err).find("\n" + line + "\n") != std::string::npos;
}

// 0 only when every input was read; 3 when the result was written without some, each named
// on standard error and counted in the closing line. A workbook the merge read but found not
// to fit its template was read: it leaves the code at 0.
TEST(FolderVerbs, TheExitCodeSaysWhetherEveryInputWasRead) {
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(Reports&)> setUp;  // the lines each verb logs
        int code;
        const char* note;  // the closing line's end
    } cases[] = {
        {"every one read", [](Reports&) { return std::vector<std::string>{}; }, batch::kDone, ""},
        {"not fitting the template, but read",
         [](Reports& r) {
             r.add("sub/y.XLSX", "merge/tree/y.XLSX");
             return std::vector<std::string>{};
         },
         batch::kDone, ""},
        {"one needs a password",
         [](Reports& r) {
             r.add("sub/密.xls", "xls/password.xls");
             return std::vector<std::string>{"文件[密.xls]无法读取：需要密码"};
         },
         batch::kLeftOut, "，另有1个文件未能读取，见日志"},
        {"one larger than any workbook (a sparse file of 3 GiB named .xls)",
         [](Reports& r) {
             const std::string big = r.root + "/sub/巨大.xls";
             std::ofstream(big, std::ios::binary) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
             fs::resize_file(big, 3ull << 30);
             return std::vector<std::string>{"文件[巨大.xls]无法读取：文件过大"};
         },
         batch::kLeftOut, "，另有1个文件未能读取，见日志"},
        {"a folder too deep",
         [](Reports& r) {
             const std::string deep = r.tooDeep();
             return std::vector<std::string>{"文件夹[" + deep + "]无法打开：文件夹层级超过256层",
                                             "无法打开的文件夹[1]个，其中的文件未列入"};
         },
         batch::kLeftOut, "，另有1个文件夹无法打开，见日志"},
    };
    for (const Case& c : cases) {
        Reports r;
        const std::vector<std::string> lines = c.setUp(r);
        const std::string out = testsupport::tempDir() + "/结果.xlsx";
        for (const auto& [v, args] : r.verbs(out)) {
            SCOPED_TRACE(std::string(c.name) + ", " + v);
            fs::remove(testsupport::fsPath(out));
            std::string err;
            EXPECT_EQ(verb(args, &err), c.code) << err;
            EXPECT_TRUE(fs::exists(testsupport::fsPath(out)));
            for (const std::string& line : lines) EXPECT_TRUE(hasLine(err, line)) << line << "\n" << err;
            const std::string done = std::string(v) == "merge" ? "已合并保存为：" : "已保存为：";
            EXPECT_TRUE(hasLine(err, done + out + c.note)) << err;
        }
    }
}

// A workbook of 200 values down column A and one in column XFD far below them spans 5,000 x
// 16,384 cells: it is read row by row (not refused as too large), and extraction takes its
// cells like any other's (the addresses name columns A to Z only).
TEST(FolderVerbs, AFewCellsFarApartAreExtractedLikeAnyOthers) {
    const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string data;
    for (int r = 1; r <= 200; ++r)
        data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                std::to_string(r) + "</v></c></row>";
    data += "<row r=\"5000\"><c r=\"XFD5000\"><v>7</v></c></row>";
    const std::string package = testsupport::stored_zip({
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             kRel +
             "/officeDocument\" Target=\"xl/workbook.xml\"/>"
             "</Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
             "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             kRel +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
             "</Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + kMain + "\"><sheetData>" + data + "</sheetData></worksheet>"},
    });
    const std::string dir = testsupport::tempDir() + "/稀疏";
    fs::create_directories(dir);
    testsupport::writeFile(dir + "/远处.xlsx", package);
    const std::string out = testsupport::tempDir() + "/提取.xlsx";
    std::string err;
    ASSERT_EQ(verb({"extract", dir, "--cells", "A200,A1", "-o", out}, &err), batch::kDone) << err;
    const Grid got = readBack(out);
    ASSERT_FALSE(got.empty());
    ASSERT_EQ(got.size(), 3u);  // the title row, the addresses, the workbook's row
    ASSERT_GE(got[2].size(), 3u);
    EXPECT_EQ(got[2][0], "T:远处.xlsx");  // the source column
    EXPECT_EQ(got[2][1], "D:200.0");
    EXPECT_EQ(got[2][2], "D:1.0");
    EXPECT_EQ(err.find("无法读取"), std::string::npos) << err;
}

// Error cells reach the result as the texts the spreadsheet shows, and fail a numeric filter
// that their old code numbers (15 for #VALUE!, 7 for #DIV/0!) would have passed. Column E of
// the xls fixture: a text, 0.015, a date (45000), #VALUE! and a formula giving #DIV/0!. The
// result shows each as its text whether the writer writes it as an error or as a text.
TEST(FolderVerbs, ErrorCellsAreTheirTextsAndFailNumericFilters) {
    const std::string dir = testsupport::tempDir() + "/错误值";
    fs::create_directories(dir);
    fs::copy_file(fx("xls/values.xls"), dir + "/values.xls");
    const std::string out = testsupport::tempDir() + "/错误值结果.xlsx";
    std::string err;
    const std::string filter = "E/E/数值:x>0.01 and x<100";
    ASSERT_EQ(verb({"extract", dir, "--cells", "E5,E6,D5", "--filter", filter, "-o", out}, &err),
              batch::kDone)
        << err;
    const Grid got = testsupport::readBackGrid(
        out, [](const sheet::CellValue& v) { return sheet::text_of(v); }, true);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[2], (std::vector<std::string>{"values.xls", "#VALUE!", "#DIV/0!", "#DIV/0!"}));
    // Of the filter, only the row of 0.015 passes: none of the errors.
    EXPECT_EQ(Grid(got.begin() + 3, got.end()),
              (Grid{{"values.xls", "", "", "", "[2行]", "0.015", "0.015"}}));
}

// The temporary folder of a save (one broken off, say) is not entered: its half-written
// workbook is not read as an input. It is named and counted, and leaves the code at 0.
TEST(FolderVerbs, ASavesTemporaryFolderIsNotRead) {
    Reports plain, withTemp;
    withTemp.add(".合并.xlsx.0a1b2c3d.tmp/合并.xlsx", "merge/tree/a.xlsx");
    for (const char* v : {"merge", "extract", "gather"}) {
        SCOPED_TRACE(v);
        const std::string a = testsupport::tempDir() + "/a.xlsx", b = testsupport::tempDir() + "/b.xlsx";
        std::string err;
        ASSERT_EQ(verb(plain.verbs(a)[std::string(v) == "merge"     ? 0
                                      : std::string(v) == "extract" ? 1
                                                                    : 2]
                           .second),
                  batch::kDone);
        EXPECT_EQ(verb(withTemp.verbs(b)[std::string(v) == "merge"     ? 0
                                         : std::string(v) == "extract" ? 1
                                                                       : 2]
                           .second,
                       &err),
                  batch::kDone)
            << err;
        EXPECT_TRUE(
            hasLine(err, "文件夹[.合并.xlsx.0a1b2c3d.tmp]是本程序未完成的保存留下的临时文件夹，未列入"))
            << err;
        EXPECT_TRUE(hasLine(err, "本程序输出的文件[1]个，未列入")) << err;
        // The same rows as without it (the extraction's title row names the folder).
        Grid got = readBack(b), want = readBack(a);
        ASSERT_FALSE(got.empty());
        got.erase(got.begin());
        want.erase(want.begin());
        EXPECT_GRID(got, want);
    }
}

// Run twice into the folder it reads, a merge gives the same rows the second time: its first
// result is passed over, not merged again (and extraction likewise lists no earlier result).
// This depends on the mark the writer puts on every workbook it writes (sheet::is_own_output).
TEST(OwnOutputs, ARerunReadsNoEarlierResultOfItsOwn) {
    Reports r;
    // Labels in row 1, as the merged result has them: the result would fit the template.
    { std::ofstream(r.root + "/单位.xls") << "序号\t姓名\n1\t甲\n2\t乙\n"; }
    const std::string merged = r.root + "/合并.xlsx", extracted = r.root + "/提取.xlsx";
    const Strings merge = {"merge",       r.root, "--template", r.root + "/单位.xls",
                           "--label-row", "1",    "--data-row", "2",
                           "-o",          merged};
    std::string err;
    ASSERT_EQ(verb(merge, &err), batch::kDone) << err;
    const Grid first = readBack(merged);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(verb(merge, &err), batch::kDone) << err;
    EXPECT_GRID(readBack(merged), first);
    EXPECT_TRUE(hasLine(err, "文件[合并.xlsx]是本程序输出的结果，未列入")) << err;

    ASSERT_EQ(verb(r.extract(extracted), &err), batch::kDone) << err;
    const Grid once = readBack(extracted);
    ASSERT_EQ(verb(r.extract(extracted), &err), batch::kDone) << err;
    EXPECT_GRID(readBack(extracted), once);
    EXPECT_TRUE(hasLine(err, "文件[提取.xlsx]是本程序输出的结果，未列入")) << err;
}

// A merge in which no workbook fits writes nothing: an earlier result stays as it was.
TEST(FolderVerbs, AMergeOfNothingLeavesTheEarlierResult) {
    Reports r;
    const std::string out = testsupport::tempDir() + "/合并.xlsx";
    ASSERT_EQ(verb(r.merge(out)), batch::kDone);
    const std::string before = testsupport::readFile(out);
    const std::string sample = testsupport::tempDir() + "/别的样表.xlsx";
    save(sample, {{}, {}, {}, {T("甲"), T("乙")}});
    std::string err;
    EXPECT_EQ(verb({"merge", r.root, "--template", sample, "-o", out}, &err), batch::kRefused);
    EXPECT_TRUE(hasLine(err, "没有可以合并的文件，未保存。")) << err;
    EXPECT_EQ(testsupport::readFile(out), before);
}

#ifndef _WIN32  // no Windows file name holds a line break or a byte that is not UTF-8
// A line break in a file name shows escaped: it cannot start a log line of its own.
TEST(FolderVerbs, ALineBreakInANameStaysInItsLine) {
    Reports r;
    { std::ofstream(r.root + "/坏\n文件.xls") << "damaged"; }
    const std::string out = testsupport::tempDir() + "/结果.xlsx";
    for (const auto& [v, args] : r.verbs(out)) {
        SCOPED_TRACE(v);
        std::string err;
        EXPECT_EQ(verb(args, &err), batch::kLeftOut) << err;
        EXPECT_TRUE(hasLine(err, "文件[坏\\x0A文件.xls]无法读取：不是可识别的表格文件格式")) << err;
        EXPECT_EQ(("\n" + err).find("\n文件.xls"), std::string::npos) << err;
        if (std::string(v) != "merge") {
            EXPECT_TRUE(hasLine(err, "坏\\x0A文件.xls")) << err;  // the list
        }
    }
}
#endif

// What the sheet cannot hold is refused before the workbooks are read, with nothing written:
// a gathering whose first workbook is already nearly as wide as a sheet, an extraction of
// more cells than a sheet has columns.
TEST(FolderVerbs, ResultsBeyondTheSheetAreRefusedBeforeReading) {
    const std::string root = testsupport::tempDir();
    fs::create_directories(testsupport::fsPath(root + "/sub"));
    {
        // Tab-separated text under a workbook's name, 16,383 columns wide.
        std::ofstream wide(root + "/宽.xls");
        wide << "标识" << std::string(16382, '\t') << "最后\n一" << std::string(16382, '\t') << "x\n";
    }
    fs::copy_file(testsupport::fsPath(fx("merge/tree/a.xlsx")), testsupport::fsPath(root + "/sub/a.xlsx"));
    fs::copy_file(testsupport::fsPath(fx("merge/tree/b.xls")), testsupport::fsPath(root + "/sub/b.xls"));
    const std::string out = testsupport::tempDir() + "/结果.xlsx";
    std::string err;
    EXPECT_EQ(verb({"gather", root, "--cells", "A1", "--columns", "B", "-o", out}, &err), batch::kRefused);
    EXPECT_TRUE(hasLine(err, "汇总3个工作簿需要16386列，超出工作表的范围（最多1048576行、16384列）。"))
        << err;
    EXPECT_FALSE(fs::exists(testsupport::fsPath(out)));

    // The source column is one more, unless it is left out.
    std::string cells = "A1";
    for (int i = 1; i < 16381; ++i) cells += ",A1";
    EXPECT_EQ(verb({"extract", root, "--cells", cells, "-o", out}, &err), batch::kRefused);
    EXPECT_TRUE(
        hasLine(err, "提取16381个单元格的结果需要16385列，超出工作表的范围（最多1048576行、16384列）。"))
        << err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
    cells += ",A1";
    EXPECT_EQ(verb({"extract", root, "--cells", cells, "--no-source-column", "-o", out}, &err),
              batch::kRefused);
    EXPECT_TRUE(
        hasLine(err, "提取16382个单元格的结果需要16385列，超出工作表的范围（最多1048576行、16384列）。"))
        << err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
    EXPECT_FALSE(fs::exists(testsupport::fsPath(out)));
}

TEST(FolderVerbs, HelpTellsTheExitCodes) {
    std::ostringstream out, err;
    ASSERT_EQ(batch::run({"--help"}, out, err), batch::kDone);
    EXPECT_NE(out.str().find("3 结果已写出，但有输入未能读取"), std::string::npos) << out.str();
    for (const char* v : {"merge", "extract", "gather"}) {
        std::ostringstream help, e;
        ASSERT_EQ(batch::run({v, "--help"}, help, e), batch::kDone);
        std::string text = help.str();
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        EXPECT_NE(text.find("退出码：0 成功，每个工作簿都已读取"), std::string::npos) << v;
        EXPECT_NE(text.find("3 结果已写出，但有工作簿无法读取（含需要密码的）或有文件夹无法打开"),
                  std::string::npos)
            << v;
    }
}

// ---- the program itself ----------------------------------------------------------------------------

struct ProcessRun {
    int code = -1;
    std::string out, err;
};

// Runs the program without any display: no platform plugin named, no X or Wayland display
// (unless platform names one).
ProcessRun program(const QStringList& args, const QString& platform = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    if (!platform.isEmpty()) env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    p.setProcessEnvironment(env);
    p.start(Q(MARROWIN_APP), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    ProcessRun r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

TEST(BatchProgram, ExitCodesWithoutADisplay) {
    const TwoTables t;
    const QStringList lookup = {"lookup",  Q(t.a),    Q(t.b),     "--a-key", Q("名称"),
                                "--b-key", Q("名称"), "--return", Q("姓名")};

    ProcessRun r = program(lookup + QStringList{"-o", Q(t.dir + "/结果.xlsx")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("已经输出 " + t.dir + "/结果.xlsx。"), std::string::npos) << r.err;
    EXPECT_GE(readBack(t.dir + "/结果.xlsx").size(), 9u);

    // Refused: the window's text on standard error, nothing written.
    r = program(lookup + QStringList{"--a-if", Q("【年纪】>1"), "-o", Q(t.dir + "/拒绝.xlsx")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("A表条件表达式中的【年纪】为A表无效标签。"), std::string::npos) << r.err;
    EXPECT_FALSE(QFileInfo::exists(Q(t.dir + "/拒绝.xlsx")));

    // Failed: the output cannot be written (its folder is a file); an existing file stays.
    r = program(lookup + QStringList{"-o", Q(t.a + "/结果.xlsx")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("错误"), std::string::npos) << r.err;
    r = program(
        {"merge", Q(fx("merge/tree")), "--template", Q(fx("merge/样表.xlsx")), "-o", Q(t.a + "/m.xlsx")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("合并保存错误："), std::string::npos) << r.err;
    r = program({"compare", Q(t.a), Q(t.b), "--key", Q("名称"), "-o", Q(t.a + "/四表")});
    EXPECT_EQ(r.code, 2) << r.err;
    r = program({"extract", Q(fx("extract/tree")), "--cells", "C6", "-o", Q(t.a + "/e.xlsx")});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(readBack(t.a).size(), 8u);

    // Help, in Chinese, with examples, for the program and for each verb.
    r = program({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("用法：marrowin"), std::string::npos);
    for (const char* v : {"merge", "compare", "lookup", "extract", "gather"}) {
        EXPECT_NE(r.out.find(v), std::string::npos) << v;
        const ProcessRun h = program({Q(v), "--help"});
        EXPECT_EQ(h.code, 0) << v;
        EXPECT_NE(h.out.find(std::string("用法：marrowin ") + v), std::string::npos) << v;
        EXPECT_NE(h.out.find("示例："), std::string::npos) << v;
    }
    r = program({"merge", "--frobnicate"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("未知选项：--frobnicate"), std::string::npos) << r.err;
}

// The version the Debian package's changelog gives (its first line: "marrowin (1.0.0) ...").
std::string changelogVersion() {
    const std::string text = testsupport::readFile(std::string(MARROWIN_SOURCE_DIR) + "/data/debian/changelog");
    const std::size_t open = text.find('('), close = text.find(')');
    return open < close && close != std::string::npos ? text.substr(open + 1, close - open - 1) : "";
}

TEST(CommandLine, TheVersionIsPrintedWithoutADisplay) {
    const std::string version = changelogVersion();
    ASSERT_FALSE(version.empty());
    const ProcessRun r = program({"--version"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "marrowin " + version + "\n");
    EXPECT_EQ(r.err, "");
}

// After Qt's own options, the rest reads as it does alone; no window opens.
TEST(CommandLine, WhatQtsOptionsLeaveReadsAsItDoesAlone) {
    const std::string version = changelogVersion();
    ProcessRun r = program({"-platform", "offscreen", "--version"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "marrowin " + version + "\n");
    r = program({"-style", "fusion", "merge", "--help"}, "offscreen");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("用法：marrowin merge", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("全局字体大小"), std::string::npos) << r.out;
}

// A word the program does not know opens no window (there is no display to open it on): it is
// named on standard error with what the program knows, and nothing else happens.
TEST(CommandLine, AnUnknownWordIsNamedWithWhatIsKnownAndExits2) {
    const std::string dir = testsupport::tempDir();
    const struct {
        const char* name;
        QStringList args;
        std::string word;  // the one named
        QString platform;  // QT_QPA_PLATFORM, "" for none
    } cases[] = {
        {"a word", {"frobnicate"}, "frobnicate", ""},
        {"a verb in other letters", {"Merge", Q(fx("merge/tree"))}, "Merge", ""},
        {"an option of two dashes", {"--frobnicate"}, "--frobnicate", ""},
        {"an option of one dash", {"-frobnicate"}, "-frobnicate", ""},
        {"an empty word", {""}, "", ""},
        {"a Chinese word", {Q("合并")}, "合并", ""},
        {"a word after the version", {"--version", "now"}, "now", ""},
        // What Qt's own options leave, refused before the launcher opens.
        {"after Qt's options", {"-platform", "offscreen", "-reverse", "frobnicate"}, "frobnicate", ""},
        {"after Qt's options, two dashes", {"--style=fusion", "--frobnicate"}, "--frobnicate", "offscreen"},
        {"a file after Qt's option", {"-style", "fusion", Q(dir + "/a.xlsx")}, dir + "/a.xlsx", "offscreen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessRun r = program(c.args, c.platform);
        EXPECT_EQ(r.code, batch::kUnknownWord) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("未知的参数：" + c.word + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("merge、compare、lookup、extract、gather"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--version"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("用法见 marrowin --help。"), std::string::npos) << r.err;
    }
    EXPECT_EQ(testsupport::folderNames(dir), Strings{});
}

// Started for its windows where there is no display (no DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM): it says so and ends, instead of aborting in the window system's plug-in.
TEST(CommandLine, WithoutADisplayTheLauncherSaysSoAndEnds) {
    const ProcessRun r = program({});
    EXPECT_EQ(r.code, batch::kFailed) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, batch::kNoDisplay);
}

// Qt's own options alone still start the launcher: the font line, then its event loop.
TEST(CommandLine, QtsOwnOptionsStillStartTheLauncher) {
    for (const QStringList& args : {QStringList{"-platform", "offscreen"},
                                    QStringList{"--platform", "offscreen", "-style", "fusion", "-reverse"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess p;
        p.setWorkingDirectory(Q(testsupport::tempDir()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
        p.setProcessEnvironment(env);
        p.start(Q(MARROWIN_APP), args);
        ASSERT_TRUE(p.waitForStarted(20000));
        QByteArray out;
        for (int i = 0; i < 60 && !out.contains('\n'); ++i) {
            p.waitForReadyRead(500);
            out += p.readAllStandardOutput();
        }
        EXPECT_FALSE(p.waitForFinished(1500)) << p.readAllStandardError().toStdString();
        EXPECT_EQ(p.state(), QProcess::Running);
        p.kill();
        p.waitForFinished(5000);
        EXPECT_EQ(QString::fromUtf8(out), Q("全局字体大小已设置为:9\n"));
    }
}

// ---- the order of a folder's workbooks, the source column, texts kept as texts ------------------

// Units' reports as the user keeps them: files named unit_1 .. unit_223 and demo, made in a
// scrambled order (the order many file systems list them in), and one more in a sub-folder.
// Each: labels 序号, 单位, 编码, 身份证号 in row 1, two data rows; the codes and IDs are texts.
struct Units {
    std::string root = testsupport::tempDir() + "/各单位";
    // In the order a file manager shows them by name: the folder's own files, then the sub-folder.
    Strings inOrder = {"demo.xlsx",    "unit_1.xlsx",   "unit_2.xlsx",
                       "unit_10.xlsx", "unit_223.xlsx", "二组/unit_3.xlsx"};
    Units() {
        fs::create_directories(root + "/二组");
        for (const char* rel : {"unit_223.xlsx", "二组/unit_3.xlsx", "demo.xlsx", "unit_2.xlsx",
                                "unit_10.xlsx", "unit_1.xlsx"}) {
            const std::string unit = fs::path(rel).stem().string();
            std::string error;
            EXPECT_TRUE(testsupport::saveUserWorkbook(
                root + "/" + rel,
                {{T("序号"), T("单位"), T("编码"), T("身份证号")},
                 {N(1), sheet::CellValue::text(unit), T("0012"), T("110101199003074578")},
                 {N(2), sheet::CellValue::text(unit), T("7"), T("11010119900307457X")}},
                &error))
                << error;
        }
    }
    // The 单位 of every data row, in order: each unit twice.
    Strings units() const {
        Strings out;
        for (const std::string& rel : inOrder)
            for (int i = 0; i < 2; ++i) out.push_back("T:" + fs::path(rel).stem().string());
        return out;
    }
    Strings merge(const std::string& out) const {
        return {"merge", root, "--template", root + "/unit_1.xlsx", "--label-row", "1", "--data-row",
                "2",     "-o", out};
    }
};

// The column of a read-back grid, from row `from` on.
Strings column(const Grid& g, std::size_t c, std::size_t from) {
    Strings out;
    for (std::size_t r = from; r < g.size(); ++r) out.push_back(c < g[r].size() ? g[r][c] : "E:");
    return out;
}

class UnitsBoth : public ::testing::Test {
protected:
    ui::ScriptedDialogs d;
    Units u;

    // The merge window with the template of unit_1.xlsx selected and the folder scanned.
    void mergeWindow(WinXlsHebing& w) {
        w.form().spinBoxHB1->setValue(1);
        w.form().spinBoxHB2->setValue(2);
        d.answerConfirm(true);
        d.answerFile(Q(u.root + "/unit_1.xlsx"));
        w.form().btBrowsHBmb->click();
        d.answerConfirm(true);
        w.form().btAddHBmb->click();
        ASSERT_NE(w.HBMBModel, nullptr);
        qobject_cast<QPushButton*>(w.form().tableViewHBmb->indexWidget(w.HBMBModel->index(0, 0)))->click();
        ASSERT_TRUE(w.templateSelected());
    }
    std::string mergeByWindow(WinXlsHebing& w) {
        d.answerFile(Q(u.root));
        w.form().btBrowsHBDir->click();
        EXPECT_EQ(w.form().tbHBDirFilNums->text(), "6");
        const std::string out = testsupport::tempDir() + "/窗口.xlsx";
        d.clear();
        d.answerConfirm(true);
        d.answerFile(Q(out));
        w.form().btStartHeBing->click();
        EXPECT_EQ(d.last().kind, "information") << d.last().text.toStdString();
        return out;
    }
    std::string extractByWindow(WinDuobiao& w, bool sourceColumn) {
        d.answerFile(Q(u.root));
        w.form().btBrowsHBDir->click();
        EXPECT_EQ(w.form().tbHBDirFilNums->text(), "6");
        w.form().txtShuzu->setText("B2,C2,D2");
        w.form().cbTiaojian11->setChecked(true);
        w.form().txtSXname11->setText("D");
        w.form().txtBiaodashi11->setText("x>0");
        w.form().rbAnShuzhi11->setChecked(true);
        w.form().cbLaiyuan->setChecked(sourceColumn);
        w.form().btStartHeBing->click();
        const std::string out = testsupport::tempDir() + "/窗口.xlsx";
        d.clear();
        d.answerFile(Q(out));
        w.form().btDaochuXls->click();
        EXPECT_EQ(d.last().kind, "information") << d.last().text.toStdString();
        return out;
    }
    Strings extract(const std::string& out) const {
        return {"extract", u.root, "--cells", "B2,C2,D2", "--filter", "D/数值:x>0", "-o", out};
    }
};

// The merged rows and the extracted rows come in the order of the files' names, unit_2 before
// unit_10, the sub-folder's after the folder's own, from the verbs and the windows alike.
TEST_F(UnitsBoth, WorkbooksAreTakenInTheOrderOfTheirNames) {
    const std::string merged = testsupport::tempDir() + "/合并.xlsx";
    std::string err;
    ASSERT_EQ(verb(u.merge(merged), &err), batch::kDone) << err;
    const Grid m = readBack(merged);
    ASSERT_EQ(m.size(), 13u);
    EXPECT_EQ(column(m, 1, 1), u.units());
    auto mw = std::make_unique<WinXlsHebing>();
    mergeWindow(*mw);
    expectSame(mergeByWindow(*mw), merged, 13);
    // The file table lists them in that order too.
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(mw->form().tableWidget->item(r, 0)->text().toStdString(),
                  fs::path(u.inOrder[std::size_t(r)]).filename().string());

    const std::string extracted = testsupport::tempDir() + "/提取.xlsx";
    ASSERT_EQ(verb(extract(extracted), &err), batch::kDone) << err;
    const Grid e = readBack(extracted);
    // Title, header, then per workbook its row and the filter row of its ID (the other ID, which
    // ends in X, is no number).
    ASSERT_EQ(e.size(), 2u + 6u * 2u);
    Strings sources, units;
    for (std::size_t r = 2; r < e.size(); r += 2) {
        sources.push_back(e[r].at(0));
        units.push_back(e[r].at(1));
        EXPECT_EQ(e[r + 1].at(0), e[r].at(0)) << r;  // the filter row names its workbook too
    }
    Strings wantSources, wantUnits;
    for (const std::string& rel : u.inOrder) {
        wantSources.push_back("T:" + rel);
        wantUnits.push_back("T:" + fs::path(rel).stem().string());
    }
    EXPECT_EQ(sources, wantSources);
    EXPECT_EQ(units, wantUnits);
    WinDuobiao ew;
    expectSame(extractByWindow(ew, true), extracted, 14);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ew.filesList[i].toStdString(), u.root + "/" + u.inOrder[std::size_t(i)]);
}

// Extraction starts each row with "来源文件": the workbook's path below the folder; left out on
// request. A merge adds it only when asked; by default its result is what it was.
TEST_F(UnitsBoth, TheSourceColumn) {
    const std::string with = testsupport::tempDir() + "/有.xlsx",
                      without = testsupport::tempDir() + "/无.xlsx";
    std::string err;
    ASSERT_EQ(verb(extract(with), &err), batch::kDone) << err;
    Strings args = extract(without);
    args.push_back("--no-source-column");
    ASSERT_EQ(verb(args, &err), batch::kDone) << err;
    const Grid a = readBack(with), b = readBack(without);
    ASSERT_EQ(a.size(), 14u);
    ASSERT_EQ(b.size(), 14u);
    EXPECT_EQ(a[1],
              (Strings{"T:来源文件", "T:B2", "T:C2", "T:D2", "T:Column 4", "T:Column 5", "T:Column 6"}));
    EXPECT_EQ(b[1], (Strings{"T:B2", "T:C2", "T:D2", "T:Column 3", "T:Column 4", "T:Column 5"}));
    EXPECT_EQ(a[12], (Strings{"T:二组/unit_3.xlsx", "T:unit_3", "D:12.0", "T:110101199003074578",
                              "E:", "E:", "E:"}));
    EXPECT_EQ(a[13], (Strings{"T:二组/unit_3.xlsx", "E:", "E:", "E:", "T:[2行]", "T:[2行]",
                              "T:110101199003074578"}));
    for (std::size_t r = 2; r < a.size(); ++r) {
        // Without the column, the same rows.
        EXPECT_EQ(Strings(a[r].begin() + 1, a[r].end()), b[r]) << r;
    }
    WinDuobiao w1, w2;
    expectSame(extractByWindow(w1, true), with, 14);
    expectSame(extractByWindow(w2, false), without, 14);
    // The window's tick box starts ticked.
    EXPECT_TRUE(WinDuobiao().form().cbLaiyuan->isChecked());

    // Merge: off by default; on, the heading and every row start with it.
    const std::string plain = testsupport::tempDir() + "/合并.xlsx",
                      sourced = testsupport::tempDir() + "/来源.xlsx";
    ASSERT_EQ(verb(u.merge(plain), &err), batch::kDone) << err;
    args = u.merge(sourced);
    args.push_back("--source-column");
    ASSERT_EQ(verb(args, &err), batch::kDone) << err;
    const Grid p = readBack(plain), q = readBack(sourced);
    ASSERT_EQ(p.size(), 13u);
    ASSERT_EQ(q.size(), 13u);
    EXPECT_EQ(p[0], (Strings{"T:序号", "T:单位", "T:编码", "T:身份证号"}));
    EXPECT_EQ(q[0], (Strings{"T:来源文件", "T:序号", "T:单位", "T:编码", "T:身份证号"}));
    Strings wantSources;
    for (const std::string& rel : u.inOrder)
        for (int i = 0; i < 2; ++i) wantSources.push_back("T:" + rel);
    EXPECT_EQ(column(q, 0, 1), wantSources);
    for (std::size_t r = 0; r < p.size(); ++r) EXPECT_EQ(Strings(q[r].begin() + 1, q[r].end()), p[r]) << r;
    auto w = std::make_unique<WinXlsHebing>();
    mergeWindow(*w);
    EXPECT_FALSE(w->form().cbLaiyuan->isChecked());
    expectSame(mergeByWindow(*w), plain, 13);
    w->form().cbLaiyuan->setChecked(true);
    expectSame(mergeByWindow(*w), sourced, 13);
}

// 尝试 unticked, or --no-numbers: texts stay texts (0012 is written as the text 0012), numbers
// stay numbers; ticked, short texts become numbers. An 18-digit ID held as text keeps every
// digit under every setting, in the merge and in extraction's filter rows.
TEST_F(UnitsBoth, TextsStayTextsWithoutTryingNumbers) {
    struct Case {
        const char* name;
        bool changshi;
        int digits;
        Strings options;
        const char* code;  // the first row's 编码, read back
        const char* seven;
    } cases[] = {
        {"default", true, 8, {}, "D:12.0", "D:7.0"},
        {"no numbers", false, 8, {"--no-numbers"}, "T:0012", "T:7"},
        {"fewer than 4 characters", true, 4, {"--digits", "4"}, "T:0012", "D:7.0"},
        {"fewer than 11 characters", true, 11, {"--digits", "11"}, "D:12.0", "D:7.0"},
    };
    auto w = std::make_unique<WinXlsHebing>();
    mergeWindow(*w);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = testsupport::tempDir() + "/合并.xlsx";
        Strings args = u.merge(out);
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string err;
        ASSERT_EQ(verb(args, &err), batch::kDone) << err;
        const Grid g = readBack(out);
        ASSERT_EQ(g.size(), 13u);
        EXPECT_EQ(g[1], (Strings{"D:1.0", "T:demo", c.code, "T:110101199003074578"}));
        EXPECT_EQ(g[2], (Strings{"D:2.0", "T:demo", c.seven, "T:11010119900307457X"}));
        w->form().cbChangshi2->setChecked(c.changshi);
        w->form().spinBox82->setValue(c.digits);
        expectSame(mergeByWindow(*w), out, 13);
    }

    // The extraction's filter rows: the normalised text of the ID, every digit kept.
    const std::string out = testsupport::tempDir() + "/提取.xlsx";
    std::string err;
    ASSERT_EQ(verb({"extract", u.root, "--cells", "D2", "--filter", "D/数值:x>110101199003074577", "-o", out},
                   &err),
              batch::kDone)
        << err;
    const Grid g = readBack(out);
    ASSERT_EQ(g.size(), 2u + 6u * 2u);
    for (std::size_t r = 2; r < g.size(); r += 2) {
        EXPECT_EQ(g[r].at(1), "T:110101199003074578") << r;
        EXPECT_EQ(g[r + 1], (Strings{g[r].at(0), "E:", "T:[2行]", "T:[2行]", "T:110101199003074578"})) << r;
    }
}

// Help: --digits says what it does (fewer than N characters), and the source column options.
TEST(FolderVerbs, HelpSaysWhatTheNumberAndSourceOptionsDo) {
    std::ostringstream out, err;
    ASSERT_EQ(batch::run({"merge", "--help"}, out, err), batch::kDone);
    EXPECT_EQ(out.str().find("N位（含）以下"), std::string::npos);
    EXPECT_NE(out.str().find("少于N位的数字文本转为数值输出"), std::string::npos);
    EXPECT_NE(out.str().find("--source-column"), std::string::npos);
    EXPECT_NE(out.str().find("如0012仍是文本0012"), std::string::npos);
    std::ostringstream ex;
    ASSERT_EQ(batch::run({"extract", "--help"}, ex, err), batch::kDone);
    EXPECT_NE(ex.str().find("--no-source-column"), std::string::npos);
}

}  // namespace
