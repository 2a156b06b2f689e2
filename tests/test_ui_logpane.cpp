// The log pane: whatever pieces the log is appended and shown in, the pane reads as the whole
// log set at once as rich text reads; the user's typing is replaced by the next update; a very
// long line is shown by its start while the log keeps it whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <vector>

#include "ui/log_pane.h"
#include "ui/rich_text.h"

// Readable QString values in failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.left(300).toStdString() << '"'; }

namespace {

QString wholeAsRichText(const QString& html) {
    QTextEdit pane;
    pane.setHtml(html);
    return pane.toPlainText();
}

struct Quiet {
    Quiet() { ui::LogPane::pauseMs() = 0; }
};
const Quiet quiet;

}  // namespace

TEST(LogPane, ShownPieceByPieceItReadsAsTheWholeLog) {
    // Each case: the pieces appended, each followed by a refresh.
    const std::vector<std::vector<const char*>> cases = {
        {"<br/>合并保存……<br/><br/>", "正在合并：b.xls<br/>", "正在合并：a.xlsx<br/>",
         "<br/>已合并保存为：/tmp/合并.xlsx<br/><br/><br/>"},
        {"第一行<br/>", "第二行"},
        {"半行", "又半行<br/>", "<br/>", "<br/>", "末行"},
        {"<br/>", "<br/>", "x"},
        {"文件[&lt;i&gt;y&amp;.xlsx]中的标签[备注]不在模板标签中，不能合并。<br/><br/>", "a &amp; b<br>",
         "c<BR />d<br/>"},
        {"已选目录：[/tmp/a  b]下共有xls、xlsx或et文件[2]个：<br/><br/>", "a.xlsx<br/>b.xls<br/>"},
        {"", "<br/>", ""},
        {"a<br>", "b<br />", "c<BR/>", "<br>"},
        {"a <br/>", " b<br/> ", "c  d<br/>", "\te\n<br/>"},
    };
    // Names and labels as escaped for rich text: blanks, tabs and line breaks kept.
    const std::vector<QString> escaped = {
        QStringLiteral("文件[") + ui::esc(QStringLiteral("a  b\nc\td")) + QStringLiteral("]中的标签[") +
            ui::esc(QStringLiteral(" 备 注 ")) + QStringLiteral("]不在模板标签中，不能合并。<br/><br/>"),
        QStringLiteral("正在合并：") + ui::esc(QStringLiteral("<b>  x.xlsx\r\n")) + QStringLiteral("<br/>"),
        ui::esc(QStringLiteral("\n\n")) + QStringLiteral("<br/>"),
    };
    std::vector<std::vector<QString>> all;
    for (const auto& pieces : cases) {
        all.emplace_back();
        for (const char* piece : pieces) all.back().push_back(QString::fromUtf8(piece));
    }
    all.push_back(escaped);
    for (const auto& pieces : all) {
        QTextEdit pane;
        ui::LogPane log(&pane);
        for (const QString& piece : pieces) {
            log.log(piece);
            EXPECT_EQ(pane.toPlainText(), wholeAsRichText(log.html())) << log.html().toStdString();
        }
        // The same log shown at once reads the same.
        QTextEdit again;
        ui::LogPane once(&again);
        once.append(log.html());
        once.show();
        EXPECT_EQ(again.toPlainText(), pane.toPlainText());
    }
}

TEST(LogPane, EachLineIsAParagraphOfItsOwn) {
    // Adding a line to a log of thousands lays out that line only: the pane's lines are
    // separate paragraphs, not one paragraph broken by line separators.
    QTextEdit pane;
    ui::LogPane log(&pane);
    for (int i = 0; i < 3000; ++i) log.log(QStringLiteral("正在合并：第%1个文件<br/>").arg(i));
    EXPECT_GE(pane.document()->blockCount(), 3000);
    EXPECT_EQ(pane.toPlainText(), wholeAsRichText(log.html()));
    EXPECT_FALSE(pane.document()->isUndoAvailable());  // as after setting a rich text
}

TEST(LogPane, WhatTheUserTypedOrClearedIsReplacedByTheNextUpdate) {
    QTextEdit pane;
    ui::LogPane log(&pane);
    log.log(QStringLiteral("一<br/>"));
    pane.insertPlainText(QStringLiteral("用户输入"));
    log.log(QStringLiteral("二<br/>"));
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("一\n二"));
    pane.clear();
    log.log(QStringLiteral("三"));
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("一\n二\n三"));
    // A cleared log starts again from its first line.
    log.clear();
    log.log(QStringLiteral("四<br/>"));
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("四"));
    // Another pane shows the whole log.
    QTextEdit other;
    log.setPane(&other);
    log.log(QStringLiteral("五"));
    EXPECT_EQ(other.toPlainText(), QStringLiteral("四\n五"));
}

TEST(LogPane, AVeryLongLineIsShownByItsStartAndKeptWhole) {
    // A label of a megabyte in a log line: the pane shows its start (laying the whole line out
    // would take the pane seconds for every update); the log keeps every character.
    QString label;
    while (label.size() < 1000000) label += QStringLiteral("很长的标签 <&> ");
    const QString line = QStringLiteral("文件[a.xlsx]中的标签[") + ui::esc(label) +
                         QStringLiteral("]不在模板标签中，不能合并。<br/><br/>");
    QTextEdit pane;
    pane.resize(400, 300);
    pane.show();
    ui::LogPane log(&pane);
    log.log(QStringLiteral("浏览目录……<br/><br/>"));
    log.log(line);
    log.log(QStringLiteral("可以合并的文件[0]个<br/>"));
    EXPECT_TRUE(log.html().contains(ui::esc(label)));
    const QStringList lines = pane.toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << pane.toPlainText().left(200).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("浏览目录……"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("文件[a.xlsx]中的标签[很长的标签 <&> 很长的标签")));
    EXPECT_TRUE(lines[2].endsWith(QChar(0x2026)));
    EXPECT_LE(lines[2].size(), ui::LogPane::kLogLineChars + 1);
    EXPECT_EQ(lines[3], QString());
    EXPECT_EQ(lines[4], QStringLiteral("可以合并的文件[0]个"));  // (a rich text drops its closing line break)
    // Shown at once, the same.
    QTextEdit again;
    ui::LogPane once(&again);
    once.append(log.html());
    once.show();
    EXPECT_EQ(again.toPlainText(), pane.toPlainText());
}

TEST(LogPane, ALongLoopPausesNowAndThenNotAtEveryLine) {
    // The window repaints at every refresh; the 10 ms pause is taken at most once every
    // kPauseEveryMs, so that thousands of log lines do not cost thousands of pauses.
    QTextEdit pane;
    ui::LogPane log(&pane);
    const int saved = ui::LogPane::pauseMs();
    ui::LogPane::pauseMs() = 10;
    const int before = ui::LogPane::pausesTaken();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 2000; ++i) log.log(QStringLiteral("正在合并：%1.xlsx<br/>").arg(i));
    const qint64 elapsed = clock.elapsed();
    ui::LogPane::pauseMs() = saved;
    const int pauses = ui::LogPane::pausesTaken() - before;
    EXPECT_GE(pauses, 1);  // the first line still pauses
    EXPECT_LE(pauses, 1 + elapsed / ui::LogPane::kPauseEveryMs) << elapsed << " ms";
    EXPECT_EQ(pane.toPlainText().count(QLatin1Char('\n')),
              1999);  // every line shown (the last break dropped)
}
