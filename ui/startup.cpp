#include "ui/startup.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <QDir>
#include <QLibraryInfo>
#include <QStyleFactory>
#include <QTranslator>

#include <clocale>

namespace ui {

namespace {
// The forms ask for Windows faces that Linux desktops lack. Chinese text must come out in
// Simplified Chinese glyphs whatever the user's locale, so every family a form or the
// system may ask for falls back to the SC faces first (without this, Qt picks the Japanese
// face under a C locale).
void mapChineseFaces(const QString& defaultFamily) {
    const QStringList serif{QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                            QStringLiteral("Source Han Serif SC"), QStringLiteral("WenQuanYi Zen Hei")};
    const QStringList sans{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                           QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Zen Hei")};
    for (const char* f : {"SimSun", "NSimSun", "宋体", "新宋体", "FangSong", "仿宋", "KaiTi", "楷体"})
        QFont::insertSubstitutions(QString::fromUtf8(f), serif);
    for (const char* f :
         {"Microsoft YaHei", "微软雅黑", "SimHei", "黑体", "Arial", "Tahoma", "Verdana", "MS Shell Dlg 2",
          "Sans Serif", "sans-serif", "Helvetica", "DejaVu Sans", "Liberation Sans", "Noto Sans"})
        QFont::insertSubstitutions(QString::fromUtf8(f), sans);
    if (!defaultFamily.isEmpty()) QFont::insertSubstitutions(defaultFamily, sans);
}
}  // namespace

QStringList qtTranslationFolders() {
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
            QLibraryInfo::location(QLibraryInfo::TranslationsPath)};
}

bool installQtTranslation(QApplication& app) {
    // Once per application: the tests prepare theirs more than once.
    static QTranslator* installed = nullptr;
    if (installed) return true;
    auto* translator = new QTranslator(&app);
    for (const QString& folder : qtTranslationFolders()) {
        if (translator->load(QString::fromLatin1(kQtTranslation), folder)) {
            QCoreApplication::installTranslator(translator);
            installed = translator;
            return true;
        }
    }
    delete translator;
    return false;
}

void prepareApplication(QApplication& app) {
    installQtTranslation(app);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font = QApplication::font();
    mapChineseFaces(font.family());
    font.setPointSize(9);
    QApplication::setFont(font);
    // Qt sets the numeric locale from the environment; the writer's number printing needs "C".
    std::setlocale(LC_NUMERIC, "C");
    (void)app;
}

}  // namespace ui
