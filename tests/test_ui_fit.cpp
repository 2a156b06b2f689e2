// test-links: marrowin_app
// Every text of every window fits: the launcher and the three tool windows are opened at
// their start size, and each label, button, check box, radio button and spin box (with its
// largest value) is measured with its own font against the room it has. A failure names
// every widget that cuts its text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTextOption>

#include <memory>

#include "app/launcher.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "tools/merge/myWinXlsHebing.h"

namespace {

// The part of a widget's rectangle (in its own coordinates) that its ancestors leave
// visible, up to the window or to the viewport of a scroll area (whose content scrolls).
QRect visiblePart(const QWidget* w) {
    QRect r = w->rect();
    const QWidget* c = w;
    for (const QWidget* p = w->parentWidget(); p && !c->isWindow(); c = p, p = p->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
        if (area && area->viewport() == p) break;
        r &= QRect(w->mapFrom(p, QPoint(0, 0)), p->size());
    }
    return r;
}

QString describe(const QWidget* w) {
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
             w->property("text").toString().left(40));
}

// A text as a widget draws it: the block its lines take, where the widget puts that block,
// and how far the glyphs' ink lies inside the block at its top and bottom. Text drawn into a
// rectangle it does not fit is cut at that rectangle.
struct Drawn {
    QRect room;                  // the rectangle the widget draws the text in
    QSize block;                 // widest line x height of all lines
    Qt::Alignment align;         // vertical placement of the block in the room
    int inkTop = 0, inkBottom = 0;  // blank space between block edge and ink, top and bottom
};

// Blank space above and below the ink of `text` within a line of the font.
void inkGaps(const QFontMetrics& fm, QString text, Drawn& d) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QRect ink = fm.tightBoundingRect(text);  // relative to the baseline
    d.inkTop = fm.ascent() + ink.top();
    d.inkBottom = fm.descent() - (ink.top() + ink.height());
}

// A label's text area, the way the label lays it out: contents minus margin and indent.
QRect labelRoom(const QLabel* l) {
    QRect cr = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    int m = l->indent();
    if (m < 0 && l->frameWidth()) m = l->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - l->margin();
    if (m > 0) {
        const Qt::Alignment a = QStyle::visualAlignment(l->layoutDirection(), l->alignment());
        if (a & Qt::AlignLeft) cr.setLeft(cr.left() + m);
        if (a & Qt::AlignRight) cr.setRight(cr.right() - m);
        if (a & Qt::AlignTop) cr.setTop(cr.top() + m);
        if (a & Qt::AlignBottom) cr.setBottom(cr.bottom() - m);
    }
    return cr;
}

bool isRich(const QLabel* l) {
    return l->textFormat() == Qt::RichText ||
           (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
}

Drawn labelText(const QLabel* l) {
    Drawn d;
    d.room = labelRoom(l);
    d.align = l->alignment() & Qt::AlignVertical_Mask;
    if (isRich(l)) {
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        doc.setDocumentMargin(0);
        QTextOption opt = doc.defaultTextOption();
        opt.setWrapMode(l->wordWrap() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        doc.setDefaultTextOption(opt);
        doc.setHtml(l->text());
        if (l->wordWrap()) doc.setTextWidth(d.room.width());
        d.block = QSize(qCeil(doc.idealWidth()), qCeil(doc.size().height()));
        // Inside a rich text the ink sits at least a line's leading away from its edges.
        inkGaps(l->fontMetrics(), doc.toPlainText(), d);
    } else {
        const int flags = Qt::TextExpandTabs | (l->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect bound(0, 0, l->wordWrap() ? d.room.width() : 1 << 20, 1 << 20);
        d.block = l->fontMetrics().boundingRect(bound, flags, l->text()).size();
        inkGaps(l->fontMetrics(), l->text(), d);
    }
    return d;
}

// Push buttons, check boxes and radio buttons: the text in the style's contents rectangle.
Drawn buttonText(QAbstractButton* b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(b)) contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton*>(b)) contents = QStyle::SE_RadioButtonContents;
    if (auto* p = qobject_cast<QPushButton*>(b)) {
        if (p->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
        if (p->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
    }
    Drawn d;
    d.room = b->style()->subElementRect(contents, &opt, b);
    d.block = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
    d.align = Qt::AlignVCenter;
    QString shown = b->text();
    shown.remove(QLatin1Char('&'));
    inkGaps(b->fontMetrics(), shown, d);
    return d;
}

// A spin box must show its largest value (and its smallest, should that be wider) in its
// line edit, which keeps 2 pixels on either side of the text.
Drawn spinText(QAbstractSpinBox* s) {
    QLineEdit* edit = s->findChild<QLineEdit*>();
    const QFontMetrics fm(edit ? edit->font() : s->font());
    QString widest;
    if (auto* i = qobject_cast<QSpinBox*>(s)) {
        for (int v : {i->maximum(), i->minimum()}) {
            const QString t = i->prefix() + QString::number(v) + i->suffix();
            if (fm.horizontalAdvance(t) > fm.horizontalAdvance(widest)) widest = t;
        }
    } else if (auto* f = qobject_cast<QDoubleSpinBox*>(s)) {
        widest = f->prefix() + f->textFromValue(f->maximum()) + f->suffix();
    }
    Drawn d;
    d.room = edit ? edit->contentsRect().marginsRemoved(edit->textMargins()).adjusted(2, 0, -2, 0) : s->rect();
    if (edit) d.room.translate(edit->mapTo(s, QPoint(0, 0)));
    d.block = QSize(fm.horizontalAdvance(widest), fm.height());
    d.align = Qt::AlignVCenter;
    inkGaps(fm, widest, d);
    return d;
}

// What is cut of a drawn text, or nothing.
QString cut(const Drawn& d, const QRect& visible) {
    const QRect room = d.room.intersected(visible);
    int top = d.room.top();
    if (d.align & Qt::AlignVCenter) top += (d.room.height() - d.block.height()) / 2;
    else if (d.align & Qt::AlignBottom) top = d.room.bottom() + 1 - d.block.height();
    const int inkTop = top + d.inkTop, inkBottom = top + d.block.height() - d.inkBottom;
    QStringList what;
    if (d.block.width() > room.width())
        what << QStringLiteral("needs %1 px wide, has %2").arg(d.block.width()).arg(room.width());
    if (inkTop < room.top() || inkBottom > room.bottom() + 1)
        what << QStringLiteral("ink from y %1 to %2 (block of %3 px), shown from %4 to %5")
                    .arg(inkTop).arg(inkBottom).arg(d.block.height()).arg(room.top()).arg(room.bottom() + 1);
    return what.join(QStringLiteral("; "));
}

// Every widget of the window that cuts its text, and how.
QStringList clippedTexts(QWidget* window) {
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) continue;
        Drawn d;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty()) continue;
            d = labelText(l);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->text().isEmpty()) continue;
            d = buttonText(b);
        } else if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
            d = spinText(s);
        } else {
            continue;
        }
        const QString why = cut(d, visiblePart(w));
        if (!why.isEmpty()) out << describe(w) + QStringLiteral(": ") + why;
    }
    return out;
}

void expectAllFit(QWidget* window) {
    const QSize start = window->size();
    window->show();
    QApplication::processEvents();
    // A tool window cannot grow past its start size: its contents must ask for no more room.
    // (The launcher may grow a little to hold its panels' minimum heights.)
    if (window->maximumSize() == start) EXPECT_EQ(window->size(), start);
    EXPECT_LE(window->height(), window->maximumHeight());
    const QStringList clipped = clippedTexts(window);
    EXPECT_TRUE(clipped.isEmpty()) << window->objectName().toStdString() << " ("
                                   << window->size().width() << "x" << window->size().height() << "):\n"
                                   << clipped.join(QLatin1Char('\n')).toStdString();
    window->hide();
}

}  // namespace

TEST(TextsFit, Launcher) {
    std::unique_ptr<QMainWindow> w(createLauncher());
    expectAllFit(w.get());
}

TEST(TextsFit, TwoTableWindow) {
    Win2biaoFind w;
    EXPECT_EQ(w.size(), QSize(1280, 720));
    expectAllFit(&w);
}

TEST(TextsFit, ExtractionWindow) {
    WinDuobiao w;
    EXPECT_EQ(w.size(), QSize(1280, 720));
    expectAllFit(&w);
}

TEST(TextsFit, MergeWindow) {
    WinXlsHebing w;
    EXPECT_EQ(w.size(), QSize(1280, 720));
    expectAllFit(&w);
}
