// Every text of every window fits: the launcher and the three tool windows are opened at
// their start size, and each label, button, check box, radio button and spin box (with its
// largest value) is measured with its own font against the room it has; every group box's
// title shows whole with no widget of the box lying over it; every line edit and text field
// holds a line of its text (or placeholder, or what a user types) in its height. A failure
// names every widget that cuts its text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>

#include <algorithm>
#include <functional>
#include <vector>
#include <memory>

#include "app/launcher.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"
#include "ui/tool_window.h"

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
    QString text = w->property("text").toString();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) text = g->title();
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text.left(40));
}

// A text as a widget draws it: the block its lines take, where the widget puts that block,
// and how far the glyphs' ink lies inside the block at its top and bottom. Text drawn into a
// rectangle it does not fit is cut at that rectangle.
struct Drawn {
    QRect room;                     // the rectangle the widget draws the text in
    QSize block;                    // widest line x height of all lines
    Qt::Alignment align;            // vertical placement of the block in the room
    int inkTop = 0, inkBottom = 0;  // blank space between block edge and ink, top and bottom
    int shift = 0;                  // how much further down the widget puts the block than the alignment says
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
    d.room =
        edit ? edit->contentsRect().marginsRemoved(edit->textMargins()).adjusted(2, 0, -2, 0) : s->rect();
    if (edit) d.room.translate(edit->mapTo(s, QPoint(0, 0)));
    d.block = QSize(fm.horizontalAdvance(widest), fm.height());
    d.align = Qt::AlignVCenter;
    inkGaps(fm, widest, d);
    return d;
}

// The style options a widget paints with (the widgets keep their initStyleOption protected).
struct GroupBoxOption : QGroupBox {
    using QGroupBox::initStyleOption;
};
struct LineEditOption : QLineEdit {
    using QLineEdit::initStyleOption;
};

// Text a user may type into an empty field: Chinese with Latin ascenders and descenders.
const QString kTyped = QStringLiteral("国Ag()");

// A line edit's text, placeholder and typed text: the edit clips them to its contents less
// the text margins and centres a line of the font in that height. It scrolls sideways, so
// only the height counts.
Drawn lineEditText(QLineEdit* e) {
    QStyleOptionFrame panel;
    (e->*(&LineEditOption::initStyleOption))(&panel);
    Drawn d;
    d.room =
        e->style()->subElementRect(QStyle::SE_LineEditContents, &panel, e).marginsRemoved(e->textMargins());
    d.block = QSize(0, e->fontMetrics().height());
    // The edit keeps a pixel above a top-aligned line and below a bottom-aligned one, and
    // rounds a centred line's place down.
    const Qt::Alignment v = e->alignment() & Qt::AlignVertical_Mask;
    if (v & Qt::AlignTop) {
        d.align = Qt::AlignTop;
        d.shift = 1;
    } else if (v & Qt::AlignBottom) {
        d.align = Qt::AlignBottom;
        d.shift = -1;
    } else {
        d.align = Qt::AlignVCenter;
        d.shift = (d.room.height() - d.block.height() + 1) / 2 - (d.room.height() - d.block.height()) / 2;
    }
    inkGaps(e->fontMetrics(), e->text() + e->placeholderText() + kTyped, d);
    return d;
}

// A text field's first line: it starts a document margin below the top of the viewport,
// which it must fit in. The field scrolls, so only the first line's height counts.
Drawn textFieldText(QAbstractScrollArea* a, qreal documentMargin, const QString& text) {
    const QWidget* v = a->viewport();
    const int margin = qCeil(documentMargin);
    Drawn d;
    d.room = QRect(v->mapTo(a, QPoint(0, 0)), v->size()).adjusted(0, margin, 0, 0);
    d.block = QSize(0, a->fontMetrics().height());
    d.align = Qt::AlignTop;
    inkGaps(a->fontMetrics(), text.section(QLatin1Char('\n'), 0, 0) + kTyped, d);
    return d;
}

// A group box's title as the style lays it out: its label rectangle holds the text centred.
Drawn groupBoxTitle(QGroupBox* g) {
    QStyleOptionGroupBox opt;
    (g->*(&GroupBoxOption::initStyleOption))(&opt);
    Drawn d;
    d.room = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    QString shown = g->title();
    shown.remove(QLatin1Char('&'));
    // The style gives the title the width its glyphs cover, plus a pixel either side.
    d.block = QSize(g->fontMetrics().boundingRect(shown).width(), g->fontMetrics().height());
    d.align = Qt::AlignVCenter;
    inkGaps(g->fontMetrics(), shown, d);
    return d;
}

// The widgets of a group box that lie over its title (the outermost of each nest), or none.
// A bare container draws nothing of its own: only what it holds can cover the title.
QString overTitle(QGroupBox* g, const QRect& title) {
    QStringList over;
    QList<QWidget*> covering;
    for (QWidget* w : g->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(g)) continue;
        const bool bare = w->metaObject() == &QWidget::staticMetaObject && !w->autoFillBackground() &&
                          w->styleSheet().isEmpty();
        if (bare) continue;
        if (std::any_of(covering.begin(), covering.end(), [w](QWidget* c) { return c->isAncestorOf(w); }))
            continue;
        const QRect seen = visiblePart(w);
        const QRect r(w->mapTo(g, seen.topLeft()), seen.size());
        if (!r.intersects(title)) continue;
        covering << w;
        over << QStringLiteral("under %1 %2 (y %3 to %4)")
                    .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                    .arg(r.top())
                    .arg(r.bottom() + 1);
    }
    if (over.isEmpty()) return {};
    return QStringLiteral("title from y %1 to %2 lies ").arg(title.top()).arg(title.bottom() + 1) +
           over.join(QStringLiteral(", "));
}

// What is cut of a drawn text, or nothing.
QString cut(const Drawn& d, const QRect& visible) {
    const QRect room = d.room.intersected(visible);
    int top = d.room.top();
    if (d.align & Qt::AlignVCenter) top += (d.room.height() - d.block.height()) / 2;
    else if (d.align & Qt::AlignBottom) top = d.room.bottom() + 1 - d.block.height();
    top += d.shift;
    const int inkTop = top + d.inkTop, inkBottom = top + d.block.height() - d.inkBottom;
    QStringList what;
    if (d.block.width() > room.width())
        what << QStringLiteral("needs %1 px wide, has %2").arg(d.block.width()).arg(room.width());
    if (inkTop < room.top() || inkBottom > room.bottom() + 1)
        what << QStringLiteral("ink from y %1 to %2 (block of %3 px), shown from %4 to %5")
                    .arg(inkTop)
                    .arg(inkBottom)
                    .arg(d.block.height())
                    .arg(room.top())
                    .arg(room.bottom() + 1);
    return what.join(QStringLiteral("; "));
}

// Every widget of the window that cuts its text, and how.
QStringList clippedTexts(QWidget* window) {
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) continue;
        Drawn d;
        QString covered;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty()) continue;
            d = labelText(l);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            if (g->title().isEmpty()) continue;
            d = groupBoxTitle(g);
            covered = overTitle(g, d.room.intersected(visiblePart(g)));
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->text().isEmpty()) continue;
            d = buttonText(b);
        } else if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
            d = spinText(s);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (qobject_cast<QAbstractSpinBox*>(e->parentWidget())) continue;  // measured with its spin box
            d = lineEditText(e);
        } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
            d = textFieldText(t, t->document()->documentMargin(),
                              t->toPlainText().isEmpty() ? t->placeholderText() : t->toPlainText());
        } else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) {
            d = textFieldText(t, t->document()->documentMargin(),
                              t->toPlainText().isEmpty() ? t->placeholderText() : t->toPlainText());
        } else {
            continue;
        }
        QStringList why{cut(d, visiblePart(w)), covered};
        why.removeAll(QString());
        if (!why.isEmpty()) out << describe(w) + QStringLiteral(": ") + why.join(QStringLiteral("; "));
    }
    return out;
}

void expectAllFit(QWidget* window) {
    const QSize start = window->size();
    window->show();
    QApplication::processEvents();
    // A window's contents ask for no more room than its start size. (The launcher may grow a
    // little to hold its panels' minimum heights.)
    if (qobject_cast<QDialog*>(window)) {
        EXPECT_EQ(window->size(), start);
    }
    EXPECT_LE(window->height(), window->maximumHeight());
    const QStringList clipped = clippedTexts(window);
    EXPECT_TRUE(clipped.isEmpty()) << window->objectName().toStdString() << " (" << window->size().width()
                                   << "x" << window->size().height() << "):\n"
                                   << clipped.join(QLatin1Char('\n')).toStdString();
    window->hide();
}

}  // namespace

TEST(TextsFit, Launcher) {
    std::unique_ptr<QMainWindow> w(createLauncher());
    expectAllFit(w.get());
}

namespace {

// Sizes a tool window gets: its start size; on a 1920 x 1080 screen at 150 % (a 1280 x 720 room,
// less a title bar and a panel), fitted into the screen; on a 3840 x 2160 screen at 200 % (a
// 1920 x 1080 room), maximised.
struct Room {
    const char* name;
    QSize size;
};
const Room kRooms[] = {
    {"start size", QSize(1280, 720)},
    {"150 % on 1920 x 1080",
     ui::sizeWithin(QSize(1280, 720), QSize(0, 0), QRect(0, 0, 1280, 720 - 36), QMargins(2, 30, 2, 2))},
    {"200 % on 3840 x 2160, maximised", QSize(1920, 1080 - 36 - 30)},
};

// Every control lies within the window (or a scroll area it can be scrolled to): none is out of
// reach.
QStringList unreachable(QWidget* window) {
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || !(w->focusPolicy() & Qt::TabFocus)) continue;
        if (qobject_cast<QLineEdit*>(w) && qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
        if (visiblePart(w).isEmpty()) out << describe(w);
    }
    return out;
}

// Widgets of one part lying over each other: a layout squeezed below what it needs.
QStringList overlapping(QWidget* window) {
    QStringList out;
    for (QWidget* part : window->findChildren<QWidget*>()) {
        if (!part->layout() || !part->isVisibleTo(window)) continue;
        std::vector<QWidget*> kids;
        for (QObject* o : part->children())
            if (auto* k = qobject_cast<QWidget*>(o);
                k && !k->isWindow() && k->isVisibleTo(window) && part->layout()->indexOf(k) >= 0)
                kids.push_back(k);
        for (QLayout* l : part->layout()->findChildren<QLayout*>())
            for (int i = 0; i < l->count(); ++i)
                if (QWidget* k = l->itemAt(i)->widget(); k && k->isVisibleTo(window)) kids.push_back(k);
        for (std::size_t i = 0; i < kids.size(); ++i)
            for (std::size_t j = i + 1; j < kids.size(); ++j)
                if (kids[i]->parentWidget() == kids[j]->parentWidget() &&
                    kids[i]->geometry().intersects(kids[j]->geometry()))
                    out << describe(kids[i]) + QStringLiteral(" over ") + describe(kids[j]);
    }
    return out;
}

template <class W>
void expectFitInEveryRoom(const std::function<QList<QWidget*>(W&)>& growing) {
    std::vector<QSize> grown;
    for (const Room& room : kRooms) {
        SCOPED_TRACE(room.name);
        W w;
        w.resize(room.size);
        w.show();
        QApplication::processEvents();
        EXPECT_EQ(w.size(), room.size)
            << "asks for " << w.minimumSizeHint().width() << "x" << w.minimumSizeHint().height();
        const QStringList clipped = clippedTexts(&w);
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
        const QStringList away = unreachable(&w);
        EXPECT_TRUE(away.isEmpty()) << away.join(QLatin1Char('\n')).toStdString();
        const QStringList over = overlapping(&w);
        EXPECT_TRUE(over.isEmpty()) << over.join(QLatin1Char('\n')).toStdString();
        QSize area(0, 0);
        for (QWidget* g : growing(w)) area += g->size();
        grown.push_back(area);
        w.hide();
    }
    // Maximised, the tables and label areas take the extra room.
    EXPECT_GT(grown.back().width(), grown.front().width());
    EXPECT_GT(grown.back().height(), grown.front().height());
}

}  // namespace

TEST(TextsFit, TwoTableWindow) {
    Win2biaoFind w;
    EXPECT_EQ(w.size(), QSize(1280, 720));
    expectAllFit(&w);
    expectFitInEveryRoom<Win2biaoFind>([](Win2biaoFind& w) {
        return QList<QWidget*>{w.form().tableViewA, w.form().tableViewB, w.form().PnlRBLSZDLabelsA,
                               w.form().PnlRBLSZDLabelsB};
    });
}

TEST(TextsFit, ExtractionWindow) {
    WinDuobiao w;
    EXPECT_EQ(w.size(), QSize(1280, 720));
    expectAllFit(&w);
    expectFitInEveryRoom<WinDuobiao>([](WinDuobiao& w) {
        return QList<QWidget*>{w.form().tableViewTongji, w.form().txtJsJilu};
    });
}

TEST(TextsFit, MergeWindow) {
    WinXlsHebing w;
    EXPECT_EQ(w.size(), QSize(1280, 720));
    expectAllFit(&w);
    expectFitInEveryRoom<WinXlsHebing>([](WinXlsHebing& w) {
        return QList<QWidget*>{w.form().tableWidget, w.form().tableViewHBmb, w.form().txtXlsMBLbs};
    });
}

// A window larger than the screen's free room is fitted into it, never below its minimum.
TEST(ScreenFit, AWindowIsFittedIntoTheScreensRoom) {
    const QMargins frame(2, 30, 2, 2);
    EXPECT_EQ(ui::sizeWithin(QSize(1280, 720), QSize(600, 400), QRect(0, 0, 1920, 1040), frame),
              QSize(1280, 720));
    EXPECT_EQ(ui::sizeWithin(QSize(1280, 720), QSize(600, 400), QRect(0, 0, 1280, 684), frame),
              QSize(1276, 652));
    EXPECT_EQ(ui::sizeWithin(QSize(1280, 720), QSize(600, 400), QRect(0, 0, 500, 300), frame),
              QSize(600, 400));
}
