/*
 * Writes the tutorial by using the program: walk opens the real windows, presses their buttons on
 * the demo workbooks and collects pages with pictures, and printPdf lays these out as a PDF. A
 * scripted WalkDialogs stands in for the user, so an answer has to be queued before the press that
 * asks for it. write gives the walk a temporary folder as working folder and rejects blank
 * pictures before anything is printed. run maps the command line to these steps and to the
 * condition help, which is text alone and needs no walk.
 */
#include "app/tutorial.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QWidget>

#include <deque>
#include <memory>
#include <set>

#include "app/launcher.h"
#include "ui/datafiles.h"
#include "ui/dialogs.h"
#include "ui/log_pane.h"
#include "ui/paths.h"
#include "ui/rich_text.h"
#include "ui/tool_window.h"
#include "sheet/workbook.h"

namespace tutorial {

namespace {

// The source literals are UTF-8, so Chinese text has to come through here; QString::fromLatin1 is
// used for widget names, which are ASCII.
QString Q(const char* s) { return QString::fromUtf8(s); }

// ---- the dialogs, answered by the walk's own script ----------------------------------------------

// What a window said to the user during one step.
struct Message {
    // messagesHtml tests this for "confirm" to mark a question; the other kinds are shown without
    // a mark.
    QString kind;  // "confirm", "critical", "about"
    QString title;
    QString text;
};

// Takes the place of the program's dialogs for as long as it lives and puts the earlier ones back
// at its end. Answers wait in two queues, one for yes/no questions and one shared by the open,
// folder and save dialogs. Within a queue the order of pushing must be the order in which the
// windows ask; between the two queues it does not matter. The object registers its own address, so
// it must stay where it was constructed.
class WalkDialogs : public ui::Dialogs {
public:
    WalkDialogs() { previous_ = ui::setDialogs(this); }
    ~WalkDialogs() override { ui::setDialogs(previous_); }

    void yes() { confirms_.push_back(true); }
    void file(const QString& path) { files_.push_back(path); }
    // The messages since the last call.
    std::vector<Message> take() { return std::exchange(messages_, {}); }

    bool confirm(QWidget*, const QString& title, const QString& text) override {
        messages_.push_back({Q("confirm"), title, text});
        // A question the script did not foresee is recorded and answered with no, so an unexpected
        // request to overwrite something stops the action instead of letting it through.
        if (confirms_.empty()) return false;
        const bool y = confirms_.front();
        confirms_.pop_front();
        return y;
    }
    void critical(QWidget*, const QString& title, const QString& text) override {
        messages_.push_back({Q("critical"), title, text});
    }
    void information(QWidget*, const QString& title, const QString& text) override {
        messages_.push_back({Q("information"), title, text});
    }
    void about(QWidget*, const QString& title, const QString& text) override {
        messages_.push_back({Q("about"), title, text});
    }
    QString openFile(QWidget*, const QString&, const QString&, const QString&) override { return next(); }
    QString chooseFolder(QWidget*, const QString&, const QString&) override { return next(); }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override { return next(); }
    void openWithDesktop(const QString&) override {}
    // The demo workbooks have no password: a question would be a fault of the walk.
    bool askPassword(QWidget*, const QString&, const QString&, QString*) override { return false; }

private:
    QString next() {
        // An empty queue gives an empty path, which is what a file dialog returns when the user
        // cancels.
        if (files_.empty()) return QString();
        QString f = files_.front();
        files_.pop_front();
        return f;
    }
    std::deque<bool> confirms_;
    std::deque<QString> files_;
    std::vector<Message> messages_;
    ui::Dialogs* previous_ = nullptr;
};

// ---- driving the windows by their widgets' names ------------------------------------------------

template <class T>
T* named(QWidget* w, const char* name) {
    // Searches the whole tree below w, not just its direct children. A null w, an unknown name or
    // a widget of another type gives nullptr, and the helpers below then do nothing, so a renamed
    // widget shows up as a missing effect and not as a crash.
    return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

void settle() {
    // Several rounds, because handling one event can post further ones: showing or resizing a
    // window leads to layout requests, and these lead to repaints. A picture taken after a single
    // round could catch a half arranged window.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// click() runs the connected slots before it returns, with the dialogs they open, so queued
// answers must be in place beforehand. The result tells that the button exists, not that its
// action succeeded; walk ignores it and relies on the messages and pictures.
bool press(QWidget* w, const char* button) {
    auto* b = named<QAbstractButton>(w, button);
    if (!b) return false;
    b->click();
    settle();
    return true;
}

void setText(QWidget* w, const char* field, const QString& text) {
    if (auto* e = named<QLineEdit>(w, field)) e->setText(text);
}

void setValue(QWidget* w, const char* box, int value) {
    // A QSpinBox keeps a value within its own range, so a number outside the range set for the box
    // would be changed here without a message.
    if (auto* s = named<QSpinBox>(w, box)) s->setValue(value);
}

// Chooses a label by its radio button in a window's panel of labels.
bool chooseLabel(QWidget* w, const char* panel, const QString& label) {
    // The panel is needed because both tables of the two-table window may offer the same label, 姓名
    // for example; a search through the whole window could click the button of the other table.
    auto* p = named<QWidget>(w, panel);
    if (!p) return false;
    for (auto* rb : p->findChildren<QRadioButton*>())
        if (rb->text() == label) {
            rb->click();
            settle();
            // Asks the button after the events have run, so the result says whether the choice
            // held and not merely that the label was found.
            return rb->isChecked();
        }
    return false;
}

QWidget* topLevel(const char* className) {
    // The visibility test matters since closed tool windows are only hidden and may still be among
    // the top-level widgets. The comparison uses the class name as a string, so this file does not
    // need the headers of the tool windows, but a renamed class must be renamed in walk too.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), className) == 0 && w->isVisible()) return w;
    return nullptr;
}

// Logs show their last lines, as they do while the user watches them grow.
void ready(QWidget* w) {
    // The first settle lets the layout work out how far a log can scroll; before that, maximum()
    // may still be an old value. The second one lets the new scroll position be painted before a
    // picture is taken.
    settle();
    for (auto* log : w->findChildren<QTextEdit*>(QStringLiteral("txtJsJilu")))
        log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    settle();
}

// Room around the widgets a picture shows, in the window's pixels.
constexpr int kMargin = 6;

// Where c shows something in window w: a table only as far as its cells are filled (the rest
// of an empty grid tells nothing), anything else all of it.
QRect shownArea(QWidget* w, QWidget* c) {
    // mapTo needs w to be an ancestor of c, which holds for widgets found through named.
    QRect r(c->mapTo(w, QPoint(0, 0)), c->size());
    if (auto* view = qobject_cast<QTableView*>(c)) {
        // The width the filled columns need: with row headers of 30, columns of 300 together and a
        // frame of 1 it is 30 + 300 + 2 + 6 = 338, so a table 600 wide is cut to 338. The height
        // is worked out in the same way from the rows.
        const int width = view->verticalHeader()->width() + view->horizontalHeader()->length() +
                          2 * view->frameWidth() + kMargin;
        const int height = view->horizontalHeader()->height() + view->verticalHeader()->length() +
                           2 * view->frameWidth() + kMargin;
        // boundedTo takes the smaller value in each direction, so a table with more rows than fit
        // keeps the size of its widget and the rectangle does not reach past what is on the
        // screen.
        r.setSize(r.size().boundedTo(QSize(width, height)));
    }
    return r;
}

// A picture of the part of window w that a step talks about: the rectangle around the named
// widgets, with a margin, at most `most` (window pixels) from its top left corner. Printed at
// the size it has on the screen, so that its text reads as it does in the window.
struct Picture {
    QImage image;
    QString caption;
};

// A window whose form scrolls (its room is less than the form needs) grows until the whole
// form shows, so that every part of it can be photographed.
void showWholeForm(QWidget* w) {
    // Windows without such a scroll area are left as they are.
    auto* area = w->findChild<QScrollArea*>(QStringLiteral("formScroll"));
    if (!area || !area->widget()) return;
    settle();
    const QSize need = area->widget()->minimumSizeHint();
    const QSize room = area->viewport()->size();
    // Growth only, never shrinking: a form that needs 500 x 900 in a viewport of 520 x 700 gives
    // (0, 200), and the window becomes 200 taller. The window keeps its new size, so later
    // pictures of it show the larger form too.
    const QSize more(std::max(0, need.width() - room.width()), std::max(0, need.height() - room.height()));
    if (more.width() > 0 || more.height() > 0) w->resize(w->size() + more);
}

Picture part(QWidget* w, std::initializer_list<const char*> names, const QString& caption,
             QSize most = QSize(1 << 20, 1 << 20)) {
    // The window is enlarged first and settled by ready afterwards; measured the other way round,
    // the rectangles below would belong to the old layout. In walk the parts of a step are taken
    // before its whole-window photo, which therefore shows the enlarged form as well.
    showWholeForm(w);
    ready(w);
    QRect r;
    // The union of the areas, so whatever lies between two named widgets is in the picture too.
    // Names that are missing or hidden are passed over.
    for (const char* n : names)
        if (auto* c = named<QWidget>(w, n); c && c->isVisible()) r |= shownArea(w, c);
    // If none of the names gave an area, the whole window is shown, so the page still has a
    // picture.
    if (r.isNull()) r = w->rect();
    // The margin may reach past the edge of the window, where there is nothing to grab, hence the
    // cut with w->rect(). The limit `most` is applied last and so includes the margin.
    r = r.adjusted(-kMargin, -kMargin, kMargin, kMargin) & w->rect();
    r.setSize(r.size().boundedTo(most));
    return {w->grab(r).toImage(), caption};
}

// What a window shows in words: its labels, fields, logs, buttons and the cells of its tables;
// the captions of its buttons also by themselves.
void collectTexts(QWidget* w, std::vector<QString>& texts, std::vector<QString>& buttons) {
    for (QWidget* c : w->findChildren<QWidget*>()) {
        // Hidden widgets are left out, because these lists stand for what a user could read in the
        // window at that moment.
        if (!c->isVisible()) continue;
        if (auto* l = qobject_cast<QLabel*>(c)) texts.push_back(l->text());
        else if (auto* e = qobject_cast<QLineEdit*>(c)) texts.push_back(e->text());
        else if (auto* t = qobject_cast<QTextEdit*>(c)) texts.push_back(t->toPlainText());
        else if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            texts.push_back(b->text());
            buttons.push_back(b->text());
        } else if (auto* v = qobject_cast<QAbstractItemView*>(c); v && v->model()) {
            const QAbstractItemModel* m = v->model();
            // Cells are read from the model, so rows scrolled out of view count as well. The
            // limits of 200 rows and 50 columns keep a large table from flooding the list, which
            // keeps duplicates as they come.
            for (int row = 0; row < std::min(m->rowCount(), 200); ++row)
                for (int col = 0; col < std::min(m->columnCount(), 50); ++col)
                    texts.push_back(m->data(m->index(row, col)).toString());
        }
    }
    texts.push_back(w->windowTitle());
}

// ---- the document --------------------------------------------------------------------------------

struct Page {
    // The title is plain text, escaped when printed, while html goes into the document as it
    // stands; text from outside must be escaped before it is put there.
    QString title;
    QString html;                   // it may run over several pages
    std::vector<Picture> pictures;  // under the text, each numbered
};

// The text is taken as HTML, which is how the pages get bold words into a paragraph.
QString para(const QString& s) { return QStringLiteral("<p>") + s + QStringLiteral("</p>"); }

QString list(std::initializer_list<const char*> items) {
    QString s = QStringLiteral("<ol>");
    for (const char* i : items) s += QStringLiteral("<li>") + Q(i) + QStringLiteral("</li>");
    return s + QStringLiteral("</ol>");
}

// Command lines, each under what it does, as typed in a terminal (never broken inside a word).
QString commands(std::initializer_list<std::pair<const char*, const char*>> items) {
    // The description is HTML like other paragraphs, but the command line is escaped, so
    // characters special to HTML appear as they have to be typed.
    QString s;
    for (const auto& [what, line] : items)
        s += para(Q(what)) + QStringLiteral("<pre style='font-size:9pt; margin-left:16px'>") +
             ui::esc(Q(line)) + QStringLiteral("</pre>");
    return s;
}

// What the messages met on the walk mean, by their titles.
QString meaningOf(const QString& title) {
    // Compared with the exact window titles of the messages. When a title changes in a tool
    // window, its entry here must change as well, or the third column of the table stays empty for
    // it.
    static const std::pair<const char*, const char*> meanings[] = {
        {"确认标签行、数据行", "确认按您填写的行号读表；答“否”什么也不做。"},
        {"单元格筛选导出为xlsx", "结果已写入您选的文件。"},
        {"确认比较", "确认用这两个比较标签比较；答“否”不比较。"},
        {"输出四个表", "四个工作簿已写好。"},
        {"确认覆盖", "文件夹里已有同名的工作簿：答“是”替换它们，答“否”什么也不写。"},
        {"确认查找", "确认查找的标签；答“否”不查找。"},
        {"结果输出", "结果表已写入您选的文件。"},
        {"确认新增合并模板", "确认把窗口里的标签和名称存为一个合并模板。"},
        {"浏览目录", "检查完毕：几个工作簿能合并，几个不能（原因在记录里）。"},
        {"确认合并", "确认开始合并；答“否”不合并。"},
        {"合并保存", "合并结果已保存。"},
    };
    for (const auto& [t, m] : meanings)
        if (title == Q(t)) return Q(m);
    return QString();
}

// The messages of a step, as the user read them, each with what it means.
QString messagesHtml(const std::vector<Message>& messages) {
    // A step without messages adds nothing to its page, not even the heading and an empty table.
    if (messages.empty()) return QString();
    QString s =
        Q("<p><b>这一步的提示：</b></p><table border='1' cellspacing='0' cellpadding='4' width='100%'>"
          "<tr><th width='22%'>标题</th><th width='43%'>内容</th><th>意思</th></tr>");
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Message& m = messages[i];
        const QString kind = m.kind == QLatin1String("confirm") ? Q("（询问，是/否）") : QString();
        // The text is first turned into its shown form and escaped last, so characters special to
        // HTML that remain in it are printed as characters.
        const QString text = ui::shownText(m.text);
        s += QStringLiteral("<tr><td>") + ui::esc(m.title) + kind + QStringLiteral("</td><td>") +
             ui::esc(text) + QStringLiteral("</td><td>") + meaningOf(m.title) + QStringLiteral("</td></tr>");
    }
    return s + QStringLiteral("</table>");
}

// Prints the pages: a title line, the text, the picture under it (shrunk to what is left of
// the page); a text page that does not fit continues on the next page.
class Printer {
public:
    // Painting on the writer starts in the initialiser list and the page area is read right after
    // it, so page size, margins and resolution have to be set on the writer before a Printer is
    // made. ok() tells whether the painter could start; without it nothing may be printed.
    Printer(QPdfWriter& writer, const QString& title) : writer_(writer), painter_(&writer), title_(title) {
        area_ = QRectF(QPointF(0, 0), QSizeF(writer.width(), writer.height()));
        font_ = QFont(QStringLiteral("Noto Sans CJK SC"));
        font_.setPointSizeF(10.5);
        // Screenshots stay as sharp as the window: no lossy compression of their text.
        painter_.setRenderHint(QPainter::LosslessImageRendering);
    }
    bool ok() const { return painter_.isActive(); }
    int pages() const { return pages_; }
    // Needed once after the last page: newPage writes the footer of the page it leaves, and the
    // last page is not left by it.
    void end() {
        footer();
        painter_.end();
    }

    void print(const Page& p) {
        QTextDocument doc;
        // Makes the layout measure in dots of the writer: at 300 dpi the 10.5 pt font is 43.75
        // dots high. Measured for the screen, the text would come out far too small on the page.
        doc.documentLayout()->setPaintDevice(&writer_);
        doc.setDefaultFont(font_);
        // Has to come before setHtml, since a default style sheet does not affect content that is
        // already in the document.
        doc.setDefaultStyleSheet(
            QStringLiteral("h1 { color: #1d3f66; } h2 { color: #1d3f66; } th { background-color: #dde8f5; }"
                           " p { margin-top: 4px; margin-bottom: 4px; } .cap { color: #555555; }"));
        QString html = QStringLiteral("<h2>") + ui::esc(p.title) + QStringLiteral("</h2>") + p.html;
        doc.setHtml(html);
        doc.setTextWidth(area_.width());
        // The text, on as many pages as it takes.
        doc.setPageSize(QSizeF(area_.width(), room()));
        newPage();
        const int n = doc.pageCount();
        for (int i = 0; i < n; ++i) {
            if (i > 0) newPage();
            painter_.save();
            // The document is one long strip, and page i of it begins at i * room(). With a room
            // of 3000 dots the third page (i = 2) is shifted up by 6000, and the clip rectangle
            // keeps out the text of its neighbours.
            painter_.translate(area_.topLeft() - QPointF(0, i * room()));
            doc.drawContents(&painter_, QRectF(0, i * room(), area_.width(), room()));
            painter_.restore();
        }
        const qreal end = doc.documentLayout()->blockBoundingRect(doc.lastBlock()).bottom();
        // Brings the end of the text back to a position on its last page. With an area 3125 high
        // the room is 3000; text that ends at 4200 on two pages ends 1200 below the top of the
        // second, and the gap of one percent makes it 1231.25, where the first picture starts.
        y_ = area_.top() + end - (n - 1) * room() + area_.height() * 0.01;
        for (const Picture& picture : p.pictures) place(picture);
    }

    // For each picture in the order printed: how many of the window's pixels it has to an inch
    // of paper (96 is the size it has on a screen of 96 dpi, the size of "100 %" in a PDF reader).
    const std::vector<double>& pixelsPerInch() const { return pixelsPerInch_; }

private:
    // The height of a page's text area above the footer.
    qreal room() const { return area_.height() * 0.96; }

    // A picture under what came before it, one pixel of the window as 1/96 inch (the width of
    // the page at most); on the next page when it would have to shrink by more than a little
    // to fit here; smaller only where a page cannot hold it.
    void place(const Picture& picture) {
        const QImage& img = picture.image;
        // On a screen with a device pixel ratio of 2 an image has twice the pixels of the window
        // it shows; dividing by the ratio gives the same printed size on either kind of screen.
        const qreal pixels = img.width() / img.devicePixelRatioF();  // the window's own pixels
        // Dots for one window pixel: 300 / 96 = 3.125, so a part 700 pixels wide takes 2187.5 dots
        // and just fits between the margins of the A4 page.
        const qreal unit = writer_.resolution() / 96.0;
        QSizeF size = QSizeF(img.size()) / img.devicePixelRatioF() * unit;
        if (size.width() > area_.width()) size *= area_.width() / size.width();
        ++figures_;
        QTextDocument cap;
        cap.documentLayout()->setPaintDevice(&writer_);
        cap.setDefaultFont(font_);
        cap.setHtml(QStringLiteral("<p align='center' style='color:#555555'>") +
                    ui::esc(Q("图%1 ").arg(figures_) + picture.caption) + QStringLiteral("</p>"));
        cap.setTextWidth(area_.width());
        // The caption is laid out before the position is chosen, because picture and caption have
        // to fit on the page together.
        const qreal capHeight = cap.size().height();
        const qreal bottom = area_.top() + room();
        if (y_ + size.height() + capHeight > bottom) {
            const qreal left = bottom - y_ - capHeight;
            // A picture 1000 dots high with 960 left is shrunk to 960, since 960 is at least 95
            // percent of it. With 900 left it moves to a new page at its full size. The test for
            // left > 0 covers a page whose remaining space is less than the caption needs.
            if (left > 0 && left >= size.height() * 0.95) {
                size *= left / size.height();
            } else {
                newPage();
                y_ = area_.top();
                // Even an empty page may be too short for the picture; then it takes the height
                // that remains beside its caption.
                if (size.height() + capHeight > room()) size *= (room() - capHeight) / size.height();
            }
        }
        const QRectF target(area_.left() + (area_.width() - size.width()) / 2, y_, size.width(),
                            size.height());
        painter_.drawImage(target, img);
        painter_.setPen(QPen(QColor(0x9b, 0xb4, 0xcf), writer_.resolution() / 150.0));
        painter_.drawRect(target);
        painter_.save();
        painter_.translate(area_.left(), target.bottom());
        cap.drawContents(&painter_);
        painter_.restore();
        // The next picture goes below the caption with the same gap of one percent that print
        // leaves after the text.
        y_ = target.bottom() + capHeight + area_.height() * 0.01;
        // Uses the final size, after any shrinking. 700 pixels on 2187.5 dots are 700 / 7.29
        // inches, about 96; a picture 1400 pixels wide, reduced to the page width, comes to about
        // 191.
        pixelsPerInch_.push_back(pixels / (size.width() / writer_.resolution()));
    }

    void newPage() {
        // The writer starts with a page already open, so the first call merely counts it. Later
        // calls write the footer before the counter goes up, so the footer carries the number of
        // the page being left.
        if (pages_ > 0) {
            footer();
            writer_.newPage();
        }
        ++pages_;
    }
    void footer() {
        if (pages_ == 0) return;
        QFont f = font_;
        f.setPointSizeF(8.5);
        painter_.setFont(f);
        painter_.setPen(QColor(0x55, 0x55, 0x55));
        // The lowest 3 percent of the area. Text and pictures end at 96 percent, which leaves 1
        // percent between them and the footer.
        const QRectF band(area_.left(), area_.bottom() - area_.height() * 0.03, area_.width(),
                          area_.height() * 0.03);
        painter_.drawText(band, Qt::AlignCenter, title_ + Q(" · 第 %1 页").arg(pages_));
    }

    // Held by reference: the writer must outlive the printer, as it does in printPdf, where it is
    // declared first.
    QPdfWriter& writer_;
    QPainter painter_;
    QRectF area_;
    QString title_;
    QFont font_;
    int pages_ = 0;
    int figures_ = 0;
    qreal y_ = 0;  // where the next picture goes on the page
    std::vector<double> pixelsPerInch_;
};

// Prints pages into a PDF at path, atomically; the number of pages, 0 on failure (error says why).
// pixelsPerInch, when given, receives how large each picture was printed (Printer::pixelsPerInch).
int printPdf(const QString& path, const QString& title, const std::vector<Page>& pages, QString& error,
             std::vector<double>* pixelsPerInch = nullptr) {
    // The PDF goes into a temporary file and takes the place of an existing one at commit(), so
    // leaving early keeps the old file. pages must not be empty: a count of 0 is the value that
    // means failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = Q("无法写入") + path + Q("：") + file.errorString();
        return 0;
    }
    int count = 0;
    {
        // The block ends the lives of printer and writer, in that order, before commit() is
        // called, so that nothing more can be written to the file once it is put in place.
        QPdfWriter writer(&file);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("marrowin"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        // Side margins that leave 7.3 inches for a picture: 700 of a window's pixels at their size.
        writer.setPageMargins(QMarginsF(12, 14, 12, 12), QPageLayout::Millimeter);
        writer.setResolution(300);
        Printer printer(writer, title);
        if (!printer.ok()) {
            // Drops the temporary file, as the writer may have written a part of it already.
            file.cancelWriting();
            error = Q("无法生成PDF");
            return 0;
        }
        for (const Page& p : pages) printer.print(p);
        printer.end();
        count = printer.pages();
        // Copied inside the block, because the list belongs to the printer.
        if (pixelsPerInch) *pixelsPerInch = printer.pixelsPerInch();
    }
    if (!file.commit()) {
        error = Q("无法写入") + path + Q("：") + file.errorString();
        return 0;
    }
    return count;
}

// A picture of the first rows of a written workbook, as a table shows them.
QImage workbookPicture(const QString& path, int rows) {
    sheet::OpenResult r = sheet::open_workbook(path.toStdString());
    // A null image is the sign of failure here. hasPicture refuses it later, so a merge that wrote
    // no readable workbook ends the whole tutorial with an error.
    if (!r.ok() || r.book->sheets.empty()) return QImage();
    sheet::Sheet& sh = r.book->sheets[0];
    // The table is no longer than the sheet, so a short result gives a smaller picture instead of
    // empty rows.
    const int n = std::min(rows, sh.rows());
    QTableWidget table(n, std::max(sh.cols(), 1));
    for (int i = 0; i < n; ++i) {
        const sheet::Row row = sh.row(i);
        // Goes by the length of the row itself, which may be less than the number of columns; the
        // cells left over stay empty. The table takes ownership of the items.
        for (int c = 0; c < int(row.size()); ++c)
            table.setItem(i, c,
                          new QTableWidgetItem(QString::fromStdString(
                              sheet::cell_text(row[std::size_t(c)], int(sh.type(i, c))))));
    }
    table.resizeColumnsToContents();
    // As large as its cells and headers together, plus 4 pixels for the frame, so no scroll bars
    // appear and no row is cut off.
    table.resize(table.horizontalHeader()->length() + table.verticalHeader()->width() + 4,
                 table.verticalHeader()->length() + table.horizontalHeader()->height() + 4);
    table.show();
    settle();
    QImage img = table.grab().toImage();
    table.hide();
    return img;
}

// ---- the walk -------------------------------------------------------------------------------------

struct Walk {
    // Filled step by step. A non-empty error means that the walk stopped early; the pages
    // collected up to then are incomplete, and write discards them.
    std::vector<Page> pages;
    std::vector<std::pair<QString, QImage>> windows;
    std::vector<QString> shownTexts, shownButtons;
    QString error;
};

// Rows of the merged workbook shown at the end: the labels and the first three units.
constexpr int kResultRows = 19;

bool hasPicture(const QImage& img) {
    // A real window: more than a handful of colours on a coarse grid.
    if (img.isNull() || img.width() < 50 || img.height() < 50) return false;
    std::set<QRgb> colours;
    // The refusal of anything under 50 pixels also keeps this loop going forward: 50 / 40 is a
    // step of 1, while a height under 40 would give 0 and the loop would not end. A picture 800
    // high is sampled at every 20th row.
    for (int y = 0; y < img.height(); y += img.height() / 40)
        for (int x = 0; x < img.width(); x += img.width() / 40) colours.insert(img.pixel(x, y));
    return colours.size() > 8;
}

// The row numbers told here are the ones walk types into the windows: labels in row 4 and data
// from row 6 for the reports, rows 1 and 2 for the two tables. A demo with another layout needs
// both places changed.
QString intro() {
    return para(Q(
               "Marrowin 是给办公室里天天和电子表格打交道的人用的：同一张报表发给各单位填写，收回来几十上百个"
               "工作簿，要从中取数、比对、汇总。它读取 xls、xlsx、et 工作簿（也认得被存成工作簿名字的网页、"
               "XML 表格和逗号/制表符分隔的文本），每个结果都另存为一个新的 xlsx 工作簿，原来的文件只读不改。"
               "不用写公式，不用宏。")) +
           para(Q("启动程序后先看到“启动窗口”，右边三个红色按钮各打开一个小工具：")) +
           list({"<b>相同结构xlsx中单元格提取</b>：从一个文件夹（含子文件夹）里的每个工作簿读出指定单元格，如"
                 "单位名称、合计，逐个工作簿排成一行；也可按条件筛选行，或把各工作簿的某几列并排汇总。",
                 "<b>两表查找</b>：比较 A 表和 B 表，按选定的比较标签找出两表相同和不同的行，输出四张表；"
                 "或者像 VLOOKUP 函数那样，在 B 表中查找 A 表的值，把 B 表的一列或多列放到 A 表左边。",
                 "<b>电子表格文件合并</b>：从一个样表取得标签行作为合并模板，检查文件夹里的每个工作簿，把"
                 "标签相符的工作簿的数据行按模板的列顺序合并成一个总表。"}) +
           para(Q(
               "本教程里的每张图都是程序自己打开窗口、用随程序安装的示例工作簿实际操作时截下的，和您在屏幕上"
               "看到的一样大。示例在程序的 demo 文件夹里（安装后是 /usr/share/marrowin/demo/）：把它复制到桌面，"
               "就可以照着做一遍。写这份教程时，demo 文件夹也是复制到桌面上的，所以图里的目录从“桌面”写起，"
               "如“桌面/demo/各单位报表”；在您的电脑上，窗口里显示的是完整的位置，如"
               "“/home/您的用户名/桌面/demo/各单位报表”。示例里有：")) +
           list(
               {"demo/各单位报表/：同一张《办公用品采购表》，由5个单位填写（其中一个存为老的 xls 格式）。第2行是"
                "填报单位和日期，第4行是标签，第5行是栏次，第6至10行是数据，第11行是合计。",
                "demo/两表/A表.xlsx（人员名单：姓名、部门、年龄）和 B表.xlsx（通讯录：姓名、电话、部门、邮箱），"
                "标签都在第1行，数据从第2行开始。有的人两表都有，有的只在一张表里，B 表里“刘洋”出现两次。"}) +
           para(
               Q("小提示：行号、列号、工作表序号都从1数起；“标签”指区分各列含义的词，如序号、姓名、金额。"
                 "每个窗口在做任何改动之前先检查您填写的内容，不合适时弹出标题为“错误”的提示并说明原因，"
                 "窗口里已有的内容不受影响；要覆盖已有文件或开始较长的处理前，会先询问您，默认按钮是“否”。"));
}

// Copies the workbooks of a folder tree (the demo) into another folder.
bool copyWorkbooks(const QString& from, const QString& to) {
    // A source folder that does not exist simply yields no files and counts as success, so the
    // caller has to check for the workbooks it needs. from must be absolute, as the working folder
    // has been changed by then.
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!ui::isWorkbookFile(it.fileName())) continue;
        // The path below from is kept, so /x/demo/两表/A表.xlsx becomes 两表/A表.xlsx below to, and the
        // subfolders of the demo survive for the steps that search them.
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        // QFile::copy creates no folders and does not replace an existing file, so the folder is
        // made first and a name already taken counts as a failure. The first failure ends the
        // copying.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(path, target)) return false;
    }
    return true;
}

// The walk works in a home of its own, as a user who has copied the demo folder onto the
// desktop: the process's working folder while the walk lasts (see write), so that every path the
// windows are given and show reads from the home on, "桌面/demo/各单位报表", the same wherever the
// demo came from and whoever writes the tutorial, never the scratch folder's place. The results
// are saved on the desktop.
Walk walk(const QString& demoSource) {
    Walk out;
    // Relative on purpose: they are resolved against the working folder that write has set, and
    // the windows show them as they are given.
    const QString desktop = Q("桌面"), demo = desktop + Q("/demo");
    const QString forms = demo + Q("/各单位报表");
    const QString pairs = demo + Q("/两表");
    // Copying alone proves little, since an empty source succeeds too; the three checks make sure
    // that the folder and both tables used by the steps are there before a window opens.
    if (!copyWorkbooks(demoSource, demo) || !QFileInfo(forms).isDir() ||
        !QFileInfo(pairs + Q("/A表.xlsx")).isFile() || !QFileInfo(pairs + Q("/B表.xlsx")).isFile()) {
        out.error = Q("找不到示例工作簿：") + demoSource;
        return out;
    }
    const QString& results = desktop;
    // Each window as the user sees it at the end of a step, whole (the pages show parts of it).
    auto photo = [&out](QWidget* w, const char* name) {
        // Takes the texts at the same moment as the picture, so the lists match what the saved
        // window shows.
        ready(w);
        out.windows.push_back({QString::fromLatin1(name), w->grab().toImage()});
        collectTexts(w, out.shownTexts, out.shownButtons);
    };
    // Declared before the launcher and therefore destroyed after it, so a dialog raised while the
    // windows go away would still be answered here and not wait for a user.
    WalkDialogs d;
    const int pause = ui::LogPane::pauseMs();
    // pauseMs() gives access to a setting shared by the log panes, so it is changed for the walk
    // only. The destructor of Restore puts it back on the early returns as well as at the normal
    // end.
    ui::LogPane::pauseMs() = 0;
    struct Restore {
        int pause;
        ~Restore() { ui::LogPane::pauseMs() = pause; }
    } restore{pause};

    std::unique_ptr<QMainWindow> launcher(createLauncher());
    launcher->show();
    settle();
    // The first page has no picture; the figures start with the launcher on the second.
    out.pages.push_back({Q("Marrowin 是做什么的"), intro(), {}});
    out.pages.push_back(
        {Q("启动窗口"),
         para(Q("左边是程序简介，右边是三个工具的说明和打开它们的按钮，右上角的“《Marrowin(Quorra)V1.0》教程”"
                "按钮打开的就是这份教程。每按一次工具按钮就打开一个全新的工具窗口；同一个工具再按一次，新窗口"
                "代替旧窗口（旧窗口里加载的表格随之关闭）。三个工具的窗口可以同时开着，互不影响。")) +
             para(Q("关闭启动窗口时程序会问“确定要关闭程序吗？”：答“是”结束整个程序，所有工具窗口一起关闭；"
                    "答“否”一切照旧。工具窗口的关闭按钮只是把它藏起来。")),
         {part(launcher.get(), {"widget_8", "widget_2", "widget_3", "widget_4"},
               Q("启动窗口的右半边：教程按钮和三个工具的按钮"))}});
    photo(launcher.get(), "1-launcher");

    // ---- extraction ----
    press(launcher.get(), "btTool1");
    // The launcher hands out no pointer to the window it opened, so it is looked up by class name.
    // Not finding it ends the walk, since the steps that follow would have nothing to act on.
    QWidget* ex = topLevel("WinDuobiao");
    if (!ex) {
        out.error = Q("无法打开单元格提取窗口");
        return out;
    }
    // Throws away what was said while the window opened, so m1 holds the messages of this step
    // alone. The same call begins the steps of the other two tools.
    d.take();
    // Answers the folder dialog that the next press opens. The folder is the copy on the desktop
    // of the walk, so its subfolders are there too.
    d.file(forms);
    press(ex, "btBrowsHBDir");
    auto m1 = d.take();
    out.pages.push_back(
        {Q("单元格提取（一）：选择文件夹"),
         para(Q("用途：各单位交回的工作簿格式相同，需要把每个工作簿里同一位置的几个单元格（如填报单位、合计）"
                "取出来排成一张表。")) +
             list(
                 {"在启动窗口按“开始使用《相同结构xlsx中单元格提取》”。",
                  "按“浏览目录”，选中放报表的文件夹（这里是桌面上的 demo/各单位报表）。程序把文件夹和所有子文件夹里的"
                  "xls、xlsx、et 工作簿依次列出，并在左侧记录里写明找到了几个文件。"}) +
             para(Q("读不了的工作簿（损坏、不是工作簿、加密而没有密码等）不会被悄悄跳过：记录里会写"
                    "“文件[名称]无法读取：原因”，其余的照常处理。")) +
             messagesHtml(m1),
         {part(ex, {"PnlMulu"}, Q("提取窗口右上角：“浏览目录”按钮、文件数和所选的目录")),
          part(ex, {"txtJsJilu"}, Q("提取窗口左上角的记录：找到的工作簿"))}});
    photo(ex, "2-extract-folder");

    // Three cells per workbook: with the five reports of the demo this gives five rows, with the
    // source file in front of the three values.
    setText(ex, "txtShuzu", Q("B2,E11,G11"));
    setValue(ex, "spinBoxJiaohuanRowA", 1);
    press(ex, "btStartHeBing");
    auto m2 = d.take();
    // The save dialog is not asked to confirm here: the desktop of the walk is new, and no file of
    // this name exists on it.
    const QString extractOut = results + Q("/提取结果.xlsx");
    d.file(extractOut);
    press(ex, "btDaochuXls");
    auto m3 = d.take();
    // Extraction and output are two presses but share one page, so their messages are joined in
    // the order in which they appeared.
    m2.insert(m2.end(), m3.begin(), m3.end());
    out.pages.push_back(
        {Q("单元格提取（二）：提取并输出"),
         list({"在“提取单元格”框里填要取的单元格，用英文逗号分开，列字母大小写均可：这里填 B2,E11,G11"
               "（填报单位、合计数量、合计金额）。",
               "“左起第 1 个工作表”表示从每个工作簿的第1个工作表取数。",
               "按“开始提取”：每个工作簿一行，第一列“来源文件”是该工作簿在所选文件夹中的位置（如 "
               "二组/unit_2.xlsx），其后依次是各单元格的值，列标题就是单元格名称；不需要来源时取消勾选"
               "“首列列出来源文件”。",
               "需要时勾选最多3个筛选条件：在某一列中按条件（如 x>100，x 代表该列的值）挑出符合的行，"
               "一并列出。",
               "按“输出为xlsx”，选择保存位置，结果另存为新工作簿。"}) +
             para(Q("单元格里的长文字（如几千字的说明）原样保留，不会被截断；看起来像数字的文字，只有在"
                    "确实是普通数字时才转为数值，身份证号这类长编号保持为文字，不会变成科学计数法。")) +
             messagesHtml(m2),
         {part(ex, {"PnlShezhi"}, Q("提取窗口右边的设置：提取单元格、筛选条件、工作表和按钮")),
          part(ex, {"tableViewTongji"},
               Q("提取结果：每个单位一行，来源文件、填报单位、合计数量、合计金额"))}});
    photo(ex, "3-extract-cells");

    // The same window is used again, so the cell list left over from the extraction has to be
    // replaced, not just the field for the columns filled in.
    setText(ex, "txtShuzu", Q("B2"));
    setText(ex, "txtHuizong", Q("B,G"));
    press(ex, "btStartHuizong");
    // The messages of this step are dropped, as its page does not show any.
    d.take();
    out.pages.push_back(
        {Q("单元格提取（三）：汇总列"),
         list(
             {"“提取单元格”框里只填一个标识单元格（这里是 B2，填报单位），它的值写在每行前面，表明数据来自哪个单位。",
              "“汇总列”填要并排汇总的列字母，用逗号分开：这里是 B,G（品名、金额）。",
              "按“开始汇总”：第一个工作簿的行作为模板，各工作簿的这些列并排放在一起，方便逐项对照。",
              "同样可以按“输出为xlsx”保存。"}),
         {part(ex, {"PnlGongzuobiao", "PnlHuizong", "PnlShuchu"},
               Q("工作表、汇总列、“开始汇总”和“输出为xlsx”")),
          part(
              ex, {"tableViewTongji"},
              Q("汇总结果的左边：第一个工作簿的各行是模板，右边接着是各单位的品名和金额（表格可以向右滚动）"),
              QSize(700, 1 << 20))}});
    // The table on this page was cut to 700 pixels in width, the most that prints at full size;
    // the photo has the window whole.
    photo(ex, "4-extract-gather");

    // ---- two tables ----
    press(launcher.get(), "btTool2");
    QWidget* tt = topLevel("Win2biaoFind");
    if (!tt) {
        out.error = Q("无法打开两表查找窗口");
        return out;
    }
    d.take();
    // The rows must be set before loading, because the press reads the table by them. The question
    // is answered first and the file dialog second, once for A and once for B, so the two files
    // have to be queued in this order.
    setValue(tt, "spinBoxAbN1", 1);
    setValue(tt, "spinBoxAbN2", 2);
    d.yes();
    d.file(pairs + Q("/A表.xlsx"));
    press(tt, "btDaoruAbiao");
    // This table starts out with rows 4 and 6 in its boxes, as the page text says, so leaving
    // these two lines out would load B with the wrong labels.
    setValue(tt, "spinBoxBbN1", 1);
    setValue(tt, "spinBoxBbN2", 2);
    d.yes();
    d.file(pairs + Q("/B表.xlsx"));
    press(tt, "btDaoruBbiao");
    auto t1 = d.take();
    out.pages.push_back(
        {Q("两表查找（一）：加载A表和B表"),
         para(Q(
             "用途：A表是要处理的表（操作表），B表是要在其中查找的表（查找表）。两个表都取工作簿的第1个工作表。")) +
             list(
                 {"在启动窗口按“开始使用《两表查找》”。",
                  "在左上方填A表的标签行和数据行（示例是第1行、第2行），按“加载外部A表”，确认后选择 A表.xlsx。",
                  "右上方同样填B表的标签行、数据行（B表的起始值是第4行、第6行，示例要改成1和2），按“加载外部B表”。",
                  "不知道标签在第几行时，可以先勾选表下方的“自动识别标签行”：选好文件后，程序先识别标签行和数据行，"
                  "填进“标签行”“数据行”，再请您确认（答“否”可以改好行号、取消勾选后重新加载）。",
                  "两表显示在窗口中，下方出现每个标签一个的圆形选择按钮，旁边是数据行数。"}) +
             para(Q(
                 "如果选的文件读不出来，提示“加载A表失败：”及原因，原来加载的表保持不变。标签行里有重复的标签时，"
                 "后出现的依次编号（如“金额”“金额2”“金额3”），每一列都有自己的标签，不会互相覆盖。")) +
             messagesHtml(t1),
         {part(tt, {"groupBox_29"}, Q("窗口左上方：加载好的A表和它的标签")),
          part(tt, {"groupBox_30"}, Q("窗口右上方：加载好的B表和它的标签"))}});
    photo(tt, "5-two-tables-loaded");

    // The button that sets a comparison label takes the label chosen at that moment, so the choice
    // has to come before the press, for A and for B.
    chooseLabel(tt, "PnlRBLSZDLabelsA", Q("姓名"));
    press(tt, "btSetABijiao");
    chooseLabel(tt, "PnlRBLSZDLabelsB", Q("姓名"));
    press(tt, "btSetBBijiao");
    d.yes();
    press(tt, "btStartBijiaoLB");
    auto t2 = d.take();
    // This time the queued path answers a folder dialog: four workbooks are written, and their
    // names come from the program.
    d.file(results);
    press(tt, "btOut4AB");
    auto t3 = d.take();
    t2.insert(t2.end(), t3.begin(), t3.end());
    out.pages.push_back(
        {Q("两表查找（二）：找出两表不同"),
         list(
             {"点选A表的标签“姓名”，按“设置A表比较标签”；点选B表的“姓名”，按“设置B表比较标签”。可以依次选几个"
              "标签，它们合起来作为比较的键（如姓名加部门）。",
              "按“（根据比较标签）开始查找两表不同↑”并确认：结果栏写出相同的行数和两表各自不同的行数。",
              "按“输出四张表”，选一个文件夹，程序写出“A表相同”“A表不同”“B表相同”“B表不同”四个工作簿。",
              "“对A表比较标签值查重”可以先查出键值重复的行。",
              "勾选“另输出两表差异明细”时，比较时还统计两表都有的行里值不同的单元格，输出时另写一个"
              "“两表差异明细.xlsx”：每个不同的单元格一行，写出A表比较标签的值、标签、A表值和B表值。"}) +
             para(Q("键按文字逐列比较：每一列的文字都相同才算同一行，不会因为几列文字连在一起恰好相同而误配。"
                    "文件夹里已经有这四个文件时，程序先问您是否覆盖，答“否”就不写，原文件不动。")) +
             messagesHtml(t2),
         {part(tt, {"groupBox"}, Q("窗口左下方：比较标签和比较结果，两表相同和不同的行数"))}});
    photo(tt, "6-two-tables-compared");

    // The lookup has labels of its own, apart from those of the comparison, so 姓名 is chosen again
    // for both tables.
    chooseLabel(tt, "PnlRBLSZDLabelsA", Q("姓名"));
    press(tt, "btSetAParam1");
    chooseLabel(tt, "PnlRBLSZDLabelsB", Q("姓名"));
    press(tt, "btSetBParam2");
    chooseLabel(tt, "PnlRBLSZDLabelsB", Q("电话"));
    press(tt, "btSetBParam3");
    chooseLabel(tt, "PnlRBLSZDLabelsB", Q("邮箱"));
    // The same button a second time adds 邮箱 after 电话, so the result brings two columns over from
    // table B.
    press(tt, "btSetBParam3");
    // Clears what the choice of labels may have said, so t4 holds the messages of the lookup
    // itself.
    d.take();
    d.yes();
    d.file(results + Q("/查找结果表.xlsx"));
    press(tt, "btOutVlkupTbl");
    auto t4 = d.take();
    out.pages.push_back(
        {Q("两表查找（三）：模拟VLOOKUP查找"),
         list(
             {"点选A表的“姓名”，按“设置A表查找标签1”：用A表这一列的值去查。",
              "点选B表的“姓名”，按“设置B表比对标签2”：在B表这一列里找相同的值。查找范围自动设为B表全部数据行。",
              "点选B表的“电话”，按“设置B表返回标签3”；再选“邮箱”再按一次，可以返回多列。",
              "选择B表中有多行相同时返回全部、首行还是末行（示例中“刘洋”在B表出现两次，选“全部”时A表的这一行"
              "出现两次，各带一个电话）；选“全部，合并为一格”时这一行只出现一次，两个电话用“分隔符”框里的符号"
              "连在一个格里。勾选“加“匹配数”列”，结果表另有一列写出每行在B表中找到几行。找不到时填入“未找到”"
              "框里的文字。",
              "下方“匹配时”的勾选项让查找值先去首尾空格、全角转半角、不分大小写或忽略前导零再比较（007与7相同），"
              "写出的值仍是原样；比较两表不同的一栏里也有同样的勾选项。",
              "需要时勾选A表或B表条件，用“插入A表【标签】”把标签放进条件，如【年龄】>=30，只处理符合条件的行；"
              "条件写法见“说明”按钮打开的《条件表达式说明》。",
              "按“查找并输出结果表”，确认并选择保存位置：新表以A表为基础，返回的B表列（标签前加“B”）放在左边。"}) +
             messagesHtml(t4),
         {part(tt, {"groupBox_27"}, Q("窗口右下方：查找的三种标签、重复时返回和“查找并输出结果表”"))}});
    photo(tt, "7-two-tables-lookup");

    // ---- merge ----
    press(launcher.get(), "btTool3");
    QWidget* mg = topLevel("WinXlsHebing");
    if (!mg) {
        out.error = Q("无法打开电子表格文件合并窗口");
        return out;
    }
    d.take();
    // Row 4 has the labels and row 6 the first data; row 5 between them numbers the columns and
    // must not be merged as data.
    setValue(mg, "spinBoxHB1", 4);
    setValue(mg, "spinBoxHB2", 6);
    d.yes();
    // One of the reports serves as the sample, so its labels fit the other reports of the same
    // form.
    d.file(forms + Q("/1-第一分公司.xlsx"));
    press(mg, "btBrowsHBmb");
    auto g1 = d.take();
    out.pages.push_back(
        {Q("电子表格文件合并（一）：取得合并模板"),
         para(Q("用途：各单位的报表格式相同、数据行数不同，要把所有数据行依次合并成一个总表。")) +
             list(
                 {"在启动窗口按“开始使用《电子表格文件合并》”。",
                  "填标签行和数据行：示例报表的标签在第4行，数据从第6行开始（第5行是栏次）。",
                  "按“浏览表格文件合并采集表模板”，确认后选一个填好的报表作样表（这里是第一分公司的）。"
                  "窗口列出样表标签行的各个标签，您可以在新增前修改标签和模板名称。",
                  "不知道标签在第几行时，可以先勾选行号旁的“自动识别”：选好样表后，程序先识别标签行和数据行，"
                  "填入行号，再请您确认。"}) +
             messagesHtml(g1),
         {part(mg, {"groupBox_23"}, Q("合并窗口左上方：从样表取得的标签和模板名称"))}});
    photo(mg, "8-merge-template");

    d.yes();
    press(mg, "btAddHBmb");
    // The button that selects a template sits inside cell (0, 0) of the table and has no name to
    // search for, so it is reached through the view. In this fresh home the template just added is
    // expected in the first row. If the view, its model or the button is missing, nothing is
    // clicked.
    if (auto* view = named<QTableView>(mg, "tableViewHBmb"); view && view->model())
        if (auto* select = qobject_cast<QAbstractButton*>(view->indexWidget(view->model()->index(0, 0)))) {
            select->click();
            settle();
        }
    // Adding the template asked for a confirmation that this page does not list; without this call
    // it would turn up among the messages of g2.
    d.take();
    d.file(forms);
    press(mg, "btBrowsHBDir");
    auto g2 = d.take();
    out.pages.push_back(
        {Q("电子表格文件合并（二）：选模板、查文件"),
         list({"按“新增表格文件合并采集表模板”并确认，模板出现在模板表中；按它前面的“选择”选定。",
               "按“浏览目录”，选报表文件夹。程序逐个检查工作簿：标签都在模板中的标为“能”合并，"
               "否则标为“不能”，并在记录里写出不在模板中的标签；读不了的工作簿写明原因。",
               "文件按名称的顺序列出（unit_2 在 unit_10 之前，子文件夹的文件在后），合并顺序可用上移、下移和"
               "按名称排序调整。"}) +
             messagesHtml(g2),
         {part(mg, {"groupBox_22"}, Q("合并窗口左下方：选定的合并模板")),
          part(mg, {"groupBox"}, Q("合并窗口右边：所选的文件夹，5个报表都能合并"))}});
    photo(mg, "9-merge-folder");

    // Sets the order before the merge, as the rows are joined in the order of the file list; the
    // picture of the result counts on the first units standing at its top.
    press(mg, "btNameShengxu");
    d.take();
    d.yes();
    // Kept in a variable because the same file is opened again below for the picture of the
    // result.
    const QString merged = results + Q("/合并结果.xlsx");
    d.file(merged);
    press(mg, "btStartHeBing");
    auto g3 = d.take();
    out.pages.push_back(
        {Q("电子表格文件合并（三）：合并保存"),
         list(
             {"按“按文件名升序排列”，让各单位按文件名的顺序合并（也可以选中一个文件上移、下移）。",
              "按“确定合并表格文件”并确认，选择保存位置。",
              "程序把每个能合并的工作簿从数据行起的各行按模板的列顺序依次接在一起，第一行是模板的标签，写成一个新工作簿。",
              "勾选“首列列出来源文件”时，结果的第一列写出每行来自哪个工作簿；不勾选“尝试”时，"
              "数据照原样输出（如编码0012仍是文字0012）。"}) +
             para(Q(
                 "示例里每个单位的合计行（序号为空）也会合并进来；勾选“忽略序号为非数值的行”时，序号为空或不是数字的行"
                 "不合并，序号是数字的行都保留。保存失败时原有文件保持原样：程序先写临时文件，写完整后才换上。")) +
             messagesHtml(g3),
         {part(mg, {"txtJsJilu"}, Q("合并窗口右上角的记录：合并了哪些文件，结果存在哪里")),
          part(mg, {"btClearHBfiles", "cbChangshi2", "cbNoDataRow", "cbLaiyuan", "btStartHeBing"},
               Q("合并窗口右下角：合并的选项和“确定合并表格文件”"))}});
    photo(mg, "10-merge-done");
    // The picture comes from the file just saved, not from a window, so it shows what was really
    // written. The 19 rows are the labels and three reports of 6 rows: the five data rows and the
    // total row, which is merged too.
    out.pages.push_back(
        {Q("电子表格文件合并（四）：合并的结果"),
         para(
             Q("合并结果工作簿的开头部分：第一行是模板的标签，下面依次是第一分公司、第二分公司……的数据行。")),
         {{workbookPicture(merged, kResultRows), Q("合并结果.xlsx 的前%1行").arg(kResultRows)}}});

    // ---- messages and departures ----
    out.pages.push_back(
        {Q("常见提示及其意思"),
         QStringLiteral("<table border='1' cellspacing='0' cellpadding='4' width='100%'>"
                        "<tr><th width='38%'>提示</th><th>意思与处理</th></tr>") +
             Q("<tr><td>没有加载A表！ / 没有加载B表！</td><td>先加载表再做这一步。</td></tr>"
               "<tr><td>请设置A表比较标签。 / 请设置B表比较标签。</td><td>先点选标签，再按“设置A表比较标签”或“设置B表比较标签”。</td></tr>"
               "<tr><td>请先进行A、B表比较才能输出。</td><td>“输出四张表”要在比较之后。</td></tr>"
               "<tr><td>请设置A表查找标签1。 / 请设置B表比对标签2。 / 请设置B表返回标签3。</td>"
               "<td>查找前三种标签都要设置。</td></tr>"
               "<tr><td>查找范围起始行不能大于结束行。</td><td>调整B表查找范围的两个行号。</td></tr>"
               "<tr><td>该标签已添加，不能重复添加。</td><td>同一个标签只能选一次。</td></tr>"
               "<tr><td>加载A表失败：原因</td><td>文件读不出来（损坏、不是工作簿、标签行超出表格等），已加载的表不变。</td></tr>"
               "<tr><td>目录[…]下已有文件：…。确定要覆盖吗？</td><td>答“是”替换这些文件，答“否”什么也不写。</td></tr>"
               "<tr><td>已取消输出。 / 已取消保存查找结果表。</td><td>您在选择位置时按了取消，没有写任何文件。</td></tr>"
               "<tr><td>没有文件。请浏览目录！</td><td>先选择放工作簿的文件夹。</td></tr>"
               "<tr><td>数组不能为空。</td><td>“提取单元格”框里要填至少一个单元格。</td></tr>"
               "<tr><td>请选择合并模板。</td><td>先新增模板，再按“选择”选定。</td></tr>"
               "<tr><td>模板名称不能为空。 / 模板标签不能为空</td><td>新增模板前填写名称，保留至少一个标签。</td></tr>"
               "<tr><td>文件[名称]无法读取：原因</td><td>记录中的这一行说明哪个工作簿没有处理以及为什么，其余文件照常处理。</td></tr>"
               "<tr><td>合并保存错误：原因 / 输出错误</td><td>结果文件写不进去（如文件夹没有写权限或磁盘已满），"
               "原有同名文件保持原样。</td></tr>") +
             QStringLiteral("</table>"),
         {}});
    out.pages.push_back(
        {Q("接下来"),
         para(Q(
             "<b>用您自己的工作簿试一试。</b>照着这份教程，把示例换成您收回来的报表就行。不必担心弄坏文件："
             "程序只读取您的工作簿，从不改动它们，每个结果都另存为一个新的 xlsx 工作簿；要替换已有的同名文件时"
             "会先问您。万一保存没有成功（比如磁盘满了），原来的文件也保持原样。")) +
             para(Q(
                 "<b>条件怎么写。</b>两表查找窗口里，A表条件和B表条件旁边各有一个“说明”按钮，按它打开"
                 "《条件表达式说明》：里面有条件的写法、例子和常见的错误（比如要用英文的括号和引号）。这份说明也"
                 "在程序的 lib 文件夹里，安装后是 /usr/share/marrowin/lib/条件表达式说明.pdf。")) +
             para(Q(
                 "<b>遇到提示时。</b>前一页列出了常见的提示和处理办法。文件夹里有读不了的工作簿时，程序不会停下来，"
                 "只在记录里写明是哪个文件、为什么读不了，其余的照常处理；您可以把那个文件用电子表格软件打开、"
                 "另存为 xlsx 后再试。设了打开密码的工作簿，两表查找会请您输入密码，两个文件夹工具则把它列为"
                 "“需要密码”。")) +
             para(Q(
                 "<b>每月都要做一遍的事，可以交给电脑。</b>比如每个月都要把各单位的报表合并一次：三个工具做的事，"
                 "也可以不开窗口，在终端里用一行命令完成，再由系统的计划任务按时自动运行。命令和窗口按同样的规则"
                 "处理，同样的文件得到同样的结果。几个例子，在复制到桌面的 demo 文件夹里（先在终端里用 cd 进入它）就能运行，每条命令写在一行里：")) +
             commands(
                 {{"和“电子表格文件合并”窗口一样，按样表的标签把文件夹里的报表合并成一个表：",
                   "marrowin merge 各单位报表 --template 各单位报表/1-第一分公司.xlsx -o 合并结果.xlsx"},
                  {"和“开始提取”一样，取出每个报表的几个单元格：",
                   "marrowin extract 各单位报表 --cells B2,E11,G11 -o 提取结果.xlsx"},
                  {"和“输出四张表”一样，写出两表相同和不同的行：",
                   "marrowin compare 两表/A表.xlsx 两表/B表.xlsx --key 姓名 --b-rows 1,2 -o 输出文件夹"},
                  {"和“查找并输出结果表”一样，把B表的电话、邮箱查到A表里：",
                   "marrowin lookup 两表/A表.xlsx 两表/B表.xlsx --a-key 姓名 --b-key 姓名 --b-rows 1,2 --return 电话,邮箱 "
                   "-o 查找结果表.xlsx"}}) +
             para(Q(
                 "后两条命令里的 --b-rows 1,2 说B表的标签在第1行、数据从第2行起，和在窗口里把B表的行号改成1和2一样。"
                 "在终端里输入 marrowin --help 可以看到全部命令的中文说明，marrowin merge --help 这样的写法看"
                 "某一个命令的所有选项（如标签行、数据行）。")),
         {}});
    return out;
}

// The condition help: how the conditions of the two-table window and of the extraction are written.
std::vector<Page> conditionHelp() {
    // Shared opening tag of the tables. The pages have no pictures, so they can be printed without
    // opening a window or having the demo at hand.
    const QString table = QStringLiteral("<table border='1' cellspacing='0' cellpadding='4' width='100%'>");
    std::vector<Page> pages;
    pages.push_back(
        {Q("条件表达式说明"),
         para(Q("两个工具可以用一个条件挑出要处理的行：两表查找的A表条件、B表条件，和单元格提取的筛选条件。"
                "条件按 Python 表达式的写法填写，程序只认其中的比较、算术和逻辑部分，不执行任何其它操作。"
                "算不出来的条件（写法不对、文字和数字比大小、除以0等）对这一行就算“不符合”，不弹提示。")) +
             Q("<h3>一、两表查找：用【标签】代表这一行的单元格</h3>") +
             para(Q(
                 "点选标签后按“插入A表【标签】”（或B表），条件里出现如 【年龄】 的标记。检查每一行时，标记被换成该行"
                 "这一列单元格的文字，原样放进去，然后计算。所以：")) +
             list(
                 {"数字直接写：【年龄】>=30、【金额】/【数量】>10。",
                  "文字要自己加引号：'【姓名】'=='张三'。不加引号时 张三 会被当成一个名字，算不出来，这一行不符合。",
                  "身份证号这类末尾带 X 的编号当文字比较：'【身份证号】'=='11010119800101001X'。",
                  "几个条件用小写的 and、or、not 连接：【年龄】>=30 and 【年龄】<60；也可以连写 30<=【年龄】<60。",
                  "条件可以分几行写，但换行处必须在括号里面。",
                  "条件里的标签必须是这张表的标签，否则程序会指出是哪一个。"}) +
             Q("<h3>二、单元格提取：用 x 代表筛选列的值</h3>") +
             para(Q(
                 "每个筛选条件里，字母 x（大小写均可）代表该行筛选列的值：选“按数值大小”时是单元格的值本身，选“按字数”时是"
                 "它的字数。整个条件先转成小写，所以 AND、OR 也可以用。")) +
             list({"按数值大小：x>100、x>3 and x<=10、3<x<=10。",
                   "按字数：x>=2 表示至少两个字；空单元格的字数是0。",
                   "条件里所有的字母 x 都会被替换，包括引号里的，写文字条件时请留意。"}),
         {}});
    pages.push_back(
        {Q("可以使用的写法"),
         table +
             Q("<tr><th width='30%'>写法</th><th>意思</th></tr>"
               "<tr><td>== != &lt; &lt;= &gt; &gt;=</td><td>等于、不等于、小于、小于等于、大于、大于等于；数字按数值比较（1 和 1.0 相等），"
               "文字按字符逐个比较（'10' &lt; '9' 成立）；文字和数字比大小算不出来，文字和数字比相等总是不成立。</td></tr>"
               "<tr><td>+ - * / // %</td><td>加、减、乘、除、整除、取余；整数的加减乘整除都是精确的，18位的整数也不会失真。"
               "文字 + 文字是把两段文字连起来。</td></tr>"
               "<tr><td>and or not</td><td>并且、或者、不是（必须小写；提取的条件会自动转成小写）。</td></tr>"
               "<tr><td>in、not in</td><td>'科' in '【部门】'：部门里含有“科”字；【等级】 in (1, 2, 3)：等级是1、2、3之一。</td></tr>"
               "<tr><td>( )</td><td>括号改变计算的先后。</td></tr>"
               "<tr><td>'文字' 或 \"文字\"</td><td>文字要放在英文引号里。</td></tr>"
               "<tr><td>True、False</td><td>真、假，分别当作 1 和 0。</td></tr>") +
             QStringLiteral("</table>") + Q("<h3>常见的错误</h3>") +
             list(
                 {"用了中文的括号、引号或比较号（如 （ ）、＞、‘ ’）：程序不认，每一行都不符合。请用英文的。",
                  "用 = 表示等于：应写成 ==。",
                  "以0开头的整数（如 0123）不加引号算不出来；要当文字比较请加引号：'【编号】'=='0123'。",
                  "两表查找的条件里写了大写的 AND、OR：算不出来，请用小写。",
                  "自己写成 1 if 条件 else 0 的完整形式：不需要，程序会自动加上，只写条件本身即可。"}),
         {}});
    return pages;
}

}  // namespace

Written write(const QString& pdfPath, const QString& demoFolder) {
    Written result;
    // Made absolute before the working folder changes; a relative demo folder would otherwise be
    // searched for inside the new, empty home.
    const QString demo = QDir(demoFolder).absolutePath();
    // Removed with all its contents when write returns, so the pictures have to be in memory by
    // then, as they are.
    QTemporaryDir home;
    if (!home.isValid()) {
        result.error = Q("无法建立临时文件夹");
        return result;
    }
    Walk w;
    {
        // The walk's own home as the working folder (see walk), the one before it afterwards.
        const QString before = QDir::currentPath();
        // The working folder belongs to the whole process, so other code that uses relative paths
        // must not run during the walk.
        if (!QDir::setCurrent(home.path())) {
            result.error = Q("无法进入临时文件夹");
            return result;
        }
        w = walk(demo);
        // Windows the walk opened go with the launcher; what they were still deleting goes now.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Switched back before anything else is done: a relative pdfPath means the folder of the
        // caller, and the temporary folder should not be the current one when it is removed.
        QDir::setCurrent(before);
    }
    if (!w.error.isEmpty()) {
        result.error = w.error;
        return result;
    }
    int figure = 0;
    for (const Page& p : w.pages) {
        // A document is used to drop the markup, so pageTexts holds what a reader sees and not the
        // tags.
        QTextDocument doc;
        doc.setHtml(p.html);
        QString text = p.title + QLatin1Char('\n') + doc.toPlainText();
        for (const Picture& picture : p.pictures) {
            // A single blank picture fails the whole tutorial, and this happens before printing,
            // so an existing PDF is left alone. The caption in the error tells which step to look
            // at.
            if (!hasPicture(picture.image)) {
                result.error = Q("截图是空白的：") + picture.caption;
                return result;
            }
            result.screenshots.push_back(picture.image);
            // Counts through all pages in the same order as the printer does, so the number in the
            // text is the number under the picture in the PDF. For the same reason screenshots and
            // pixelsPerInch match by index.
            text += Q("\n图%1 ").arg(++figure) + picture.caption;
        }
        result.pageTexts.push_back(text);
    }
    result.windows = std::move(w.windows);
    result.shownTexts = std::move(w.shownTexts);
    result.shownButtons = std::move(w.shownButtons);
    // An empty path asks for the walk and its pictures alone; this is how --write-windows gets its
    // images without a PDF.
    if (pdfPath.isEmpty()) {
        result.ok = true;
        return result;
    }

    QString error;
    result.pages =
        printPdf(pdfPath, Q("《Marrowin(Quorvel)V1.0》教程"), w.pages, error, &result.pixelsPerInch);
    if (result.pages == 0) {
        result.error = error;
        return result;
    }
    result.ok = true;
    return result;
}

bool saveWindows(const Written& written, const QString& folder, QString& error) {
    if (!QDir().mkpath(folder)) {
        error = Q("无法建立文件夹") + folder;
        return false;
    }
    for (const auto& [name, image] : written.windows) {
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        QSaveFile file(path);
        // The order matters: open, write the PNG, then commit, and a failure at one step skips the
        // rest. An existing picture is thus replaced only by a complete one. Pictures saved before
        // the failure stay in the folder.
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
            error = Q("无法写入") + path + Q("：") + file.errorString();
            return false;
        }
    }
    return true;
}

int writeConditionHelp(const QString& pdfPath, QString& error) {
    return printPdf(pdfPath, Q("条件表达式说明"), conditionHelp(), error);
}

// Looks at the first argument alone. run tells apart two of these words and --write-windows, and
// treats whatever remains as --write-tutorial, so this check has to come before it and a new mode
// has to be added in both places.
bool is_tutorial_mode(const std::vector<std::string>& args) {
    return !args.empty() && (args[0] == "--write-tutorial" || args[0] == "--write-windows" ||
                             args[0] == "--write-condition-help" || args[0] == "--print-data-paths");
}

namespace {
// At namespace level because a Qt message handler is a plain function and cannot carry state of
// its own.
QtMessageHandler previousHandler = nullptr;
// The offscreen platform says of every window shown that it cannot pass on size hints: true,
// and of no interest to whoever writes the tutorial.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Both conditions must hold: other warnings, and messages of other kinds with the same
    // beginning, still go on to the handler that was there before.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (previousHandler) previousHandler(type, context, message);
}
}  // namespace

// Needs a running QApplication, since most modes create widgets. Returns 0 on success, 1 for
// arguments it cannot use and 2 when the work itself failed, with the reason on err.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) return 1;
    previousHandler = qInstallMessageHandler(quietHandler);
    if (args[0] == "--print-data-paths") {
        const char* files[] = {ui::kIconFile, ui::kTutorialFile, ui::kConditionHelpFile, "demo"};
        // One line per file with the name, the path found and its state, separated by tabs. A
        // missing file is reported as such and does not change the exit code.
        for (const char* f : files) {
            const QString path = ui::dataFile(QString::fromUtf8(f));
            out << f << '\t' << path.toStdString() << '\t' << (QFileInfo::exists(path) ? "found" : "missing")
                << '\n';
        }
        // A file that exists may still not load as an image, so the icon is also tried on a widget
        // that is never shown.
        QWidget probe;
        ui::setWindowIconFromCwd(&probe);
        out << "icon\t" << (probe.windowIcon().isNull() ? "none" : "loaded") << '\n';
        return 0;
    }
    if (args[0] == "--write-condition-help") {
        // A leading '-' is refused, so a mistyped option does not become the name of a PDF.
        if (args.size() != 2 || args[1].empty() || args[1][0] == '-') {
            err << "用法：marrowin --write-condition-help 条件表达式说明.pdf\n";
            return 1;
        }
        QString error;
        const int pages = writeConditionHelp(QString::fromStdString(args[1]), error);
        if (pages == 0) {
            err << error.toStdString() << '\n';
            return 2;
        }
        return 0;
    }
    // --write-tutorial FILE.pdf [--demo FOLDER] [--windows FOLDER], --write-windows FOLDER [--demo FOLDER]
    const bool windowsOnly = args[0] == "--write-windows";
    const char* usage =
        windowsOnly ? "用法：marrowin --write-windows 图片文件夹 [--demo 示例文件夹]\n"
                    : "用法：marrowin --write-tutorial 教程.pdf [--demo 示例文件夹] [--windows 图片文件夹]\n";
    QString target, demo, windows;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // ++i takes the value along with its option: "--write-windows out --demo d" gives target
        // out and demo d. An option at the end without a value falls through to the usage text,
        // because it starts with '-'; so does a second file name, as target is filled by then.
        if (args[i] == "--demo" && i + 1 < args.size()) demo = QString::fromStdString(args[++i]);
        else if (!windowsOnly && args[i] == "--windows" && i + 1 < args.size())
            windows = QString::fromStdString(args[++i]);
        else if (target.isEmpty() && !args[i].empty() && args[i][0] != '-')
            target = QString::fromStdString(args[i]);
        else {
            err << usage;
            return 1;
        }
    }
    if (target.isEmpty()) {
        err << usage;
        return 1;
    }
    // In this mode the one positional argument is the folder for the pictures, not a PDF.
    if (windowsOnly) windows = target;
    if (demo.isEmpty()) demo = ui::dataFile(QStringLiteral("demo"));
    Written w = write(windowsOnly ? QString() : target, demo);
    QString error = w.error;
    // Runs after a successful write, so a PDF may already be in place when the pictures fail; the
    // exit code is 2 in that case too.
    if (w.ok && !windows.isEmpty() && !saveWindows(w, windows, error)) w.ok = false;
    if (!w.ok) {
        err << error.toStdString() << '\n';
        return 2;
    }
    // The notes about success go to err as well, which leaves out to the listing of
    // --print-data-paths.
    if (!windowsOnly)
        err << "已写出教程：" << target.toStdString() << "（" << w.pages << "页，" << w.screenshots.size()
            << "张截图）\n";
    if (!windows.isEmpty())
        err << "已写出" << w.windows.size() << "张窗口图片：" << windows.toStdString() << '\n';
    return 0;
}

}  // namespace tutorial
