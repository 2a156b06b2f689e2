#include "ui/rich_text.h"

namespace ui {

namespace {
// Rich text folds every run of blanks (ideographic blanks and tabs too) into one space and
// drops line breaks; a single ASCII blank between two other characters survives as it is.
bool foldedByRichText(const QString& text) {
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!c.isSpace()) continue;
        if (c != QLatin1Char(' ')) return true;
        if (i == 0 || i + 1 == n || text.at(i - 1).isSpace() || text.at(i + 1).isSpace()) return true;
    }
    return false;
}
}  // namespace

QString esc(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8 + 40);
    const bool keepBlanks = foldedByRichText(text);
    // Blanks, tabs and line breaks then show exactly as they stand.
    if (keepBlanks) out += QLatin1String("<span style=\"white-space:pre-wrap\">");
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '&': out += QLatin1String("&amp;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        case '\r':  // CR LF and a lone CR are line breaks as well
            if (i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) break;
            out += QLatin1Char('\n');
            break;
        default: out += c;
        }
    }
    if (keepBlanks) out += QLatin1String("</span>");
    return out;
}

}  // namespace ui
