#include "tools/extract/myWinDuobiao.h"

WinDuobiao::WinDuobiao(QWidget* parent) : ui::ToolWindow(parent) {
    setWindowTitle(QString::fromUtf8("相同结构xlsx中单元格提取"));
}
