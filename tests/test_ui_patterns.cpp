// The patterns every window shares: styles, start paths, time stamps, escaping, the
// workbook-file test, the log pane, and the application-wide start-up settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QGlyphRun>
#include <QIcon>
#include <QInputDialog>
#include <QLineEdit>
#include <QImage>
#include <QStyle>
#include <QLabel>
#include <QRawFont>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <clocale>
#include <functional>
#include <cstdio>
#include <cstdlib>

#include "ui/log_pane.h"
#include "ui/paths.h"
#include "ui/rich_text.h"
#include "ui/styles.h"
#include "ui/tool_window.h"
#include "ui/dialogs.h"
#include "ui/startup.h"
#include "support/test_support.h"

// The sheet is compared character for character, so spacing counts. The argument "rgb(255, 0, 0)"
// must come back spelled "rgb( 255, 0,0)", as in the text below, while blue goes in exactly as
// passed; a plain substitution of the colour would fail the first check.
TEST(Styles, RedPushButtonSheetIsTheFormsText) {
    const QString red = QStringLiteral(
        "QPushButton {\ncolor: rgb( 255, 0,0);\nborder-style:solid;\nborder-width:1px;\nborder-radius:5px;    \n"
        "border-color: rgb(89, 173, 229);\nheight:18px;\n}\nQPushButton:hover{\nbackground-color: "
        "qconicalgradient(cx:0, cy:0, angle:135, stop:0 rgba(255, 255, 0, 80), stop:0.375 rgba(255, 255, 0, "
        "80), stop:0.423533 rgba(251, 255, 0, 145), stop:0.45 rgba(247, 255, 0, 208), stop:0.477581 rgba(255, "
        "244, 71, 130), stop:0.518717 rgba(255, 218, 71, 130), stop:0.55 rgba(255, 255, 0, 255), stop:0.57754 "
        "rgba(255, 203, 0, 130), stop:0.625 rgba(255, 255, 0, 80), stop:1 rgba(255, 255, 0, 80));\n}");
    EXPECT_EQ(ui::pushButtonStyle(QStringLiteral("rgb(255, 0, 0)")), red);
    QString blue = red;
    blue.replace(QStringLiteral("rgb( 255, 0,0)"), QStringLiteral("rgb(0, 0, 255)"));
    EXPECT_EQ(ui::pushButtonStyle(QStringLiteral("rgb(0, 0, 255)")), blue);
    QString noHeight = red;
    // Passing false as the second argument leaves out the height line and nothing else; the rest
    // of the sheet, line breaks included, stays the same.
    noHeight.remove(QStringLiteral("height:18px;\n"));
    EXPECT_EQ(ui::pushButtonStyle(QStringLiteral("rgb(255, 0, 0)"), false), noHeight);
}

TEST(Styles, BorderedValueLabel) {
    EXPECT_EQ(ui::valueLabelStyle(QStringLiteral("rgb(0, 0, 255)")),
              QStringLiteral(
                  "color: rgb(0, 0, 255);\nborder-width:1px;\nborder-style: solid;\nborder-color: #4B91E5;"));
    // With true, the white background is added after the border lines, and the part before it
    // keeps the same order.
    EXPECT_EQ(ui::valueLabelStyle(QStringLiteral("rgb(255, 0, 0)"), true),
              QStringLiteral("color: rgb(255, 0, 0);\nborder-width:1px;\nborder-style: solid;\nborder-color: "
                             "#4B91E5;\nbackground-color: rgb(255, 255, 255);"));
    QLabel label;
    // Called with the label alone, the helper uses the blue text colour, and sets bold and word
    // wrap on the widget itself, not through the sheet.
    ui::styleValueLabel(&label);
    EXPECT_TRUE(label.font().bold());
    EXPECT_TRUE(label.wordWrap());
    EXPECT_TRUE(label.styleSheet().startsWith(QStringLiteral("color: rgb(0, 0, 255);")));
}

TEST(ToolWindowConstruction, MinimizeButtonAndIconFromWorkingDirectory) {
    // The icon is looked up relative to the current directory, which belongs to the whole process.
    // It is saved here and put back at the end so that later tests do not run inside the temporary
    // folder.
    const QString before = QDir::currentPath();
    const QString dir = QString::fromStdString(testsupport::tempDir());
    ASSERT_TRUE(QDir::setCurrent(dir));
    {
        ui::ToolWindow plain, withMin;
        ui::initToolWindow(&plain, false);
        ui::initToolWindow(&withMin, true);
        EXPECT_FALSE(plain.windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_TRUE(withMin.windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_TRUE(withMin.windowIcon().isNull());  // no vrel.ico here: no icon, no message
    }
    // a real icon file in the working directory is used
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::red);
    // The PNG save runs only if the ICO save fails, for instance where Qt has no ICO writer. Qt
    // can recognise an image by its content, so PNG data under the .ico name still serves as an
    // icon.
    ASSERT_TRUE(img.save(dir + "/vrel.ico", "ICO") || img.save(dir + "/vrel.ico", "PNG"));
    {
        ui::ToolWindow w;
        ui::initToolWindow(&w, false);
        EXPECT_FALSE(w.windowIcon().isNull());
    }
    QDir::setCurrent(before);
}

// ---- start paths ----------------------------------------------------------------------------

class StartPaths : public ::testing::Test {
protected:
    // Points the home and configuration folders at a temporary directory. Outside Windows,
    // QStandardPaths derives the desktop folder from these two, so without the second one a
    // desktop setting of the real user could leak into the expected paths.
    void SetUp() override {
        home_ = QString::fromStdString(testsupport::tempDir());
        oldHome_ = qgetenv("HOME");
        oldConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home_.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home_ + "/.config").toUtf8());
    }
    void TearDown() override {
        qputenv("HOME", oldHome_);
        // qgetenv gives an empty array both for an unset variable and for an empty one. An empty
        // saved value is therefore restored by unsetting, since an empty variable left behind is
        // not the same as none.
        if (oldConfig_.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", oldConfig_);
    }
    QString home_;
    QByteArray oldHome_, oldConfig_;
};

#ifdef Q_OS_WIN
// On Windows the dialogs start in the signed-in user's own Desktop folder (the system's, not one
// under HOME), and in a sub-folder of it when that exists.
TEST_F(StartPaths, TheUsersOwnDesktop) {
    // writableLocation returns the folder without a closing slash, while the paths under test end
    // with one, so it is added before comparing.
    const QString desk = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/";
    ASSERT_TRUE(QFileInfo(desk).isDir()) << desk.toStdString();
    EXPECT_EQ(ui::defaultDesktopPath(), desk);
    // This folder is made on the real desktop, so the process id in its name keeps it apart from
    // the user's folders and from a test run going on at the same time. It is removed at the end.
    const QString sub = QStringLiteral("新建文件夹") + QString::number(QCoreApplication::applicationPid());
    EXPECT_EQ(ui::defaultDesktopPath(sub + "/"), desk);  // sub-folder missing
    ASSERT_TRUE(QDir(desk).mkpath(sub));
    EXPECT_EQ(ui::defaultDesktopPath(sub + "/"), desk + sub + "/");
    QDir(desk + sub).removeRecursively();
}
#else
// Walks through three states of the disk in order: no desktop folder, a desktop without the
// sub-folder, then both. Each step creates only what the next expectation needs, so the order of
// the steps matters.
TEST_F(StartPaths, FallBackToDesktopThenHome) {
    // the Windows desktop does not exist here
    ASSERT_FALSE(QFileInfo(QStringLiteral("C:/Users/Administrator/Desktop/")).isDir());
    // no desktop folder: home
    EXPECT_EQ(ui::defaultDesktopPath(), home_ + "/");
    // Asking for a sub-folder makes no difference while there is no desktop: the answer is home
    // itself, not home plus the sub-folder.
    EXPECT_EQ(ui::defaultDesktopPath(QStringLiteral("新建文件夹/")), home_ + "/");
    // with a desktop folder
    ASSERT_TRUE(QDir(home_).mkpath(QStringLiteral("Desktop")));
    const QString desk = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/";
    // Makes sure the redirected home has taken effect before anything is created below it;
    // otherwise the next mkpath would write to a real desktop.
    ASSERT_EQ(desk, home_ + "/Desktop/");
    EXPECT_EQ(ui::defaultDesktopPath(), desk);
    EXPECT_EQ(ui::defaultDesktopPath(QStringLiteral("新建文件夹/")), desk);  // sub-folder missing
    ASSERT_TRUE(QDir(desk).mkpath(QStringLiteral("新建文件夹")));
    EXPECT_EQ(ui::defaultDesktopPath(QStringLiteral("新建文件夹/")), desk + QStringLiteral("新建文件夹/"));
    // The same sub-folder given without its closing slash still yields a path ending in one, so
    // callers can append a file name directly.
    EXPECT_EQ(ui::defaultDesktopPath(QStringLiteral("新建文件夹")), desk + QStringLiteral("新建文件夹/"));
}
#endif

TEST_F(StartPaths, ProposedSaveNameHasPrefixStampAndSuffixAndNeverRepeats) {
    const QString a = ui::proposedSavePath(QStringLiteral("合并"));
    const QString b = ui::proposedSavePath(QStringLiteral("合并"));
#ifdef Q_OS_WIN
    const QString base = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/";
#else
    const QString base = home_ + "/";
#endif
    // The folder is escaped because a path may hold characters with a meaning in a regular
    // expression, such as a dot or a backslash. The anchors at both ends rule out extra text
    // before the folder or after the suffix.
    const QRegularExpression shape(QStringLiteral("^") + QRegularExpression::escape(base) +
                                   QStringLiteral("合并[0-9]{20}\\.xlsx$"));
    EXPECT_TRUE(shape.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(shape.match(b).hasMatch()) << b.toStdString();
    EXPECT_NE(a, b);  // asked twice within a second
}

TEST(TimeStamp, TwentyDigitsOfLocalTimeDownToMicroseconds) {
    const QDateTime before = QDateTime::currentDateTime();
    const QString s = ui::fileTimeStamp();
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_EQ(s.size(), 20);
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{20}$")).match(s).hasMatch());
    // The first 14 digits are date and time down to the second, and the other 6 are the fraction.
    // The parsed time has lost that fraction, so the bounds are compared in whole seconds: a stamp
    // made at 05.7 s parses as 05.0 s and would seem older than a start at 05.6 s.
    const QDateTime stamped = QDateTime::fromString(s.left(14), QStringLiteral("yyyyMMddhhmmss"));
    ASSERT_TRUE(stamped.isValid());
    EXPECT_GE(stamped.toSecsSinceEpoch(), before.toSecsSinceEpoch());
    EXPECT_LE(stamped.toSecsSinceEpoch(), after.toSecsSinceEpoch());
    // many stamps in a row are all different and increasing
    QString prev = ui::fileTimeStamp();
    for (int i = 0; i < 1000; ++i) {
        const QString next = ui::fileTimeStamp();
        // Comparing as text gives the order in time because every stamp has the same width and the
        // largest unit comes first. Strictly less also means that two calls within one microsecond
        // must get different stamps.
        ASSERT_LT(prev, next);
        prev = next;
    }
}

// Two shapes of output are expected. Text whose blanks survive rich text is only entity-escaped,
// so "a & b" with its single blanks gets no span. Double, leading or trailing blanks, tabs, line
// breaks and the full-width space bring the pre-wrap span. An ampersand is escaped even where it
// already starts an entity: "&lt;" becomes "&amp;lt;" and so reads as "&lt;" again.
TEST(Escaping, TextAFileControlsStaysText) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain 文字", "plain 文字"},
        {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
        {"a & b", "a &amp; b"},
        {"&lt;", "&amp;lt;"},
        {"\"quoted\" 'single'", "&quot;quoted&quot; &#39;single&#39;"},
        {"<br/>", "&lt;br/&gt;"},
        {"<img src=x onerror=y>", "&lt;img src=x onerror=y&gt;"},
        {"R&amp;D", "R&amp;amp;D"},
        // Blanks that rich text would fold, and line breaks, are kept as they stand.
        {"a  b", "<span style=\"white-space:pre-wrap\">a  b</span>"},
        {" lead", "<span style=\"white-space:pre-wrap\"> lead</span>"},
        {"trail ", "<span style=\"white-space:pre-wrap\">trail </span>"},
        {"x\ny", "<span style=\"white-space:pre-wrap\">x\ny</span>"},
        {"tab\there", "<span style=\"white-space:pre-wrap\">tab\there</span>"},
        {"全角\u3000空格", "<span style=\"white-space:pre-wrap\">全角\u3000空格</span>"},
        {"a  <b>", "<span style=\"white-space:pre-wrap\">a  &lt;b&gt;</span>"},
    };
    for (const auto& c : cases) {
        const QString escaped = ui::esc(QString::fromUtf8(c.in));
        EXPECT_EQ(escaped, QString::fromUtf8(c.out)) << c.in;
        // shown as rich text, it reads exactly as the original
        QTextEdit pane;
        // The text is placed after a line break, as in a log, so a leading blank is tested at the
        // start of a line, where ordinary rich text would drop it.
        pane.setHtml(QStringLiteral("x<br/>") + escaped);
        EXPECT_EQ(pane.toPlainText(), QStringLiteral("x\n") + QString::fromUtf8(c.in)) << c.in;
    }
    // A carriage return, alone or before a line feed, breaks the line as well.
    EXPECT_EQ(ui::esc(QStringLiteral("x\r\ny\rz")), ui::esc(QStringLiteral("x\ny\nz")));
}

// Only the part after the last dot counts: "a.xls.bak" is refused although it contains ".xls", and
// "xlsx" is refused for having no dot. A name that is nothing but a suffix, ".xls", is accepted.
TEST(WorkbookFile, SuffixXlsXlsxEtInAnyCase) {
    const struct {
        const char* name;
        bool workbook;
    } cases[] = {
        {"a.xls", true}, {"a.XLSX", true},  {"报表.Et", true},    {"a.b.xlsx", true},
        {"xlsx", false}, {"a.xlsm", false}, {"a.xls.bak", false}, {"a.", false},
        {".xls", true},  {"a.csv", false},  {"a.x ls", false},    {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::isWorkbookFile(QString::fromUtf8(c.name)), c.workbook) << c.name;
}

TEST(LogPane, RefreshShowsTheWholeLogAndLetsPendingEventsRun) {
    QTextEdit pane;
    ui::LogPane log(&pane);
    log.append(QStringLiteral("第一行<br/>"));
    EXPECT_TRUE(pane.toPlainText().isEmpty());  // appending alone shows nothing
    bool ran = false;
    // A zero timer fires only when events are processed, and nothing else between here and the
    // check does that, so the flag shows that log() itself runs pending events.
    QTimer::singleShot(0, [&] { ran = true; });
    log.log(ui::esc(QStringLiteral("<文件>.xlsx")) + QStringLiteral("<br/>"));
    EXPECT_TRUE(ran);
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("第一行\n<文件>.xlsx"));
    // whatever the user typed into the pane is replaced by the next update
    pane.setPlainText(QStringLiteral("typed"));
    log.show();
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("第一行\n<文件>.xlsx"));
    // a log without any tag is still rich text
    ui::LogPane plain(&pane);
    // The text has an entity but no tag. If the pane guessed the format from the presence of tags,
    // it would show "&amp;" literally.
    plain.append(QStringLiteral("a &amp; b"));
    plain.show();
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("a & b"));
}

// Checks the state the test program's application was set up with before any test ran. On Unix,
// QApplication adopts the user's locale when constructed, and under one with a decimal comma the
// number below would print as "1,50".
TEST(Startup, FusionStyleNinePointFontAndCNumbers) {
    EXPECT_EQ(QApplication::style()->objectName().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::font().pointSize(), 9);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", 1.5);
    EXPECT_STREQ(buf, "1.50");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST(Startup, ChineseTextUsesSimplifiedChineseGlyphs) {
    // Faces a form may name, and the application's own font: the ideographs come from an SC face.
    for (const QString& family :
         {QStringLiteral("SimSun"), QStringLiteral("Microsoft YaHei"), QApplication::font().family()}) {
        QFont font(family, 9);
        // A QFont only tells which family was asked for. Laying the text out makes Qt pick the
        // real faces, substitutes included, and the glyph runs report those; they exist only once
        // a line has been created.
        QTextLayout layout(QStringLiteral("汇总表单元格提取"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        ASSERT_FALSE(runs.isEmpty());
        // The text splits into several runs when its characters come from different faces, so each
        // run is checked. A family such as "Noto Sans CJK SC" passes, while its JP sibling fails.
        for (const QGlyphRun& run : runs)
            EXPECT_TRUE(run.rawFont().familyName().endsWith(QStringLiteral(" sc"), Qt::CaseInsensitive))
                << family.toStdString() << " -> " << run.rawFont().familyName().toStdString();
    }
}

// The standard password question: a masked field under a rich-text label, so that an escaped
// file name shows as written; OK gives what was typed, Cancel gives nothing.
TEST(PasswordQuestion, MaskedFieldUnderARichTextLabel) {
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        QInputDialog* seen = nullptr;
        QLineEdit::EchoMode mode = QLineEdit::Normal;
        QString shown;
        // The question blocks until it is answered, so the answer is queued first and runs inside
        // the dialog's own event loop. Echo mode and label text are copied there, while the dialog
        // is open; afterwards the pointer is only compared with null.
        QTimer::singleShot(0, [&] {
            seen = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!seen) return;
            mode = seen->textEchoMode();
            for (QLabel* l : seen->findChildren<QLabel*>())
                if (l->textFormat() == Qt::RichText) shown = l->text();
            // The text is filled in for both rounds, so on Cancel the empty result shows that
            // typed text is discarded, not that there was none.
            seen->setTextValue(QStringLiteral("秘密"));
            accept ? seen->accept() : seen->reject();
        });
        QString typed;
        const bool ok = ui::dialogs().askPassword(nullptr, QStringLiteral("输入密码"),
                                                  QStringLiteral("文件“a&lt;b&gt;.xlsx”"), &typed);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(mode, QLineEdit::Password);
        // The label holds markup, so it is reduced to what a reader sees before comparing:
        // "a&lt;b&gt;.xlsx" reads as "a<b>.xlsx".
        EXPECT_EQ(ui::shownText(shown), QStringLiteral("文件“a<b>.xlsx”"));
        EXPECT_EQ(ok, accept);
        EXPECT_EQ(typed, accept ? QStringLiteral("秘密") : QString());
    }
}

// ---- Qt's own dialogs speak Chinese ------------------------------------------------------------

namespace {
// The texts of the standard buttons and the icon of the box a dialogs() call shows.
struct ShownBox {
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Tells a box that never appeared from one without buttons or icon; callers check it before
    // trusting the other two fields.
    bool seen = false;
};
// Must queue its probe before making the call, because the call returns only when the box is
// closed. The probe reads the box and then closes it; if no message box is active it leaves
// everything at the defaults.
ShownBox showBox(const std::function<void()>& call) {
    ShownBox out;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        out.seen = true;
        out.icon = box->icon();
        for (QAbstractButton* b : box->buttons()) out.buttons << b->text();
        // Button order depends on the platform's layout, so the texts are sorted to make the
        // comparison independent of it.
        out.buttons.sort();
        box->reject();
        if (box->isVisible()) box->done(0);
    });
    call();
    return out;
}
// The bracketed form has to go first: once the ampersand was stripped, "(Y)" would no longer match
// and would stay in the text. The second step handles a mnemonic inside a word, as in "&Open".
QString withoutMnemonic(QString s) {
    // "是(&Y)" reads 是 on the screen: the mnemonic is drawn as an underline.
    s.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    s.remove(QLatin1Char('&'));
    return s;
}
}  // namespace

// The application prepared as the program prepares it has Qt's Chinese translation: the standard
// buttons of the message boxes read 是/否/确定, and the file dialog's labels and buttons are Chinese.
TEST(Startup, QtsOwnDialogsAreChinese) {
    // The translation has to be installed before any dialog below is built, since Qt looks up the
    // button and label texts when it creates them.
    ASSERT_TRUE(ui::installQtTranslation(*qApp))
        << "qtbase_zh_CN.qm not found in " << ui::qtTranslationFolders().join(QLatin1Char(' ')).toStdString();
    // Looked for beside the program first (the Windows build ships it there).
    EXPECT_EQ(ui::qtTranslationFolders().value(0),
              QApplication::applicationDirPath() + QStringLiteral("/translations"));

    const ShownBox question =
        showBox([] { ui::dialogs().confirm(nullptr, QStringLiteral("确认"), QStringLiteral("?")); });
    ASSERT_TRUE(question.seen);
    QStringList q;
    for (const QString& b : question.buttons) q << withoutMnemonic(b);
    // The texts were sorted with their mnemonics still in; stripping these can change the order,
    // so they are sorted again. In code order 否 (U+5426) comes before 是 (U+662F), as in the
    // expected list.
    q.sort();
    EXPECT_EQ(q, (QStringList{QStringLiteral("否"), QStringLiteral("是")}))
        << question.buttons.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(question.icon, QMessageBox::Question);

    struct Case {
        const char* kind;
        std::function<void()> call;
        QMessageBox::Icon icon;
    } cases[] = {
        {"critical", [] { ui::dialogs().critical(nullptr, ui::kErrorTitle, QStringLiteral("不能")); },
         QMessageBox::Critical},
        {"information",
         [] { ui::dialogs().information(nullptr, QStringLiteral("结果输出"), QStringLiteral("已经输出")); },
         QMessageBox::Information},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const ShownBox box = showBox(c.call);
        ASSERT_TRUE(box.seen);
        EXPECT_EQ(box.icon, c.icon);
        ASSERT_EQ(box.buttons.size(), 1);
        EXPECT_EQ(withoutMnemonic(box.buttons[0]), QStringLiteral("确定"));
    }

    // None of the boxes above offers Cancel, so its text is read from a button box that is never
    // shown.
    QDialogButtonBox cancel(QDialogButtonBox::Cancel);
    EXPECT_EQ(withoutMnemonic(cancel.button(QDialogButtonBox::Cancel)->text()), QStringLiteral("取消"));

    // Qt's own file dialog (the one used where the desktop offers none).
    QFileDialog files(nullptr, QStringLiteral("打开表格文件"), QDir::tempPath());
    // A native dialog keeps its labels and buttons outside Qt's widgets, where the lookups by
    // object name below could not find them.
    files.setOption(QFileDialog::DontUseNativeDialog);
    // The accept mode decides which standard button the dialog carries; the check for Open at the
    // end relies on this one.
    files.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList labels;
    // These are object names inside Qt's own dialog, not part of its public interface. The
    // assertions stop the test with the name if a lookup finds nothing, before the pointer is
    // used. The order here is that of the expected texts.
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
        auto* label = files.findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        labels << withoutMnemonic(label->text());
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("查找范围："), QStringLiteral("文件名称："),
                                   QStringLiteral("文件类型：")}))
        << labels.join(QLatin1Char('|')).toStdString();
    auto* buttons = files.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(withoutMnemonic(buttons->button(QDialogButtonBox::Open)->text()), QStringLiteral("打开"));
}
