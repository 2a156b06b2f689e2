// Placeholder until the tool's window lands.
#pragma once

#include "app/ui/patterns.h"

class WinXlsHebing : public ui::ToolWindow {
    Q_OBJECT
public:
    explicit WinXlsHebing(QWidget* parent = nullptr);
};
