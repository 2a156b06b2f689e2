#include "tools/merge/myWinXlsHebing.h"

WinXlsHebing::WinXlsHebing(QWidget* parent) : ui::ToolWindow(parent) {
    setWindowTitle(QString::fromUtf8("电子表格文件(xls、xlsx、et)合并"));
}
