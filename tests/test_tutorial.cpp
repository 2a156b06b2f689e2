// The tutorial the program writes about itself: the windows walked through the demo workbooks,
// real pictures of them printed as large as a screen shows them, a PDF of the expected pages;
// buttons named as the windows show them, no temporary folder anywhere; the condition help;
// failures that leave no half-written file behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <map>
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
// on a light ground somewhere. The pictures are parts of windows (a panel, a row of buttons
// and tick boxes), so some are wide and low.
void expectRealPicture(const QImage& img, int index) {
    ASSERT_FALSE(img.isNull()) << index;
    EXPECT_GE(img.width(), 300) << index;
    EXPECT_GE(img.height(), 60) << index;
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
    // What the program is for, the launcher, three steps of extraction, three of the two-table
    // window, four of the merge, the messages, and what to do next: 17 pages (a step whose
    // pictures do not fit under its text goes on over the next page), 17 pictures of parts of
    // windows and of the merged workbook, and a whole window for each of the 10 steps.
    EXPECT_EQ(w.pages, 17);
    ASSERT_EQ(w.screenshots.size(), 17u);
    EXPECT_EQ(w.windows.size(), 10u);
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
        {"windows without a folder", {"--write-windows"}, 1},
        {"a folder for the windows missing", {"--write-tutorial", "x.pdf", "--windows"}, 1},
        {"windows with no demo there", {"--write-windows", "w", "--demo", "/nonexistent"}, 2},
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

namespace {

// One walk for the tests that only read what it wrote.
const tutorial::Written& written() {
    static const tutorial::Written w =
        tutorial::write(QString::fromStdString(testsupport::tempDir()) + QStringLiteral("/教程.pdf"), demo());
    return w;
}

// The texts of the buttons and tick boxes the forms of the launcher and the three tool windows
// give them (Qt Designer files), without the blanks around some captions; by widget class.
std::map<QString, std::set<QString>> formTexts() {
    std::map<QString, std::set<QString>> texts;
    const char* forms[] = {"app/MainWin.ui", "tools/extract/WinDuobiao.ui", "tools/lookup/Win2biaoFind.ui",
                           "tools/merge/WinXlsHebing.ui"};
    for (const char* form : forms) {
        QFile f(QStringLiteral(MARROWIN_SOURCE_DIR "/") + QString::fromLatin1(form));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << form;
        QXmlStreamReader xml(&f);
        std::vector<QString> classes;  // of the widgets the reader is inside
        bool inText = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                if (xml.name() == QLatin1String("widget"))
                    classes.push_back(xml.attributes().value("class").toString());
                else if (xml.name() == QLatin1String("property"))
                    inText = xml.attributes().value("name") == QLatin1String("text");
                else if (xml.name() == QLatin1String("string") && inText && !classes.empty())
                    texts[classes.back()].insert(xml.readElementText().trimmed());
            } else if (xml.isEndElement()) {
                if (xml.name() == QLatin1String("widget")) classes.pop_back();
                else if (xml.name() == QLatin1String("property")) inText = false;
            }
        }
        EXPECT_FALSE(xml.hasError()) << form << ": " << xml.errorString().toStdString();
    }
    return texts;
}

// Where a text, after `lead` and an opening quote, names one of `names` (the longest that fits,
// followed by the closing quote: a name may hold quotes of its own, as 加“匹配数”列 does), or
// the first words after the quote when it names none of them.
std::vector<std::pair<bool, QString>> mentions(const QString& text, const QString& lead,
                                               const std::set<QString>& names) {
    std::vector<std::pair<bool, QString>> found;
    const QString open = lead + QStringLiteral("“");
    for (int at = text.indexOf(open); at >= 0; at = text.indexOf(open, at + 1)) {
        const QString rest = text.mid(at + open.size());
        QString best;
        for (const QString& n : names)
            if (rest.startsWith(n + QStringLiteral("”")) && n.size() > best.size()) best = n;
        found.push_back(
            {!best.isEmpty(), best.isEmpty() ? rest.left(rest.indexOf(QStringLiteral("”")) + 1) : best});
    }
    return found;
}

}  // namespace

// Every 按“…” (press) and “…”按钮 names a push button as the window shows it, every 勾选“…”
// (tick) a tick box: the forms' own captions, or a button a window makes as it goes (the 选择 of each merge
// template), seen on the walk.
TEST(Tutorial, NamesOnlyButtonsTheWindowsHave) {
    const tutorial::Written& w = written();
    ASSERT_TRUE(w.ok) << w.error.toStdString();
    auto forms = formTexts();
    std::set<QString> buttons = forms[QStringLiteral("QPushButton")];
    const std::set<QString>& boxes = forms[QStringLiteral("QCheckBox")];
    ASSERT_TRUE(buttons.count(QStringLiteral("输出为xlsx"))) << "the forms were not read";
    ASSERT_TRUE(boxes.count(QStringLiteral("首列列出来源文件"))) << "the forms were not read";
    for (const QString& t : w.shownButtons) buttons.insert(t.trimmed());

    std::set<QString> pressed;
    // A page by its title, its text's first line.
    auto title = [&w](std::size_t page) {
        return w.pageTexts[page].section(QLatin1Char('\n'), 0, 0).toStdString();
    };
    for (std::size_t page = 0; page < w.pageTexts.size(); ++page) {
        for (const auto& [known, name] : mentions(w.pageTexts[page], QStringLiteral("按"), buttons)) {
            EXPECT_TRUE(known) << "the page " << title(page) << " names a button no window has: 按“"
                               << name.toStdString();
            pressed.insert(name);
        }
        for (const auto& [known, name] : mentions(w.pageTexts[page], QStringLiteral("勾选"), boxes))
            EXPECT_TRUE(known) << "the page " << title(page) << " names a tick box no window has: 勾选“"
                               << name.toStdString();
        // “…”按钮: the button called so.
        const QRegularExpression calledButton(QStringLiteral("“([^“”]+)”按钮"));
        for (auto m = calledButton.globalMatch(w.pageTexts[page]); m.hasNext();) {
            const QString name = m.next().captured(1);
            EXPECT_TRUE(buttons.count(name))
                << "the page " << title(page) << " names a button no window has: “" << name.toStdString()
                << "”按钮";
            pressed.insert(name);
        }
    }
    // The buttons of the folder and export steps, by the names their windows give them.
    for (const char* b : {"输出为xlsx", "浏览目录", "开始提取", "确定合并表格文件", "查找并输出结果表",
                          "说明", "《Marrowin(Quorra)V1.0》教程"})
        EXPECT_TRUE(pressed.count(QString::fromUtf8(b))) << "the tutorial never says to press " << b;
}

// Neither the pages nor the windows they show hold the place of the walk's temporary folder:
// the windows show the demo as the user has it, on the desktop.
TEST(Tutorial, ShowsNoTemporaryPath) {
    const tutorial::Written& w = written();
    ASSERT_TRUE(w.ok) << w.error.toStdString();
    const QString temp = QDir::tempPath();
    ASSERT_FALSE(w.shownTexts.empty());
    auto check = [&](const QString& text, const std::string& where) {
        EXPECT_FALSE(text.contains(temp)) << where << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("/tmp/"))) << where << ": " << text.toStdString();
    };
    for (std::size_t i = 0; i < w.pageTexts.size(); ++i)
        check(w.pageTexts[i], "page " + std::to_string(i + 1));
    bool folderShown = false;
    for (const QString& t : w.shownTexts) {
        check(t, "a window");
        folderShown |= t == QStringLiteral("桌面/demo/各单位报表");
    }
    EXPECT_TRUE(folderShown) << "no window shows the chosen folder as the user has it";
}

// The pictures print as large as the windows are on a screen of 96 dpi (the size a PDF reader
// shows at 100 %), a little smaller at most where a part is wider than the page: their text
// reads without zooming in. Whole windows printed across the page come out near 180.
TEST(Tutorial, PicturesPrintAtScreenSize) {
    const tutorial::Written& w = written();
    ASSERT_TRUE(w.ok) << w.error.toStdString();
    ASSERT_EQ(w.pixelsPerInch.size(), w.screenshots.size());
    for (std::size_t i = 0; i < w.pixelsPerInch.size(); ++i) {
        EXPECT_GE(w.pixelsPerInch[i], 95.9) << "picture " << i + 1;
        EXPECT_LE(w.pixelsPerInch[i], 110)
            << "picture " << i + 1 << ", " << w.screenshots[i].width() << " pixels wide";
    }
}

// --write-windows saves the whole windows of the walk, one PNG a step, as the build does at
// 100 % and at 150 %.
TEST(Tutorial, WritesTheWindows) {
    const QString dir = QString::fromStdString(testsupport::tempDir());
    QProcess p;
    p.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(MARROWIN_APP),
            {QStringLiteral("--write-windows"), QStringLiteral("窗口"), QStringLiteral("--demo"), demo()});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList files = QDir(dir + QStringLiteral("/窗口")).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files.size(), 10) << files.join(QLatin1Char(' ')).toStdString();
    const QImage launcher(dir + QStringLiteral("/窗口/1-launcher.png"));
    // The launcher's 1230 x 663 (and its frame's few pixels) at 150 %.
    EXPECT_GE(launcher.width(), 1230 * 3 / 2) << launcher.width();
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());
}
