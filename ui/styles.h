// The looks the tool windows share: the push-button style sheet and the bordered value label.
#pragma once

#include <QString>

class QLabel;

namespace ui {

// The shared push-button style sheet with the given text colour, e.g. "rgb(255, 0, 0)".
QString pushButtonStyle(const QString& rgb, bool heightRule = true);
// Bordered value label: bold, word-wrapped, blue (or red) text, 1px #4B91E5 border.
QString valueLabelStyle(const QString& rgb, bool whiteBackground = false);
// Makes a label a bordered value label: bold, word wrap, valueLabelStyle().
void styleValueLabel(QLabel* label, const QString& rgb = QStringLiteral("rgb(0, 0, 255)"),
                     bool whiteBackground = false);

}  // namespace ui
