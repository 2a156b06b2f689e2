#include "tools/lookup/myWin2biaoFind.h"

Win2biaoFind::Win2biaoFind(QWidget* parent) : ui::ToolWindow(parent) {
    setWindowTitle(QString::fromUtf8("两表查找(模拟VLOOKUP函数)"));
}
