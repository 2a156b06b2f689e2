// Placeholder until the tool's window lands.
#pragma once

#include "app/ui/patterns.h"

class WinDuobiao : public ui::ToolWindow {
    Q_OBJECT
public:
    explicit WinDuobiao(QWidget* parent = nullptr);
};
