// No job writes its result over one of its own inputs: every verb refuses, before any work, an
// output that is the same file as an input (however it is spelled: another path, "..", a link),
// and every window says so and asks again. The inputs stay byte for byte as they were.
// Fixtures: copies of the merge and extraction trees (see their make_fixtures.py) and tables
// written here with the project's writer.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QtWidgets>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "sheet/file_id.h"
#include "sheet/writer.h"
#include "support/run_verb.h"
#include "support/test_support.h"
#include "tests/support/scripted_dialogs.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"
#include "ui/log_pane.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(const char* s) { return QString::fromUtf8(s); }

struct Quiet {
    Quiet() { ui::LogPane::pauseMs() = 0; }
};
const Quiet quiet;

using testsupport::verb;

sheet::CellValue T(const char* s) { return sheet::CellValue::text(s); }

void save(const std::string& path, const sheet::RowList& rows) {
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(path, rows, &error)) << error;
}

// The bytes of every file named, to check afterwards that none of them changed.
struct Unchanged {
    std::vector<std::pair<std::string, std::string>> files;
    explicit Unchanged(const Strings& paths) {
        for (const std::string& p : paths) files.emplace_back(p, testsupport::readFile(p));
    }
    void check() const {
        for (const auto& [path, bytes] : files) {
            EXPECT_FALSE(bytes.empty()) << path;
            EXPECT_EQ(testsupport::readFile(path), bytes) << path << " was changed";
            EXPECT_FALSE(fs::is_symlink(testsupport::fsPath(path)) && !fs::exists(testsupport::fsPath(path))) << path;
        }
    }
};

const char* const kRefusal = "]就是输入文件[";

// Another name of the same file: a symbolic link, or on Windows, where making one takes a
// privilege the user seldom has, a hard link.
void otherName(const fs::path& target, const fs::path& name) {
#ifdef _WIN32
    fs::create_hard_link(target, name);
#else
    fs::create_symlink(target, name);
#endif
}

TEST(FileIdentity, SameFileWhateverTheSpelling) {
    const std::string dir = testsupport::tempDir();
    save(dir + "/a.xlsx", {{T("x")}});
    save(dir + "/b.xlsx", {{T("x")}});
    fs::create_directory(testsupport::fsPath(dir + "/sub"));
    otherName(testsupport::fsPath(dir + "/a.xlsx"), testsupport::fsPath(dir + "/link.xlsx"));
    fs::create_hard_link(testsupport::fsPath(dir + "/a.xlsx"), testsupport::fsPath(dir + "/hard.xlsx"));
    const struct {
        std::string other;
        bool same;
    } cases[] = {
        {dir + "/a.xlsx", true},        {dir + "/sub/../a.xlsx", true}, {dir + "//a.xlsx", true},
        {dir + "/link.xlsx", true},     {dir + "/hard.xlsx", true},     {dir + "/b.xlsx", false},
        {dir + "/new.xlsx", false},     {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sheet::same_file(dir + "/a.xlsx", c.other), c.same) << c.other;
    // A file that does not exist yet is nobody's input, even when an input of that name is listed.
    EXPECT_EQ(sheet::same_file_among(dir + "/new.xlsx", {dir + "/new.xlsx"}), nullptr);
    const Strings inputs = {dir + "/b.xlsx", dir + "/a.xlsx"};
    const std::string* hit = sheet::same_file_among(dir + "/link.xlsx", inputs);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(*hit, inputs[1]);
}

// ---- the verbs ---------------------------------------------------------------------------------

TEST(SafeOutputs, VerbsRefuseAnOutputThatIsAnInput) {
    const std::string merge = testsupport::copyTree(testsupport::fixture("merge/tree"));
    const std::string extract = testsupport::copyTree(testsupport::fixture("extract/tree"));
    const std::string dir = testsupport::tempDir();
    const std::string sample = dir + "/样表.xlsx";
    fs::copy_file(testsupport::fsPath(testsupport::fixture("merge/样表.xlsx")), testsupport::fsPath(sample));
    const std::string a = dir + "/A.xlsx", b = dir + "/B.xlsx";
    save(a, {{T("名称"), T("值")}, {T("甲"), T("1")}});
    save(b, {{}, {}, {}, {T("名称"), T("姓名")}, {}, {T("甲"), T("张三")}});
    otherName(testsupport::fsPath(b), testsupport::fsPath(dir + "/B的链接.xlsx"));
    // A compare output folder holding table A under one of the four names (a hard link: the
    // same file under another name).
    fs::create_directory(testsupport::fsPath(dir + "/输出"));
    fs::create_hard_link(testsupport::fsPath(a), testsupport::fsPath(dir + "/输出/A表不同.xlsx"));

    const Strings lookup = {"lookup", a, b, "--a-key", "名称", "--b-key", "名称", "--return", "姓名", "-o"};
    const struct {
        const char* name;
        Strings args;
        std::string output;
    } cases[] = {
        {"merge onto a workbook of the folder", {"merge", merge, "--template", sample, "-o"},
         merge + "/sub/a.xlsx"},
        {"merge onto a workbook it cannot read", {"merge", merge, "--template", sample, "-o"},
         merge + "/broken.xls"},
        {"merge onto the template", {"merge", merge, "--template", sample, "-o"}, dir + "/../" +
                                                                                      fs::path(dir).filename().string() +
                                                                                      "/样表.xlsx"},
        {"extract onto a workbook of the folder", {"extract", extract, "--cells", "A1", "-o"},
         extract + "/sub/./u2.xls"},
        {"gather onto a workbook of the folder", {"gather", extract, "--cells", "A1", "--columns", "B", "-o"},
         extract + "/u1.xlsx"},
        {"lookup onto table A", lookup, a},
        {"lookup onto a link to table B", lookup, dir + "/B的链接.xlsx"},
        {"compare into a folder holding A", {"compare", a, b, "--key", "名称", "--b-rows", "4,6", "-o"},
         dir + "/输出"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Unchanged inputs({a, b, sample, merge + "/sub/a.xlsx", merge + "/broken.xls", extract + "/u1.xlsx",
                                extract + "/sub/u2.xls"});
        Strings args = c.args;
        args.push_back(c.output);
        std::string err;
        EXPECT_EQ(verb(args, &err), batch::kRefused) << err;
        EXPECT_NE(err.find("输出文件["), std::string::npos) << err;
        EXPECT_NE(err.find(kRefusal), std::string::npos) << err;
        inputs.check();
    }
    // Beside the inputs, the same jobs write.
    std::string err;
    Strings args = lookup;
    args.push_back(dir + "/结果.xlsx");
    EXPECT_EQ(verb(args, &err), batch::kDone) << err;
    // broken.xlsx cannot be read: the result is written all the same, and the exit code says so.
    EXPECT_EQ(verb({"extract", extract, "--cells", "A1", "-o", dir + "/提取.xlsx"}, &err), batch::kLeftOut)
        << err;
}

TEST(SafeOutputs, CompareOntoAFileSaysItIsAFile) {
    const std::string dir = testsupport::tempDir();
    const std::string a = dir + "/A.xlsx", b = dir + "/B.xlsx", taken = dir + "/结果";
    save(a, {{T("名称")}, {T("甲")}});
    save(b, {{T("名称")}, {T("甲")}});
    save(taken, {{T("别人的文件")}});
    const Unchanged kept({taken});
    std::string err;
    EXPECT_EQ(verb({"compare", a, b, "--key", "名称", "--b-rows", "1,2", "-o", taken}, &err), batch::kRefused);
    EXPECT_NE(err.find("是一个文件，不是文件夹"), std::string::npos) << err;
    EXPECT_EQ(err.find("文件夹不存在"), std::string::npos) << err;
    kept.check();
}

// ---- the windows -------------------------------------------------------------------------------

// The save dialog answered first with an input, then with a new file: the refusal names both, the
// dialog comes again, and the result goes to the new file.
void expectAskedAgain(const ui::ScriptedDialogs& d, const std::string& fresh) {
    const auto saves = d.of("saveFile");
    ASSERT_EQ(saves.size(), 2u);
    const auto refusals = d.of("critical");
    ASSERT_FALSE(refusals.empty());
    EXPECT_TRUE(refusals.front().text.contains(Q(kRefusal))) << refusals.front().text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Q(fresh)));
}

TEST(SafeOutputs, LookupWindowAsksAgain) {
    ui::ScriptedDialogs d;
    Win2biaoFind w;
    const std::string dir = testsupport::tempDir();
    const std::string a = dir + "/A.xlsx", b = dir + "/B.xlsx";
    save(a, {{T("名称"), T("值")}, {T("甲"), T("1")}});
    save(b, {{T("名称"), T("姓名")}, {T("甲"), T("张三")}});
    const Unchanged inputs({a, b});
    for (auto [side, file, labelRow, dataRow] :
         {std::tuple{w.form().btDaoruAbiao, a, w.form().spinBoxAbN1, w.form().spinBoxAbN2},
          std::tuple{w.form().btDaoruBbiao, b, w.form().spinBoxBbN1, w.form().spinBoxBbN2}}) {
        labelRow->setValue(1);
        dataRow->setValue(2);
        d.answerConfirm(true);
        d.answerFile(Q(file));
        side->click();
    }
    ASSERT_EQ(w.form().tbABnum->text(), "1");
    ASSERT_EQ(w.form().tbBBnum->text(), "1");
    w.form().tbAParam1->setText(Q("名称"));
    w.form().tbBParam2->setText(Q("名称"));
    w.form().tbBParam3->setText(Q("姓名"));
    w.form().spinBoxVlpupRow1->setValue(1);
    w.form().spinBoxVlpupRow2->setValue(1);

    const std::string fresh = dir + "/结果.xlsx";
    d.clear();
    d.answerConfirm(true);
    d.answerFile(Q(b));
    d.answerFile(Q(fresh));
    w.form().btOutVlkupTbl->click();
    expectAskedAgain(d, fresh);
    EXPECT_EQ(d.last().kind, "information");
    inputs.check();

    // The four tables: a folder where one of them would replace table A is refused.
    w.lstAbiaoXiangtong = {1};
    w.lstBbiaoXiangtong = {1};
    w.xiangtongnum = 1;
    const std::string folder = dir + "/四表";
    fs::create_directory(testsupport::fsPath(folder));
    otherName(testsupport::fsPath(a), testsupport::fsPath(folder + "/A表相同.xlsx"));
    d.clear();
    d.answerFile(Q(folder));
    w.form().btOut4AB->click();
    ASSERT_EQ(d.last().kind, "critical");
    EXPECT_TRUE(d.last().text.contains(Q(kRefusal))) << d.last().text.toStdString();
    EXPECT_FALSE(fs::exists(testsupport::fsPath(folder + "/B表相同.xlsx")));
    inputs.check();
}

TEST(SafeOutputs, MergeWindowAsksAgain) {
    ui::ScriptedDialogs d;
    WinXlsHebing w;
    const std::string tree = testsupport::copyTree(testsupport::fixture("merge/tree"));
    d.answerConfirm(true);
    d.answerFile(Q(testsupport::fixture("merge/样表.xlsx")));
    w.form().btBrowsHBmb->click();
    d.answerConfirm(true);
    w.form().btAddHBmb->click();
    ASSERT_NE(w.HBMBModel, nullptr);
    qobject_cast<QPushButton*>(w.form().tableViewHBmb->indexWidget(w.HBMBModel->index(0, 0)))->click();
    d.answerFile(Q(tree));
    w.form().btBrowsHBDir->click();
    const Unchanged inputs({tree + "/a.xlsx", tree + "/sub/a.xlsx", tree + "/broken.xls"});

    const std::string fresh = testsupport::tempDir() + "/合并.xlsx";
    d.clear();
    d.answerConfirm(true);
    d.answerFile(Q(tree + "/sub/deep/../a.xlsx"));
    d.answerFile(Q(fresh));
    w.form().btStartHeBing->click();
    expectAskedAgain(d, fresh);
    EXPECT_EQ(d.last().kind, "information");
    inputs.check();
}

TEST(SafeOutputs, ExtractionWindowAsksAgain) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    const std::string tree = testsupport::copyTree(testsupport::fixture("extract/tree"));
    d.answerFile(Q(tree));
    w.form().btBrowsHBDir->click();
    w.form().txtShuzu->setText("A1");
    w.form().btStartHeBing->click();
    const Unchanged inputs({tree + "/u1.xlsx", tree + "/sub/u2.xls"});

    // Cancelled after the refusal: nothing is written anywhere.
    d.clear();
    d.answerFile(Q(tree + "/u1.xlsx"));
    w.form().btDaochuXls->click();
    ASSERT_EQ(d.of("saveFile").size(), 2u);
    EXPECT_EQ(d.last().kind, "saveFile");
    inputs.check();

    const std::string fresh = testsupport::tempDir() + "/提取.xlsx";
    d.clear();
    d.answerFile(Q(tree + "/sub/u2.xls"));
    d.answerFile(Q(fresh));
    w.form().btDaochuXls->click();
    expectAskedAgain(d, fresh);
    inputs.check();
}

}  // namespace
