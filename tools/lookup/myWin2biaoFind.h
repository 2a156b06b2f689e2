// Placeholder until the tool's window lands.
#pragma once

#include "app/ui/patterns.h"

class Win2biaoFind : public ui::ToolWindow {
    Q_OBJECT
public:
    explicit Win2biaoFind(QWidget* parent = nullptr);
};
