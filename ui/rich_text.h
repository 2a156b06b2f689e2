// Text a user or a file controls, made safe for rich text.
#pragma once

#include <QString>

namespace ui {

// Escape text a user or a file controls before it goes into rich text: shown as rich text
// (message box, log pane, result pane) it reads exactly as written, with "<", "&" and
// entities as they stand, and runs of blanks, tabs and line breaks kept (such a text comes
// wrapped in a span that keeps white space; a text without them is only escaped).
QString esc(const QString& text);

}  // namespace ui
