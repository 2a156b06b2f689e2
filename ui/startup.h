// Application-wide set-up done once the QApplication exists (also by the test programs):
// the Fusion style, the 9-point font, Simplified Chinese glyphs for the forms' SimSun, and
// the C numeric locale that the xlsx writer's number printing needs.
#pragma once

class QApplication;

namespace ui {
void prepareApplication(QApplication& app);
}
