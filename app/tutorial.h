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
#include <vector>

namespace tutorial {

// Whether args (the process arguments after the program's name) ask for one of the modes below.
bool is_tutorial_mode(const std::vector<std::string>& args);

// "--write-tutorial FILE.pdf [--demo FOLDER]": writes the tutorial (the demo workbooks from
// FOLDER, else from ui::dataFile("demo")). "--write-condition-help FILE.pdf": the help on
// condition expressions that the two-table window's 说明 buttons open. "--print-data-paths": one line per file that comes
// with the program, "name<TAB>path<TAB>found|missing", and "icon<TAB>loaded|none" for the
// window icon as a window gets it. Needs a QApplication (any platform, offscreen included).
// Exit code 0 on success, 1 on bad arguments, 2 when the tutorial could not be written.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

struct Written {
    bool ok = false;
    QString error;                    // why it failed, in Chinese
    int pages = 0;                    // pages of the PDF
    std::vector<QImage> screenshots;  // in the order they appear in the PDF
};

// Walks the windows through the workbooks of demoFolder (its 各单位报表/ and 两表/) and
// writes the PDF to pdfPath (atomically: a temporary file beside it, renamed into place).
Written write(const QString& pdfPath, const QString& demoFolder);

// Writes the condition help; its number of pages, 0 on failure (error says why).
int writeConditionHelp(const QString& pdfPath, QString& error);

}  // namespace tutorial
