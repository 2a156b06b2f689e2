// The tutorial the program writes about itself: the windows walked through the demo workbooks,
// real pictures of them, a PDF of the expected pages; the condition help; failures that leave
// no half-written file behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <set>

#include "app/tutorial.h"
#include "support/test_support.h"

namespace {

QString demo() { return QStringLiteral(MARROWIN_SOURCE_DIR "/data/demo"); }

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Page objects of a PDF ("/Type /Page", not the "/Pages" tree) and image objects.
int count(const QByteArray& pdf, const char* pattern) {
    return int(QString::fromLatin1(pdf.constData(), pdf.size())
                   .count(QRegularExpression(QString::fromLatin1(pattern))));
}

// A picture of a window, not a blank or single-coloured area: many colours, and dark text
// on a light ground somewhere.
void expectRealPicture(const QImage& img, int index) {
    ASSERT_FALSE(img.isNull()) << index;
    EXPECT_GE(img.width(), 300) << index;
    EXPECT_GE(img.height(), 200) << index;
    std::set<QRgb> colours;
    int dark = 0, light = 0;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) {
            const QRgb p = img.pixel(x, y);
            colours.insert(p);
            const int g = qGray(p);
            dark += g < 80;
            light += g > 200;
        }
    EXPECT_GT(colours.size(), 50u) << "picture " << index;
    EXPECT_GT(dark, 100) << "picture " << index;
    EXPECT_GT(light, 1000) << "picture " << index;
}

}  // namespace

TEST(Tutorial, WalksTheWindowsAndWritesThePages) {
    const QString pdf = QString::fromStdString(testsupport::tempDir()) + QStringLiteral("/教程.pdf");
    const tutorial::Written w = tutorial::write(pdf, demo());
    ASSERT_TRUE(w.ok) << w.error.toStdString();
    // What the program is for, the launcher, three pages of extraction, three of the two-table
    // window, four of the merge, the messages, and where the program takes more care than its
    // forms show: 14 pages, 11 pictures.
    EXPECT_EQ(w.pages, 14);
    ASSERT_EQ(w.screenshots.size(), 11u);
    for (std::size_t i = 0; i < w.screenshots.size(); ++i) expectRealPicture(w.screenshots[i], int(i));
    // The pictures differ from each other: each step shows something new.
    for (std::size_t i = 1; i < w.screenshots.size(); ++i)
        EXPECT_NE(w.screenshots[i], w.screenshots[i - 1]) << "pictures " << i - 1 << " and " << i;

    const QByteArray bytes = readAll(pdf);
    ASSERT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
    EXPECT_EQ(count(bytes, "/Type\\s*/Page(?!s)"), w.pages);
    EXPECT_GE(count(bytes, "/Subtype\\s*/Image"), int(w.screenshots.size()));
    // Chinese text in an embedded CJK font.
    EXPECT_TRUE(bytes.contains("NotoSansCJK")) << "no CJK font embedded";
    // No temporary file left beside it.
    EXPECT_EQ(QDir(QFileInfo(pdf).absolutePath()).entryList(QDir::Files),
              QStringList{QStringLiteral("教程.pdf")});
}

TEST(Tutorial, ConditionHelp) {
    const QString pdf =
        QString::fromStdString(testsupport::tempDir()) + QStringLiteral("/条件表达式说明.pdf");
    QString error;
    const int pages = tutorial::writeConditionHelp(pdf, error);
    EXPECT_EQ(pages, 2) << error.toStdString();
    EXPECT_EQ(count(readAll(pdf), "/Type\\s*/Page(?!s)"), 2);
}

TEST(Tutorial, FailuresKeepWhatWasThere) {
    const QString dir = QString::fromStdString(testsupport::tempDir());
    const QString old = dir + QStringLiteral("/教程.pdf");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the old tutorial");
    }
    // No demo workbooks: refused with the reason, the old file untouched.
    tutorial::Written w = tutorial::write(old, dir + QStringLiteral("/no-demo"));
    EXPECT_FALSE(w.ok);
    EXPECT_TRUE(w.error.startsWith(QStringLiteral("找不到示例工作簿"))) << w.error.toStdString();
    EXPECT_EQ(readAll(old), QByteArray("the old tutorial"));
    // A folder that does not exist: the write fails with the reason.
    w = tutorial::write(dir + QStringLiteral("/missing/教程.pdf"), demo());
    EXPECT_FALSE(w.ok);
    EXPECT_TRUE(w.error.startsWith(QStringLiteral("无法写入"))) << w.error.toStdString();
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("教程.pdf")});
}

TEST(Tutorial, CommandLine) {
    const struct {
        const char* name;
        QStringList args;
        int code;
    } cases[] = {
        {"no file", {"--write-tutorial"}, 1},
        {"an option for a file", {"--write-tutorial", "--demo"}, 1},
        {"two files", {"--write-tutorial", "a.pdf", "b.pdf"}, 1},
        {"condition help without a file", {"--write-condition-help"}, 1},
        {"no demo there", {"--write-tutorial", "x.pdf", "--demo", "/nonexistent"}, 2},
    };
    const QString dir = QString::fromStdString(testsupport::tempDir());
    for (const auto& c : cases) {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start(QStringLiteral(MARROWIN_APP), c.args);
        ASSERT_TRUE(p.waitForFinished(120000)) << c.name;
        EXPECT_EQ(p.exitCode(), c.code) << c.name;
        EXPECT_FALSE(p.readAllStandardError().isEmpty()) << c.name;
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty()) << c.name;
    }
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());
}
