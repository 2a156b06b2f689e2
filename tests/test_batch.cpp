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
#include "support/readback.h"
#include "support/test_support.h"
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
int verb(const Strings& args, std::string* err = nullptr) {
    std::ostringstream out, e;
    const int rc = batch::run(args, out, e);
    if (err) *err = e.str();
    return rc;
}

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
        ASSERT_EQ(d.last().kind, "about") << d.last().text.toStdString();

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
        {{"--return", "姓名,姓名"}, "该标签已添加，不能重复添加。"},
        {{"--return", "地址"}, "B表中没有标签[地址]。"},
        {{"--policy", "some"}, "--policy 须为 all、first 或 last：some"},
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
        ASSERT_EQ(d.last().kind, "about") << d.last().text.toStdString();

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
        EXPECT_EQ(d.last().kind, "about");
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

    std::string cells = "A1";
    for (int i = 1; i < 16382; ++i) cells += ",A1";
    EXPECT_EQ(verb({"extract", root, "--cells", cells, "-o", out}, &err), batch::kRefused);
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

// Runs the program without any display: no platform plugin named, no X or Wayland display.
ProcessRun program(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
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

}  // namespace
