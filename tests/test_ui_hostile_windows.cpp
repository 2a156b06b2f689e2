// The hostile workbooks of tests/support/hostile.h (small scale, written at run time) through
// every window that can meet them, the way a user meets them: loading table A and table B of
// the two-table window; the extraction window's folder scan, extraction and gathering; the
// merge window's template capture, folder scan and merge. For every workbook and step the
// window comes back, and shows either the workbook's content, whole and right, or a clear
// Chinese reason naming the file: a critical message when a table cannot be loaded, the log
// line "文件[name]无法读取：reason" in the folder tools. Each workbook sits in a folder of its
// own beside an ordinary one, which must come through untouched.
// Then the folder of awkward file names (a line break, "<b>", "&amp;", 250 bytes, bytes that
// are not UTF-8) through both folder tools: every name shown as it is, every workbook read.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtWidgets>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/dialogs.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/log_pane.h"
#include "ui/rich_text.h"
#include "ui/table.h"
#include "ui/utf8.h"
#include "sheet/folder.h"
#include "sheet/reasons.h"
#include "sheet/value.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "sheet/writer_xml.h"
#include "support/hostile.h"
#include "support/readback.h"
#include "support/test_support.h"
#include "tools/extract/form.h"
#include "tools/extract/gather.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
// The merge window's generated form, generated for this program as well (see the window's header).
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"
#include "support/user_workbook.h"

using sheet::CellValue;

// Long texts in failure messages by their start and length.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.left(200).toStdString() << (s.size() > 200 ? "…" : "") << "\" (" << s.size() << " chars)";
}

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string shortened(const std::string& s) {
    return s.size() <= 120 ? s : s.substr(0, 120) + "… (" + std::to_string(s.size()) + " bytes)";
}

struct Quiet {
    Quiet() { ui::LogPane::pauseMs() = 0; }
};
const Quiet quiet;

// ---- the set, written once ---------------------------------------------------------------

// The ordinary workbook beside each hostile one: labels 序号, 姓名 and two data rows.
const char* kOrdinary = "普通.xlsx";
const std::vector<std::vector<std::string>> kOrdinaryCells = {{"序号", "姓名"}, {"1", "张三"}, {"2", "李四"}};

struct Case {
    hostile::Member member;
    std::string folder;  // the member and the ordinary workbook, nothing else
    std::string path;    // the member
    bool opens() const { return member.expect.error == sheet::OpenError::None; }
    // The texts the probes expect (long ones made once).
    std::vector<std::string> want;
    // Whether a text of the workbook is too long for an xlsx cell (32,767 UTF-16 units).
    bool tooLongForXlsx = false;
};

std::vector<Case>& cases() {
    static std::vector<Case> all;
    if (!all.empty()) return all;
    // Some of the names are not UTF-8: the test support removes its folders all the same.
    const std::string root = testsupport::tempDir();
    hostile::write_secret(root);
    int k = 0;
    for (hostile::Member& m : hostile::members(hostile::Scale::Small, root)) {
        Case c;
        c.folder = root + "/m" + std::to_string(++k);
        QDir().mkpath(Q(c.folder));
        c.path = c.folder + "/" + m.name;
        EXPECT_TRUE(m.write(c.path)) << m.name;
        sheet::RowList ordinary;
        for (const auto& row : kOrdinaryCells) {
            sheet::Row r;
            for (const std::string& t : row)
                r.push_back(t == "1" || t == "2" ? CellValue::integer(std::stoi(t)) : CellValue::text(t));
            ordinary.push_back(r);
        }
        std::string error;
        EXPECT_TRUE(testsupport::saveUserWorkbook(c.folder + "/" + kOrdinary, ordinary, &error)) << error;
        for (const hostile::Probe& p : m.expect.probes) {
            c.want.push_back(p.make_text ? p.make_text() : p.text);
            if (c.want.back().size() > 32767 && Q(c.want.back()).size() > 32767) c.tooLongForXlsx = true;
        }
        c.member = std::move(m);
        all.push_back(std::move(c));
    }
    return all;
}

// ---- what the windows show -----------------------------------------------------------------

// A shown text against the text a probe expects: equal, or both the same number (the windows
// show numbers by their own rules: "2" or "2.0").
bool sameText(const std::string& shown, const std::string& want) {
    if (shown == want) return true;
    double a = 0, b = 0;
    return !want.empty() && sheet::parse_number(want, b) && sheet::parse_number(shown, a) && a == b;
}

// The reasons a window may give for a workbook that fails in this way.
std::vector<std::string> reasonsFor(sheet::OpenError e) {
    using sheet::Reason;
    switch (e) {
    case sheet::OpenError::TooLarge:
        return {sheet::reason_text(Reason::TooLarge), sheet::reason_text(Reason::OutOfMemory)};
    case sheet::OpenError::Damaged: return {sheet::reason_text(Reason::Damaged)};
    case sheet::OpenError::Unrecognised:
        return {sheet::reason_text(Reason::EmptyFile), sheet::reason_text(Reason::Unrecognised)};
    case sheet::OpenError::PasswordProtected: return {sheet::reason_text(Reason::PasswordProtected)};
    default: return {sheet::reason_text(Reason::ReadFailed)};
    }
}

// Whether a rich text holds one of the reasons right after `before` (a reason may go on with
// the sheet it lies in).
bool saysWhy(const QString& rich, const QString& before, const Case& c) {
    for (const std::string& r : reasonsFor(c.member.expect.error))
        if (rich.contains(before + ui::esc(Q(r)))) return true;
    return false;
}

bool hasCjk(const QString& s) {
    for (QChar ch : s)
        if (ch.unicode() >= 0x4E00 && ch.unicode() <= 0x9FFF) return true;
    return false;
}

// The log line of a folder tool for a workbook it could not read, with one of the reasons.
bool logsUnreadable(const QString& log, const QString& name, const Case& c) {
    return saysWhy(log, QStringLiteral("文件[") + ui::esc(name) + QStringLiteral("]无法读取："), c);
}

std::string colLetter(int c) { return std::string(1, char('A' + c)); }

// ---- awkward names -----------------------------------------------------------------------------

// The folder of awkward names, written once.
struct OddFolder {
    std::string dir = testsupport::tempDir();
    std::vector<std::string> names = hostile::write_odd_names_folder(dir, 20);
    std::string folder() const { return dir; }
    // 1-based number of the workbook of that name (its 序号 and 文件n), 0 if none.
    int number(const std::string& name) const {
        const auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? 0 : int(it - names.begin()) + 1;
    }
};
OddFolder& odd() {
    static OddFolder f;
    return f;
}

// What a pane shows as plain text, line separators as line breaks.
QString plain(QTextEdit* pane) {
    QString s = pane->toPlainText();
    s.replace(QChar(0x2028), QLatin1Char('\n'));
    s.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    return s;
}

std::string bareName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

// ---- two-table window --------------------------------------------------------------------------

TEST(HostileWindows, TwoTableLoadsEveryMemberAsAAndBOrSaysWhyNot) {
    ui::ScriptedDialogs d;
    Win2biaoFind w;
    w.show();
    QApplication::processEvents();
    for (QSpinBox* s : {w.form().spinBoxAbN1, w.form().spinBoxBbN1}) s->setValue(1);
    for (QSpinBox* s : {w.form().spinBoxAbN2, w.form().spinBoxBbN2}) s->setValue(2);
    struct Side {
        const char* name;
        QPushButton* load;
        QLabel* count;
        QTableView* view;
    };
    const Side sides[] = {{"A", w.form().btDaoruAbiao, w.form().tbABnum, w.form().tableViewA},
                          {"B", w.form().btDaoruBbiao, w.form().tbBBnum, w.form().tableViewB}};
    for (const Case& c : cases()) {
        const hostile::Member& m = c.member;
        SCOPED_TRACE(m.name);
        for (const Side& s : sides) {
            SCOPED_TRACE(s.name);
            const QString countBefore = s.count->text();
            ui::RowTableModel* modelBefore = ui::tableModel(s.view);
            d.clear();
            d.answerConfirm(true);
            d.answerFile(Q(c.path));
            s.load->click();
            QApplication::processEvents();
            ASSERT_FALSE(w.isRunning());
            const auto criticals = d.of("critical");
            if (c.opens()) {
                ASSERT_TRUE(criticals.empty()) << criticals.front().text.toStdString();
                const int dataRows = m.expect.rows - 1;
                EXPECT_EQ(s.count->text(), QString::number(dataRows));
                ui::RowTableModel* model = ui::tableModel(s.view);
                ASSERT_NE(model, nullptr);
                EXPECT_EQ(model->rowCount(), dataRows);
                EXPECT_EQ(model->columnCount(), m.expect.cols);
                for (std::size_t i = 0; i < m.expect.probes.size(); ++i) {
                    const hostile::Probe& p = m.expect.probes[i];
                    if (p.row == 0) continue;  // the label row: labels are cleaned
                    const std::string shown = ui::us(model->text(p.row - 1, p.col));
                    EXPECT_TRUE(sameText(shown, c.want[i]))
                        << "row " << p.row << " column " << p.col << ": " << shortened(shown) << ", expected "
                        << shortened(c.want[i]);
                }
                if (m.name.find("external") != std::string::npos) {
                    for (int r = 0; r < model->rowCount(); ++r)
                        for (int col = 0; col < model->columnCount(); ++col)
                            EXPECT_FALSE(model->text(r, col).contains(hostile::kSecret));
                }
            } else if (m.expect.error == sheet::OpenError::PasswordProtected) {
                // An encrypted workbook asks for its password, naming the file; the question
                // cancelled (unscripted), nothing more is said and the table shown before stays.
                const auto asked = d.of("password");
                ASSERT_EQ(asked.size(), 1u);
                EXPECT_TRUE(asked.front().text.contains(ui::esc(QFileInfo(Q(c.path)).fileName())))
                    << asked.front().text.toStdString();
                EXPECT_TRUE(criticals.empty());
                EXPECT_EQ(s.count->text(), countBefore);
                EXPECT_EQ(ui::tableModel(s.view), modelBefore);
            } else {
                // One critical message: what failed, the reason, the file; the table shown
                // before stays.
                ASSERT_EQ(criticals.size(), 1u);
                const QString text = criticals.front().text;
                EXPECT_EQ(criticals.front().title, QStringLiteral("错误"));
                EXPECT_TRUE(saysWhy(text, QStringLiteral("加载%1表失败：").arg(s.name), c))
                    << text.toStdString();
                EXPECT_TRUE(text.endsWith(QStringLiteral("文件：") + ui::esc(Q(c.path))))
                    << text.toStdString();
                EXPECT_TRUE(hasCjk(ui::shownText(text)));
                EXPECT_EQ(s.count->text(), countBefore);
                EXPECT_EQ(ui::tableModel(s.view), modelBefore);
            }
        }
    }
}

// ---- extraction window -------------------------------------------------------------------------

TEST(HostileWindows, ExtractionScansExtractsAndGathersEveryMemberOrLogsWhyNot) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    w.show();
    QApplication::processEvents();
    for (const Case& c : cases()) {
        const hostile::Member& m = c.member;
        SCOPED_TRACE(m.name);
        // Scan: both workbooks listed by name.
        d.clear();
        d.answerFile(Q(c.folder));
        w.form().btBrowsHBDir->click();
        ASSERT_EQ(w.form().tbHBDirFilNums->text(), QStringLiteral("2"));
        ASSERT_EQ(w.filePaths.size(), 2u);
        EXPECT_TRUE(w.logText().contains(ui::esc(Q(m.name)) + QStringLiteral("<br/>")));
        EXPECT_TRUE(w.logText().contains(ui::esc(Q(kOrdinary)) + QStringLiteral("<br/>")));
        const std::size_t at = bareName(w.filePaths[0]) == m.name ? 0 : 1;  // the member's place
        ASSERT_EQ(bareName(w.filePaths[at]), m.name);

        // Extraction: the probes' cells within A..Z, and C6.
        std::vector<std::pair<std::size_t, QString>> addresses;  // probe index (or npos), address
        for (std::size_t i = 0; i < m.expect.probes.size(); ++i)
            if (m.expect.probes[i].col < 26)
                addresses.push_back(
                    {i, Q(colLetter(m.expect.probes[i].col) + std::to_string(m.expect.probes[i].row + 1))});
        addresses.push_back({std::string::npos, QStringLiteral("C6")});
        QStringList typed;
        for (const auto& a : addresses) typed << a.second;
        w.form().txtShuzu->setText(typed.join(QLatin1Char(',')));
        d.clear();
        w.form().btStartHeBing->click();
        QApplication::processEvents();
        ASSERT_FALSE(w.isRunning());
        ASSERT_TRUE(d.of("critical").empty()) << d.last().text.toStdString();
        ui::RowTableModel* grid = ui::tableModel(w.form().tableViewTongji);
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->rowCount(), 2);
        EXPECT_EQ(w.form().tbHBDirFilNums2->text(), QStringLiteral("2"));
        const int memberRow = int(at), ordinaryRow = 1 - int(at);
        // Each row starts with its workbook's name (both lie in the folder itself).
        EXPECT_EQ(ui::us(grid->text(memberRow, 0)), sheet::readable_name(m.name));
        EXPECT_EQ(ui::us(grid->text(ordinaryRow, 0)), kOrdinary);
        for (std::size_t k = 0; k < addresses.size(); ++k) {
            SCOPED_TRACE(addresses[k].second.toStdString());
            // The ordinary workbook's cell, whatever the other one holds.
            const hostile::Probe* p =
                addresses[k].first == std::string::npos ? nullptr : &m.expect.probes[addresses[k].first];
            const int r = p ? p->row : 5, col = p ? p->col : 2;
            const std::string ordinary = r < int(kOrdinaryCells.size()) && col < int(kOrdinaryCells[0].size())
                                             ? kOrdinaryCells[r][col]
                                             : "";
            EXPECT_TRUE(sameText(ui::us(grid->text(ordinaryRow, int(k) + 1)), ordinary));
            const std::string shown = ui::us(grid->text(memberRow, int(k) + 1));
            if (!c.opens()) {
                // Its row says why in its first place.
                EXPECT_EQ(shown,
                          k == 0 ? extract::msg::unreadableCell(sheet::open_workbook(w.filePaths[at]).message)
                                 : std::string());
            } else if (p) {
                EXPECT_TRUE(sameText(shown, c.want[addresses[k].first]))
                    << shortened(shown) << ", expected " << shortened(c.want[addresses[k].first]);
            } else if (m.expect.rows >= 0 && (m.expect.rows < 6 || m.expect.cols < 3)) {
                EXPECT_EQ(shown, "");  // C6 outside the sheet
            }
        }
        EXPECT_EQ(logsUnreadable(w.logText(), Q(m.name), c), !c.opens()) << shortened(ui::us(w.logText()));
        EXPECT_FALSE(w.logText().contains(QStringLiteral("文件[普通.xlsx]无法读取")));

        // Gathering column A, A1 the identifier: the first workbook that can be read is the
        // template, then one column per workbook read, in list order.
        w.form().txtShuzu->setText(QStringLiteral("A1"));
        w.form().txtHuizong->setText(QStringLiteral("A"));
        d.clear();
        w.form().btStartHuizong->click();
        QApplication::processEvents();
        ASSERT_FALSE(w.isRunning());
        const bool memberFirst = c.opens() && at == 0;
        const QString beyond = extract::beyondSheet(std::size_t(std::max(m.expect.rows, 0)),
                                                    std::size_t(std::max(m.expect.cols, 0)), 2, 1);
        if (memberFirst && !beyond.isEmpty()) {
            // A template of more rows or columns than a saved sheet holds: refused before the
            // rest is read.
            EXPECT_EQ(d.last().text, beyond);
            continue;
        }
        ASSERT_TRUE(d.of("critical").empty()) << d.last().text.toStdString();
        grid = ui::tableModel(w.form().tableViewTongji);
        ASSERT_NE(grid, nullptr);
        const int memberRows = c.opens() ? m.expect.rows : 0;
        const int templCols = memberFirst ? m.expect.cols : 2;
        const int blocks = c.opens() ? 2 : 1;
        ASSERT_EQ(grid->columnCount(), templCols + blocks);
        const int rows = 1 + std::max(memberRows, int(kOrdinaryCells.size()));
        EXPECT_EQ(grid->rowCount(), rows);
        EXPECT_EQ(w.form().tbHBDirFilNums2->text(), QString::number(rows));
        const int ordinaryCol = templCols + (c.opens() && at == 0 ? 1 : 0);
        const int memberCol = templCols + (at == 0 ? 0 : 1);
        EXPECT_EQ(grid->text(0, ordinaryCol), QStringLiteral("序号"));  // the identifier
        for (int r = 0; r < int(kOrdinaryCells.size()); ++r) {
            EXPECT_TRUE(sameText(ui::us(grid->text(r + 1, ordinaryCol)), kOrdinaryCells[r][0]));
            if (!memberFirst) {
                EXPECT_TRUE(sameText(ui::us(grid->text(r + 1, 1)), kOrdinaryCells[r][1]));
            }
        }
        if (c.opens()) {
            for (std::size_t i = 0; i < m.expect.probes.size(); ++i) {
                const hostile::Probe& p = m.expect.probes[i];
                if (p.col == 0) {
                    const std::string shown = ui::us(grid->text(p.row + 1, memberCol));
                    EXPECT_TRUE(sameText(shown, c.want[i]))
                        << "block row " << p.row << ": " << shortened(shown);
                }
                if (memberFirst) {
                    const std::string shown = ui::us(grid->text(p.row + 1, p.col));
                    EXPECT_TRUE(sameText(shown, c.want[i]))
                        << "template " << p.row << "," << p.col << ": " << shortened(shown);
                }
            }
        }
        EXPECT_EQ(logsUnreadable(w.logText(), Q(m.name), c), !c.opens()) << shortened(ui::us(w.logText()));
    }
}

// ---- merge window --------------------------------------------------------------------------------

namespace {

// Captures the template from a workbook (label row 1, data from row 2); false when the window
// read no labels.
bool capture(WinXlsHebing& w, ui::ScriptedDialogs& d, const std::string& path) {
    w.form().spinBoxHB1->setValue(1);
    w.form().spinBoxHB2->setValue(2);
    d.answerConfirm(true);
    d.answerFile(Q(path));
    w.form().btBrowsHBmb->click();
    return !w.form().txtXlsMBLbs->toPlainText().isEmpty();
}

// Adds the captured template and selects it.
void addAndSelect(WinXlsHebing& w, ui::ScriptedDialogs& d) {
    d.answerConfirm(true);
    w.form().btAddHBmb->click();
    ASSERT_NE(w.HBMBModel, nullptr) << d.last().text.toStdString();
    auto* select = qobject_cast<QPushButton*>(w.form().tableViewHBmb->indexWidget(w.HBMBModel->index(0, 0)));
    ASSERT_NE(select, nullptr);
    select->click();
    ASSERT_TRUE(w.templateSelected());
}

int fileRow(WinXlsHebing& w, const QString& name) {
    for (int r = 0; r < w.form().tableWidget->rowCount(); ++r)
        if (w.form().tableWidget->item(r, 0)->text() == name) return r;
    return -1;
}

}  // namespace

TEST(HostileWindows, MergeCapturesScansAndMergesEveryMemberOrSaysWhyNot) {
    ui::ScriptedDialogs d;
    WinXlsHebing w;
    w.show();
    QApplication::processEvents();
    QTemporaryDir out;
    int k = 0;
    for (const Case& c : cases()) {
        const hostile::Member& m = c.member;
        SCOPED_TRACE(m.name);
        // The template from the member; from the ordinary workbook when the member cannot be read.
        d.clear();
        const bool captured = capture(w, d, c.path);
        ASSERT_FALSE(w.isRunning());
        EXPECT_EQ(captured, c.opens());
        if (!c.opens()) {
            EXPECT_TRUE(saysWhy(w.txtRecStr(), QStringLiteral("未能读取模板标签："), c))
                << shortened(ui::us(w.txtRecStr()));
            EXPECT_TRUE(w.txtRecStr().contains(QStringLiteral("文件：") + ui::esc(Q(c.path))));
            ASSERT_TRUE(capture(w, d, c.folder + "/" + kOrdinary));
        }
        // A label of a long text: the field and the value label show its start, the template
        // takes it whole.
        bool longLabel = false;
        for (std::size_t i = 0; i < m.expect.probes.size(); ++i)
            longLabel = longLabel || (m.expect.probes[i].row == 0 && c.want[i].size() > 4 * ui::kShownChars);
        if (longLabel) {
            EXPECT_LT(w.form().txtXlsMBLbs->toPlainText().size(), 2 * ui::kShownChars);
            EXPECT_TRUE(w.form().txtXlsMBLbs->toPlainText().contains(QChar(0x2026)));
        }
        addAndSelect(w, d);
        if (HasFatalFailure()) return;
        if (c.opens() && m.expect.cols >= 0) {
            EXPECT_EQ(w.HBMBModel->item(0, 5)->text().count(QLatin1Char(',')) + 1, m.expect.cols);
        }
        if (longLabel || m.expect.cols > 2000) {
            // (and a list of thousands of labels)
            EXPECT_LT(w.form().txtXlsMBLbs->toPlainText().size(), 11 * ui::kShownChars);
        }
        if (longLabel) {
            EXPECT_GT(w.HBMBModel->item(0, 5)->text().size(), 2 * ui::kShownChars);
            EXPECT_LT(w.form().tbXlsMBLbs->text().size(), 2 * ui::kShownChars);
        }

        // Scan: the workbook the template came from can be merged; the other cannot.
        d.clear();
        d.answerFile(Q(c.folder));
        w.form().btBrowsHBDir->click();
        ASSERT_FALSE(w.isRunning());
        ASSERT_TRUE(d.of("critical").empty()) << d.last().text.toStdString();
        const int member = fileRow(w, Q(m.name)), ordinary = fileRow(w, Q(kOrdinary));
        ASSERT_NE(ordinary, -1);
        EXPECT_EQ(w.form().tableWidget->item(ordinary, 2)->text(),
                  c.opens() ? QStringLiteral("不能") : QStringLiteral("能"));
        if (c.opens()) {
            ASSERT_NE(member, -1);
            EXPECT_EQ(w.form().tableWidget->item(member, 2)->text(), QStringLiteral("能"));
            EXPECT_EQ(w.form().tableWidget->item(member, 1)->text(), QString());
        } else {
            EXPECT_EQ(member, -1);
            EXPECT_TRUE(logsUnreadable(w.txtRecStr(), Q(m.name), c)) << shortened(ui::us(w.txtRecStr()));
        }

        // Merge: the rows of the workbook that fits (a text too long for an xlsx cell cut to
        // what a cell holds).
        const QString target = out.path() + QStringLiteral("/合并%1.xlsx").arg(++k);
        d.clear();
        d.answerConfirm(true);
        d.answerFile(target);
        w.form().btStartHeBing->click();
        ASSERT_FALSE(w.isRunning());
        const QString merged = Q(c.opens() ? m.name : kOrdinary);
        EXPECT_TRUE(w.txtRecStr().contains(QStringLiteral("正在合并：") + ui::esc(merged)));
        ASSERT_EQ(d.last().kind, QStringLiteral("information")) << d.last().text.toStdString();
        sheet::Sheet s;
        ASSERT_TRUE(testsupport::readBack(ui::us(target), s));
        if (!c.opens()) {
            ASSERT_EQ(s.rows(), int(kOrdinaryCells.size()));
            for (int r = 0; r < s.rows(); ++r)
                for (int col = 0; col < 2; ++col)
                    EXPECT_TRUE(sameText(sheet::text_of(s.value(r, col)), kOrdinaryCells[r][col]))
                        << r << "," << col;
            continue;
        }
        if (m.expect.rows >= 0) {
            EXPECT_EQ(s.rows(), m.expect.rows);
        }
        if (m.expect.cols >= 0) {
            EXPECT_EQ(s.cols(), m.expect.cols);
        }
        for (std::size_t i = 0; i < m.expect.probes.size(); ++i) {
            const hostile::Probe& p = m.expect.probes[i];
            if (p.row == 0) continue;  // the heading: the template's labels
            const std::string shown = sheet::text_of(s.value(p.row, p.col));
            std::string want = c.want[i];
            if (c.tooLongForXlsx) want.resize(sheet::xml::prefix_of_units(want, 32767));
            EXPECT_TRUE(sameText(shown, want)) << p.row << "," << p.col << ": " << shortened(shown);
        }
    }
}

// ---- awkward names through the folder tools ----------------------------------------------

TEST(HostileWindows, AwkwardNamesAreShownAsTheyAreAndReadInTheExtractionWindow) {
    const OddFolder& f = odd();
    ASSERT_EQ(f.names.size(), 20u);
    ui::ScriptedDialogs d;
    WinDuobiao w;
    w.show();
    d.answerFile(Q(f.folder()));
    w.form().btBrowsHBDir->click();
    ASSERT_EQ(w.form().tbHBDirFilNums->text(), QStringLiteral("20"));
    const QString shown = plain(w.form().txtJsJilu);
    for (const std::string& name : f.names) {
        SCOPED_TRACE(sheet::readable_name(name));
        const QString readable = Q(sheet::readable_name(name));
        EXPECT_TRUE(w.logText().contains(ui::esc(readable) + QStringLiteral("<br/>")));
        EXPECT_TRUE(shown.contains(readable));  // "<b>" and "&amp;" as written, the line break kept
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("bad\\xFF\\xFE\\xC3(.xlsx")));

    // Every workbook read: its number and its text.
    w.form().txtShuzu->setText(QStringLiteral("A2,B2"));
    w.form().btStartHeBing->click();
    ui::RowTableModel* grid = ui::tableModel(w.form().tableViewTongji);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->rowCount(), 20);
    for (int r = 0; r < 20; ++r) {
        const int n = f.number(bareName(w.filePaths[std::size_t(r)]));
        ASSERT_GT(n, 0);
        // The source column names the workbook in the form the log shows it (on one line).
        EXPECT_EQ(ui::us(grid->text(r, 0)), sheet::readable_name(bareName(w.filePaths[std::size_t(r)]))) << r;
        EXPECT_TRUE(sameText(ui::us(grid->text(r, 1)), std::to_string(n))) << r;
        EXPECT_EQ(grid->text(r, 2), QStringLiteral("文件%1").arg(n));
    }
    EXPECT_FALSE(w.logText().contains(QStringLiteral("无法读取")));
}

TEST(HostileWindows, AwkwardNamesAreShownAsTheyAreAndMergedInTheMergeWindow) {
    const OddFolder& f = odd();
    ASSERT_EQ(f.names.size(), 20u);
    ui::ScriptedDialogs d;
    WinXlsHebing w;
    w.show();
    // The template from "<b>粗体.xlsx": its name as written.
    ASSERT_TRUE(capture(w, d, f.folder() + "/<b>粗体.xlsx"));
    EXPECT_EQ(w.form().txtHBmbName->text(), QStringLiteral("<b>粗体"));
    EXPECT_EQ(w.form().txtXlsMBLbs->toPlainText(), QStringLiteral("序号,文件"));
    addAndSelect(w, d);
    EXPECT_EQ(ui::shownText(d.of("information").back().text), QStringLiteral("已新增合并模板[<b>粗体]"));

    d.clear();
    d.answerFile(Q(f.folder()));
    w.form().btBrowsHBDir->click();
    ASSERT_EQ(w.form().tableWidget->rowCount(), 20);
    std::set<std::string> listed;
    for (int r = 0; r < 20; ++r) {
        listed.insert(ui::us(w.form().tableWidget->item(r, 0)->text()));
        EXPECT_EQ(w.form().tableWidget->item(r, 2)->text(), QStringLiteral("能")) << r;
    }
    std::set<std::string> readable;
    for (const std::string& name : f.names) readable.insert(sheet::readable_name(name));
    EXPECT_EQ(listed, readable);  // a name that is not UTF-8 as the extraction window shows it
    EXPECT_EQ(ui::shownText(d.last().text).contains(QStringLiteral("可以合并的[20]个")), true);

    QTemporaryDir out;
    const QString target = out.path() + QStringLiteral("/合并.xlsx");
    d.answerConfirm(true);
    d.answerFile(target);
    w.form().btStartHeBing->click();
    ASSERT_EQ(d.last().kind, QStringLiteral("information")) << d.last().text.toStdString();
    for (const std::string& name : readable)
        EXPECT_TRUE(
            w.txtRecStr().contains(QStringLiteral("正在合并：") + ui::esc(Q(name)) + QStringLiteral("<br/>")))
            << name;
    sheet::Sheet s;
    ASSERT_TRUE(testsupport::readBack(ui::us(target), s));
    ASSERT_EQ(s.rows(), 21);
    std::set<int> numbers;
    for (int r = 1; r < 21; ++r) {
        double n = 0;
        ASSERT_TRUE(sheet::parse_number(sheet::text_of(s.value(r, 0)), n)) << r;
        numbers.insert(int(n));
        EXPECT_EQ(sheet::text_of(s.value(r, 1)), "文件" + std::to_string(int(n)));
    }
    EXPECT_EQ(numbers.size(), 20u);
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), 20);
}

#ifndef _WIN32  // no Windows file name holds a line break or a byte that is not UTF-8
TEST(HostileWindows, TwoNamesThatDifferOnlyInBytesThatAreNotUtf8AreMergedBoth) {
    // Read as UTF-8 both names look alike; each workbook's rows are merged all the same, once.
    const std::string folder = testsupport::tempDir();
    const std::string names[] = {"单位\xFF.xlsx", "单位\xFE.xlsx"};
    for (int i = 0; i < 2; ++i) {
        std::string error;
        ASSERT_TRUE(
            testsupport::saveUserWorkbook(folder + "/" + names[i],
                             {{CellValue::text("序号"), CellValue::text("单位")},
                              {CellValue::integer(i + 1), CellValue::text("单位" + std::to_string(i + 1))}},
                             &error))
            << error;
    }
    ui::ScriptedDialogs d;
    WinXlsHebing w;
    w.form().spinBoxHB1->setValue(1);
    w.form().spinBoxHB2->setValue(2);
    w.form().txtXlsMBLbs->setPlainText(QStringLiteral("序号,单位"));
    w.form().txtHBmbName->setText(QStringLiteral("单位"));
    addAndSelect(w, d);
    d.answerFile(Q(folder));
    w.form().btBrowsHBDir->click();
    ASSERT_EQ(w.form().tableWidget->rowCount(), 2);
    std::set<std::string> listed;
    for (int r = 0; r < 2; ++r) listed.insert(ui::us(w.form().tableWidget->item(r, 0)->text()));
    EXPECT_EQ(listed, (std::set<std::string>{"单位\\xFF.xlsx", "单位\\xFE.xlsx"}));
    QTemporaryDir out;
    const QString target = out.path() + QStringLiteral("/合并.xlsx");
    d.answerConfirm(true);
    d.answerFile(target);
    w.form().btStartHeBing->click();
    ASSERT_EQ(d.last().kind, QStringLiteral("information")) << d.last().text.toStdString();
    sheet::Sheet s;
    ASSERT_TRUE(testsupport::readBack(ui::us(target), s));
    ASSERT_EQ(s.rows(), 3);
    EXPECT_EQ(std::set<std::string>({sheet::text_of(s.value(1, 1)), sheet::text_of(s.value(2, 1))}),
              (std::set<std::string>{"单位1", "单位2"}));
}
#endif
