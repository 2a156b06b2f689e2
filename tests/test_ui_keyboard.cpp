// The keyboard's way through the tool windows: the log panes are the window's to write, the
// first Tab stop has the focus when a window opens, and Tab visits every control in reading
// order and comes back to the first, never caught in a table or a text field.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QAbstractSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tests/support/scripted_dialogs.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"
#include "ui/tool_window.h"

namespace {

QString nameOf(const QWidget* w) {
    if (!w) return QStringLiteral("(none)");
    QString n = w->objectName();
    if (n.isEmpty() || n.startsWith(QLatin1String("qt_"))) n = w->property("text").toString().trimmed();
    return n.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : n;
}

// Shows the window, makes it the active one, and presses Tab until the focus comes back to
// where it started (or 1000 presses): the controls that had the focus, in order.
std::vector<QWidget*> tabWalk(QWidget* w, QWidget** first = nullptr) {
    w->show();
    QApplication::setActiveWindow(w);
    QApplication::processEvents();
    QWidget* start = QApplication::focusWidget();
    if (first) *first = start;
    std::vector<QWidget*> seen;
    if (!start) return seen;
    seen.push_back(start);
    for (int i = 0; i < 1000; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now == start) return seen;
        seen.push_back(now);
    }
    seen.push_back(nullptr);  // never came back
    return seen;
}

QStringList names(const std::vector<QWidget*>& ws) {
    QStringList out;
    for (const QWidget* w : ws) out << nameOf(w);
    return out;
}


// Controls a user can reach with Tab: visible, enabled, taking Tab; of an exclusive group of
// radio buttons only the checked one (the arrows move inside the group).
std::vector<QWidget*> reachable(QWidget* window) {
    std::vector<QWidget*> out;
    for (QWidget* c : window->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(window) || !c->isEnabled() || !(c->focusPolicy() & Qt::TabFocus)) continue;
        if (c->focusProxy()) continue;
        const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                             qobject_cast<QAbstractSpinBox*>(c) || qobject_cast<QAbstractScrollArea*>(c);
        if (!control) continue;
        if (auto* rb = qobject_cast<QRadioButton*>(c); rb && rb->autoExclusive() && !rb->isChecked())
            continue;
        if (qobject_cast<QScrollArea*>(c)) continue;  // a frame around part of the form
        if (qobject_cast<QLineEdit*>(c) && qobject_cast<QAbstractSpinBox*>(c->parentWidget())) continue;
        out.push_back(c);
    }
    return out;
}

struct Expected {
    const char* window;
    std::function<std::unique_ptr<ui::ToolWindow>()> make;
    const char* first;                 // the focus when the window opens
    std::vector<const char*> inOrder;  // met in this order on the way round
};

void expectRoundInOrder(const Expected& e, ui::ToolWindow* w) {
    QWidget* first = nullptr;
    const std::vector<QWidget*> walk = tabWalk(w, &first);
    const QStringList seen = names(walk);
    ASSERT_FALSE(walk.empty());
    // Round: Tab comes back to where it began, caught nowhere.
    ASSERT_NE(walk.back(), nullptr) << seen.mid(0, 60).join(QLatin1String(" | ")).toStdString();
    EXPECT_EQ(nameOf(first), QString::fromLatin1(e.first));
    // Every control once.
    for (QWidget* c : reachable(w))
        EXPECT_EQ(std::count(walk.begin(), walk.end(), c), 1)
            << nameOf(c).toStdString() << " in " << seen.join(QLatin1String(" | ")).toStdString();
    // Reading order.
    int at = -1;
    for (const char* name : e.inOrder) {
        const int next = seen.indexOf(QString::fromUtf8(name));
        EXPECT_GT(next, at) << name << " in " << seen.join(QLatin1String(" | ")).toStdString();
        at = std::max(at, next);
    }
}

}  // namespace

TEST(Keyboard, LogPanesAreReadOnlyAndTabLeavesThem) {
    ui::ScriptedDialogs d;
    WinDuobiao extract;
    WinXlsHebing merge;
    for (auto [window, log] : {std::pair<QWidget*, QTextEdit*>{&extract, extract.form().txtJsJilu},
                               {&merge, merge.form().txtJsJilu}}) {
        SCOPED_TRACE(window->metaObject()->className());
        window->show();
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(log->isReadOnly());
        log->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), log);
        const QString before = log->toPlainText();
        QTest::keyClicks(log, QStringLiteral("abc"));
        EXPECT_EQ(log->toPlainText(), before);
        QTest::keyClick(log, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), log);
        window->hide();
    }
}

// Each window opens with the focus on its first control (never in the log), and Tab goes once
// through every control, in reading order: part by part, top to bottom and left to right.
TEST(Keyboard, TabGoesRoundEveryControlInReadingOrder) {
    ui::ScriptedDialogs d;
    const Expected windows[] = {
        {"extraction",
         [] { return std::make_unique<WinDuobiao>(); },
         "btBrowsHBDir",
         {"btBrowsHBDir", "tableViewTongji", "btClearHBfiles", "txtShuzu", "cbTiaojian11", "txtBiaodashi11",
          "cbTiaojian22", "txtBiaodashi22", "cbTiaojian33", "txtBiaodashi33", "btStartHeBing", "txtHuizong",
          "btStartHuizong", "btDaochuXls", "txtJsJilu"}},
        {"two-table",
         [] { return std::make_unique<Win2biaoFind>(); },
         "spinBoxAbN1",
         {"spinBoxAbN1",     "spinBoxAbN2",      "btDaoruAbiao",    "btDaoruShuZuA",    "tableViewA",
          "btClearAbiao",    "spinBoxBbN1",      "btDaoruBbiao",    "tableViewB",       "btClearBbiao",
          "btSetABijiao",    "btSetBBijiao",     "btStartBijiaoLB", "btOut4AB",         "btSetAParam1",
          "cbAbiaoTiaojian", "txtAbiaoTiaojian", "btSetBParam2",    "spinBoxVlpupRow1", "txtBbiaoTiaojian",
          "btSetBParam3",    "txtVlkNoFind",     "btOutVlkupTbl"}},
        {"merge",
         [] { return std::make_unique<WinXlsHebing>(); },
         "spinBoxHB1",
         {"spinBoxHB1", "spinBoxHB2", "btBrowsHBmb", "txtXlsMBLbs", "txtHBmbName", "btAddHBmb", "btFreshHBMB",
          "tableViewHBmb", "btDelSelHBMB", "txtJsJilu", "btBrowsHBDir", "btNameShengxu", "btMoveDown",
          "tableWidget", "btClearHBfiles", "cbChangshi2", "spinBox82", "cbNoDataRow", "btStartHeBing"}},
    };
    for (const Expected& e : windows) {
        SCOPED_TRACE(e.window);
        const std::unique_ptr<ui::ToolWindow> w = e.make();
        expectRoundInOrder(e, w.get());
    }
}

// Controls that come with the work (a table's label choices, the template's select button and
// labels cell) join the way round in their place.
TEST(Keyboard, ControlsThatComeLaterJoinTheWayRound) {
    ui::ScriptedDialogs d;
    {
        WinXlsHebing w;
        w.show();
        w.form().txtXlsMBLbs->setPlainText(QStringLiteral("序号,姓名,年龄"));
        w.form().txtHBmbName->setText(QStringLiteral("样表"));
        d.answerConfirm(true);
        w.form().btAddHBmb->click();
        ASSERT_NE(w.HBMBModel, nullptr);
        QWidget* select = w.form().tableViewHBmb->indexWidget(w.HBMBModel->index(0, 0));
        QWidget* labels = w.form().tableViewHBmb->indexWidget(w.HBMBModel->index(0, 5));
        ASSERT_NE(select, nullptr);
        ASSERT_NE(labels, nullptr);
        const std::vector<QWidget*> walk = tabWalk(&w);
        ASSERT_NE(walk.back(), nullptr);
        const auto at = [&](QWidget* c) { return std::find(walk.begin(), walk.end(), c) - walk.begin(); };
        // (The table's own stop gives way to the controls in its cells.)
        EXPECT_LT(at(w.form().btFreshHBMB), at(select))
            << names(walk).join(QLatin1String(" | ")).toStdString();
        EXPECT_LT(at(select), at(labels));
        EXPECT_LT(at(labels), at(w.form().btDelSelHBMB));
        EXPECT_EQ(at(w.form().btDelSelHBMB), at(labels) + 1);
    }
    {
        Win2biaoFind w;
        w.show();
        w.form().txtShuZuA->setText(QStringLiteral("甲,乙"));
        w.form().btDaoruShuZuA->click();
        ASSERT_TRUE(w.lstAbiao && !w.lstAbiao->empty());
        const std::vector<QWidget*> walk = tabWalk(&w);
        ASSERT_NE(walk.back(), nullptr);
        const QStringList seen = names(walk);
        const int table = seen.indexOf(QStringLiteral("tableViewA")),
                  label = seen.indexOf(QStringLiteral("数组")),
                  clear = seen.indexOf(QStringLiteral("btClearAbiao"));
        EXPECT_LT(table, label) << seen.join(QLatin1String(" | ")).toStdString();
        EXPECT_LT(label, clear) << seen.join(QLatin1String(" | ")).toStdString();
    }
}
