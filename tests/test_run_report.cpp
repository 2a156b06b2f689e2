// The run report of the batch verbs (--report FILE.json): valid, versioned JSON that says what
// each verb read, left out and why, wrote (rows), with which options (never a password), how
// long it took and how it ended; refused when it would replace an input or an output; written
// atomically. Fixtures: workbooks written here as a user's own (testsupport::saveUserWorkbook),
// one encrypted here (support/encrypt_package.h), and a file that is no workbook.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/run_report.h"
#include "support/run_verb.h"
#include "support/encrypt_package.h"
#include "support/test_support.h"
#include "support/user_workbook.h"

namespace {

using Strings = std::vector<std::string>;
using sheet::CellValue;

// Both conversions go through UTF-8, so the Chinese names and messages survive the way to QString
// and back unchanged.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
CellValue T(const char* s) { return CellValue::text(s); }
CellValue N(double d) { return CellValue::decimal(d); }

using testsupport::verb;

// A failed ASSERT leaves this helper only, not the test that called it. The Inputs constructor
// therefore goes on to its next workbook after a failure, which is recorded with the writer's
// error text.
void userBook(const std::string& path, const sheet::RowList& rows) {
    std::string error;
    ASSERT_TRUE(testsupport::saveUserWorkbook(path, rows, &error)) << error;
}

// Reads a report; a failure to parse fails the test.
QJsonObject readReport(const std::string& path) {
    // The function returns a value, so the check below must be an EXPECT. After a parse error the
    // caller gets an empty object, and its later lookups see missing values rather than a crash.
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(testsupport::readFile(path)), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << S(error.errorString()) << "\n"
                                                     << testsupport::readFile(path);
    return doc.object();
}

// A value that is missing or no array gives an empty list, and an entry that is no string gives an
// empty text, so a wrongly shaped report shows up as a mismatch in the caller's comparison.
Strings texts(const QJsonValue& array) {
    Strings out;
    for (const QJsonValue& v : array.toArray()) out.push_back(S(v.toString()));
    return out;
}

// A folder of three units (labels 单位, 金额 in row 1), an encrypted one, a file that is no
// workbook, and two tables A and B for the two-table verbs.
struct Inputs {
    // Members are initialised in the order they are declared, so dir must stay first: root, a and
    // b are built from it.
    std::string dir = testsupport::tempDir();
    std::string root = dir + "/报表";
    std::string a = dir + "/A.xlsx", b = dir + "/B.xlsx";
    Inputs() {
        QDir().mkpath(Q(root));
        // Two data rows here, against one in each other unit, so that a count of rows cannot be
        // mistaken for a count of files.
        userBook(root + "/unit_1.xlsx", {{T("单位"), T("金额")}, {T("一组"), N(10)}, {T("一组"), N(11)}});
        userBook(root + "/unit_2.xlsx", {{T("单位"), T("金额")}, {T("二组"), N(20)}});
        // 备注 stands where the other units have 金额. The file opens normally, so extract and gather
        // read it, but merge cannot fit it to a template made from unit_1.
        userBook(root + "/unit_3.xlsx", {{T("单位"), T("备注")}, {T("三组"), T("无")}});
        userBook(root + "/unit_4.xlsx", {{T("单位"), T("金额")}, {T("四组"), N(40)}});
        // Replaces the plain workbook just saved with its own bytes encrypted under 密码四. A run
        // that is not given this password must list the file as unreadable.
        testsupport::writeFile(
            root + "/unit_4.xlsx",
            testsupport::encrypt_package(testsupport::readFile(root + "/unit_4.xlsx"), "密码四", 1000));
        testsupport::writeFile(root + "/坏.xls", "not a workbook at all");
        userBook(a, {{T("名称"), T("年龄")}, {T("甲"), N(30)}, {T("乙"), N(40)}, {T("丙"), N(50)}});
        // The labels are in row 4 and the data starts in row 6, a layout lookup and compare are
        // run on here without any option for the rows. Of A's names 甲, 乙 and 丙, 乙 is absent, so
        // the two tables differ by one row.
        userBook(b, {{}, {}, {}, {T("名称"), T("电话")}, {}, {T("甲"), T("137")}, {T("丙"), T("139")}});
    }
};

// ---- every verb -----------------------------------------------------------------------------------------

TEST(RunReport, EveryVerbReportsWhatItReadWroteAndHowItEnded) {
    // One set of inputs serves all the cases. The reports and results go to dir, beside root and
    // not inside it, so the verbs that scan root do not meet the files of earlier cases.
    Inputs in;
    const std::string out = in.dir + "/结果.xlsx", outDir = in.dir + "/比较";
    struct Case {
        const char* name;
        Strings args;
        int rc;
        Strings read;                   // file names below the inputs, in order
        Strings leftOut;                // "name kind" pairs, in order
        std::vector<std::size_t> rows;  // of each output
    } cases[] = {
        {"merge",
         {"merge", in.root, "--template", in.root + "/unit_1.xlsx", "--label-row", "1", "--data-row", "2",
          "-o", out},
         batch::kLeftOut,
         {"unit_1.xlsx", "unit_1.xlsx", "unit_2.xlsx", "unit_3.xlsx"},
         {"unit_3.xlsx not_mergeable", "unit_4.xlsx unreadable", "坏.xls unreadable"},
         {3}},
        {"extract",
         {"extract", in.root, "--cells", "A2,B2", "-o", out},
         batch::kLeftOut,
         {"unit_1.xlsx", "unit_2.xlsx", "unit_3.xlsx"},
         {"unit_4.xlsx unreadable", "坏.xls unreadable"},
         {5}},
        {"gather",
         {"gather", in.root, "--cells", "A2", "--columns", "B", "--password", "密码四", "-o", out},
         batch::kLeftOut,
         {"unit_1.xlsx", "unit_2.xlsx", "unit_3.xlsx", "unit_4.xlsx"},
         {"坏.xls unreadable"},
         {4}},
        {"lookup",
         {"lookup", in.a, in.b, "--a-key", "名称", "--b-key", "名称", "--return", "电话", "-o", out},
         batch::kDone,
         {"A.xlsx", "B.xlsx"},
         {},
         {3}},
        {"compare",
         {"compare", in.a, in.b, "--key", "名称", "-o", outDir},
         batch::kDone,
         {"A.xlsx", "B.xlsx"},
         {},
         {2, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = in.dir + "/" + c.name + ".json";
        Strings args = c.args;
        // The options are appended to a copy. Each case must end its own args with the output
        // path, because c.args.back() is compared with the report's "output" below.
        args.insert(args.end(), {"--report", report});
        std::string err;
        ASSERT_EQ(verb(args, &err), c.rc) << err;
        const QJsonObject r = readReport(report);
        EXPECT_EQ(r["version"].toInt(), 1);
        EXPECT_EQ(S(r["verb"].toString()), c.name);
        EXPECT_EQ(r["exit_code"].toInt(), c.rc);
        EXPECT_EQ(S(r["output"].toString()), c.args.back());
        Strings read;
        // The order counts, and so do repeats: merge lists unit_1.xlsx twice, first as the
        // template and then as a workbook of the folder.
        for (const std::string& path : texts(r["inputs_read"]))
            read.push_back(S(QFileInfo(Q(path)).fileName()));
        EXPECT_EQ(read, c.read);
        Strings leftOut;
        for (const QJsonValue& v : r["left_out"].toArray()) {
            const QJsonObject o = v.toObject();
            leftOut.push_back(S(QFileInfo(o["path"].toString()).fileName() + " " + o["kind"].toString()));
            EXPECT_FALSE(o["reason"].toString().isEmpty());
        }
        // A file can stand in both lists. For merge, unit_3.xlsx was read and then left out as
        // not_mergeable, while the unreadable files are missing from inputs_read.
        EXPECT_EQ(leftOut, c.leftOut);
        std::vector<std::size_t> rows;
        std::size_t total = 0;
        for (const QJsonValue& v : r["outputs"].toArray()) {
            rows.push_back(std::size_t(v.toObject()["rows"].toInt()));
            total += rows.back();
            EXPECT_TRUE(QFileInfo::exists(v.toObject()["path"].toString()));
        }
        // Label rows are not counted: merge gives 2 rows from unit_1 and 1 from unit_2, so 3.
        // Compare reports its four tables in a fixed order: 甲 and 丙 are in both tables and 乙 is in
        // A alone, which gives 2, 1, 2 and 0. The empty table is still listed and its file still
        // exists.
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(std::size_t(r["rows_written"].toInt()), total);
        const QJsonObject seconds = r["seconds"].toObject();
        // The default of -1 makes a missing time fail. With the usual default of 0 it would pass
        // unnoticed.
        EXPECT_GE(seconds["reading"].toDouble(-1), 0.0);
        EXPECT_GE(seconds["writing"].toDouble(-1), 0.0);
        EXPECT_GE(seconds["total"].toDouble(), seconds["reading"].toDouble());
        // The log is the one the error stream showed.
        std::string log;
        for (const std::string& line : texts(r["log"])) log += line + "\n";
        EXPECT_EQ(log, err);
    }
}

TEST(RunReport, ReasonsAndOptionsButNeverAPassword) {
    Inputs in;
    const std::string report = in.dir + "/r.json", out = in.dir + "/结果.xlsx";
    const std::string file = in.dir + "/密码.txt";
    // The secret is the content of the file. Its path is not secret and is expected in the report
    // below.
    testsupport::writeFile(file, "另一个\n");
    std::string err;
    // None of the three passwords opens unit_4.xlsx, so the run reaches the reason for a wrong
    // password. The report is given as --report=PATH here, to cover that spelling as well.
    ASSERT_EQ(verb({"extract", in.root, "--cells", "A2", "--filter", "B/数值:x>0", "--password", "错的",
                    "--password", "也错", "--password-file", file, "--no-source-column", "--report=" + report,
                    "-o", out},
                   &err),
              batch::kLeftOut)
        << err;
    const std::string text = testsupport::readFile(report);
    for (const char* secret : {"错的", "也错", "另一个"})
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    const QJsonObject r = readReport(report);
    const QJsonObject options = r["options"].toObject();
    // The option given twice is reduced to how often it was given: an object with a count of 2 in
    // place of the values.
    EXPECT_EQ(options["--password"].toObject()["count"].toInt(), 2);
    EXPECT_EQ(S(options["--password-file"].toString()), file);
    EXPECT_EQ(S(options["--cells"].toString()), "A2");
    EXPECT_EQ(S(options["--filter"].toString()), "B/数值:x>0");
    EXPECT_TRUE(options["--no-source-column"].toBool());
    EXPECT_FALSE(options.contains("--report"));
    // Only the positional argument is listed here; the verb itself is not among them.
    EXPECT_EQ(texts(r["arguments"]), Strings{in.root});
    std::map<std::string, std::string> reasons;
    for (const QJsonValue& v : r["left_out"].toArray())
        reasons[S(QFileInfo(v.toObject()["path"].toString()).fileName())] =
            S(v.toObject()["reason"].toString());
    // A file absent from left_out would give an empty string here, which fails the comparison.
    EXPECT_EQ(reasons["unit_4.xlsx"], "需要密码，所给的密码都不能打开");
    EXPECT_EQ(reasons["坏.xls"], "不是可识别的表格文件格式");
}

// ---- refusals and failures ------------------------------------------------------------------------------

TEST(RunReport, ARunThatIsRefusedIsReportedToo) {
    Inputs in;
    const std::string report = in.dir + "/r.json";
    struct Case {
        const char* name;
        Strings args;
        std::string logged;
    } cases[] = {
        {"a sheet number out of range",
         {"extract", in.root, "--cells", "A2", "--sheet", "0", "--report", report, "-o", in.dir + "/o.xlsx"},
         "工作表序号须为1至99的整数：0"},
        {"no workbook fits",
         {"merge", in.root, "--template", in.a, "--label-row", "1", "--data-row", "2", "--report", report,
          "-o", in.dir + "/o.xlsx"},
         "没有可以合并的文件，未保存。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases write to the same path. Without the removal, a second run that wrote no
        // report would be judged by the report of the first.
        QFile::remove(Q(report));
        std::string err;
        // The first case is refused for its sheet number, 0 being below 1. The second gets as far
        // as the workbooks, but none has the labels 名称 and 年龄 of template A.
        EXPECT_EQ(verb(c.args, &err), batch::kRefused) << err;
        const QJsonObject r = readReport(report);
        EXPECT_EQ(r["exit_code"].toInt(), batch::kRefused);
        EXPECT_EQ(r["rows_written"].toInt(), 0);
        EXPECT_TRUE(r["outputs"].toArray().isEmpty());
        bool found = false;
        for (const std::string& line : texts(r["log"]))
            found = found || line.find(c.logged) != std::string::npos;
        EXPECT_TRUE(found) << err;
        EXPECT_FALSE(QFileInfo::exists(Q(in.dir + "/o.xlsx")));
    }
}

TEST(RunReport, NeverReplacesAnInputOrAnOutput) {
    Inputs in;
    const std::string out = in.dir + "/结果.xlsx", outDir = in.dir + "/比较";
    const std::string sample = in.root + "/unit_1.xlsx";
    const std::string samples = testsupport::readFile(sample);
    // Gives the output an earlier content, so that a refused run which still touched it would be
    // noticed.
    testsupport::writeFile(out, "an earlier result");
    struct Case {
        const char* name;
        Strings args;
        std::string refusal;
    } cases[] = {
        {"the template",
         {"merge", in.root, "--template", sample, "--label-row", "1", "--data-row", "2", "--report", sample,
          "-o", out},
         "就是输入文件"},
        {"the output",
         {"extract", in.root, "--cells", "A2", "--report", in.dir + "/./结果.xlsx", "-o", out},
         "就是输出文件"},
        {"a workbook of the folder",
         {"extract", in.root, "--cells", "A2", "--report", in.root + "/unit_2.xlsx", "-o", out},
         "就是输入文件"},
        {"table B",
         {"lookup", in.a, in.b, "--a-key", "名称", "--b-key", "名称", "--return", "电话", "--report", in.b,
          "-o", out},
         "就是输入文件"},
        {"one of the four",
         {"compare", in.a, in.b, "--key", "名称", "--report", outDir + "/A表不同.xlsx", "-o", outDir},
         "就是输出文件"},
        // A command line that cannot be parsed writes no report (here it would be a workbook of the folder).
        {"an unparsable line", {"extract", in.root, "--bogus", "--report", sample, "-o", out}, "未知选项"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, since unit_2.xlsx and B.xlsx are themselves the report path in
        // two of them.
        const std::string before2 = testsupport::readFile(in.root + "/unit_2.xlsx"),
                          beforeB = testsupport::readFile(in.b);
        std::string err;
        // The exit code is the same for a report path that collides and for a line that cannot be
        // parsed, so the text of the refusal is what tells the cases apart.
        EXPECT_EQ(verb(c.args, &err), batch::kRefused) << err;
        EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
        EXPECT_EQ(testsupport::readFile(sample), samples);
        EXPECT_EQ(testsupport::readFile(out), "an earlier result");
        EXPECT_EQ(testsupport::readFile(in.root + "/unit_2.xlsx"), before2);
        EXPECT_EQ(testsupport::readFile(in.b), beforeB);
        // This path does not exist beforehand, so the compare case shows that an output is
        // recognised before it has been written.
        EXPECT_FALSE(QFileInfo::exists(Q(outDir + "/A表不同.xlsx")));
    }
}

TEST(RunReport, ReplacedWholeOrNotAtAll) {
    Inputs in;
    const std::string out = in.dir + "/结果.xlsx", report = in.dir + "/r.json";
    // The old content is not JSON, so anything left of it would make readReport fail.
    testsupport::writeFile(report, "an earlier report");
    std::string err;
    ASSERT_EQ(
        verb({"extract", in.root, "--cells", "A2", "--password", "密码四", "--report", report, "-o", out},
             &err),
        batch::kLeftOut)
        << err;
    // 密码四 opens unit_4.xlsx, but 坏.xls still cannot be read, hence kLeftOut and not kDone.
    EXPECT_EQ(readReport(report)["exit_code"].toInt(), batch::kLeftOut);
    // No temporary stays beside it.
    EXPECT_EQ(
        QDir(Q(in.dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".tmp"),
        QStringList());
    // A report that cannot be written fails the run; the workbook is written all the same.
    QFile::remove(Q(out));
    // The folder of the report does not exist. The result is kFailed although files were left out
    // as well, so the failed report outranks kLeftOut.
    EXPECT_EQ(
        verb({"extract", in.root, "--cells", "A2", "--report", in.dir + "/无此文件夹/r.json", "-o", out},
             &err),
        batch::kFailed);
    EXPECT_NE(err.find("运行报告无法保存文件"), std::string::npos) << err;
    EXPECT_TRUE(QFileInfo::exists(Q(out)));
}

TEST(RunReport, TextsAreEscaped) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain 中文", "\"plain 中文\""},
        {"quote \" and \\", "\"quote \\\" and \\\\\""},
        {"line\nbreak\ttab\x01", "\"line\\nbreak\\ttab\\u0001\""},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
    };
    for (const Case& c : cases) EXPECT_EQ(batch::json_text(c.in), c.out) << c.in;
}

}  // namespace
