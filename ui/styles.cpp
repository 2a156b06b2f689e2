/*
 * Assembles style sheet text around a caller's colour, which goes in as given apart from trimming,
 * so it must already be valid style sheet syntax.
 */
#include "ui/styles.h"

#include <QFont>
#include <QLabel>

namespace ui {

QString pushButtonStyle(const QString& rgb, bool heightRule) {
    QString colour = rgb.trimmed();
    // Only the comparison uses this space-free copy: "rgb(255, 0, 0)" and "rgb(255,0,0)" both
    // match, while other colours keep their inner spacing.
    QString compact = colour;
    compact.remove(QLatin1Char(' '));
    // The red sheet is written the way the forms carry it.
    if (compact == QLatin1String("rgb(255,0,0)")) colour = QStringLiteral("rgb( 255, 0,0)");
    QString s = QStringLiteral("QPushButton {\ncolor: ") + colour +
                QStringLiteral(
                    ";\nborder-style:solid;\nborder-width:1px;\nborder-radius:5px;    \n"
                    "border-color: rgb(89, 173, 229);\n");
    // Must come before the closing brace appended next, or the height would fall outside the
    // QPushButton rule.
    if (heightRule) s += QStringLiteral("height:18px;\n");
    s += QStringLiteral(
        "}\nQPushButton:hover{\nbackground-color: qconicalgradient(cx:0, cy:0, angle:135, stop:0 "
        "rgba(255, 255, 0, 80), stop:0.375 rgba(255, 255, 0, 80), stop:0.423533 rgba(251, 255, 0, "
        "145), stop:0.45 rgba(247, 255, 0, 208), stop:0.477581 rgba(255, 244, 71, 130), "
        "stop:0.518717 rgba(255, 218, 71, 130), stop:0.55 rgba(255, 255, 0, 255), stop:0.57754 "
        "rgba(255, 203, 0, 130), stop:0.625 rgba(255, 255, 0, 80), stop:1 rgba(255, 255, 0, 80));\n}");
    return s;
}

QString valueLabelStyle(const QString& rgb, bool whiteBackground) {
    QString s = QStringLiteral("color: ") + rgb.trimmed() +
                QStringLiteral(";\nborder-width:1px;\nborder-style: solid;\nborder-color: #4B91E5;");
    // The text so far ends in a semicolon, so another declaration can follow directly.
    if (whiteBackground) s += QStringLiteral("\nbackground-color: rgb(255, 255, 255);");
    return s;
}

void styleValueLabel(QLabel* label, const QString& rgb, bool whiteBackground) {
    // Changing a copy of the label's own font keeps its family and size.
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setWordWrap(true);
    // Replaces the label's previous sheet, so restyling with another colour leaves nothing behind.
    label->setStyleSheet(valueLabelStyle(rgb, whiteBackground));
}
}  // namespace ui
