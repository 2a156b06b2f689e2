// The program's own tutorial: the launcher and the three tool windows are opened offscreen and
// walked through the demo workbooks (dialogs answered by a script of their own), their
// screenshots taken, and a Chinese PDF written around them: what each tool is for, the steps
// with the pictures, what the messages mean, and where the program deliberately does better
// than a plain reading of its forms would suggest.
// Also the small check of where the program finds the files that come with it.
#pragma once

#include <QImage>
#include <QString>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tutorial {

// Whether args (the process arguments after the program's name) ask for one of the modes below.
bool is_tutorial_mode(const std::vector<std::string>& args);

// "--write-tutorial FILE.pdf [--demo FOLDER] [--windows FOLDER]": writes the tutorial (the demo
// workbooks from FOLDER, else from ui::dataFile("demo")) and, with --windows, the pictures of the
// whole windows it was made from, one PNG a step. "--write-windows FOLDER [--demo FOLDER]": only
// those pictures (at the scale QT_SCALE_FACTOR sets, to see the windows at 150 %, say). "--write-condition-help FILE.pdf": the help on
// condition expressions that the two-table window's 说明 buttons open. "--print-data-paths": one line per file that comes
// with the program, "name<TAB>path<TAB>found|missing", and "icon<TAB>loaded|none" for the
// window icon as a window gets it. Needs a QApplication (any platform, offscreen included).
// Exit code 0 on success, 1 on bad arguments, 2 when the tutorial could not be written.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

struct Written {
    bool ok = false;
    QString error;                    // why it failed, in Chinese
    int pages = 0;                    // pages of the PDF
    std::vector<QImage> screenshots;  // in the order they appear in the PDF: parts of windows
    // For each screenshot, the window's pixels to an inch of paper: 96 prints it as large as a
    // screen of 96 dpi shows it, the size a PDF reader shows at 100 %.
    std::vector<double> pixelsPerInch;
    std::vector<QString> pageTexts;  // each page's words: title, text, numbered captions
    // The whole windows at the end of each step, by a file name of their own ("3-extract-cells").
    std::vector<std::pair<QString, QImage>> windows;
    // Every text those windows showed then: labels, fields, logs, buttons, table cells.
    std::vector<QString> shownTexts;
    std::vector<QString> shownButtons;  // the captions of their buttons among them
};

// Walks the windows through the workbooks of demoFolder (its 各单位报表/ and 两表/) and
// writes the PDF to pdfPath (atomically: a temporary file beside it, renamed into place);
// an empty pdfPath walks and photographs only.
Written write(const QString& pdfPath, const QString& demoFolder);

// Saves written.windows into folder (made when missing) as NAME.png; false with error on failure.
bool saveWindows(const Written& written, const QString& folder, QString& error);

// Writes the condition help; its number of pages, 0 on failure (error says why).
int writeConditionHelp(const QString& pdfPath, QString& error);

}  // namespace tutorial
