/*
 * Turns a file or folder dragged onto a widget into a call of one of the window's handlers.
 * acceptDrops hangs an event filter on the area; drag events and the drop ask the same handlerFor,
 * so the pointer shows beforehand what a drop would do. The drop asks again, as a job may have
 * started since, and passes path and handler to the window's runDropped.
 */
#include "ui/drops.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "ui/paths.h"
#include "ui/tool_window.h"

namespace ui {

namespace {

class DropFilter : public QObject {
public:
    DropFilter(ToolWindow* window, QWidget* area, DropHandlers handlers)
        : QObject(area), window_(window), handlers_(std::move(handlers)) {}

    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both.
            auto* d = static_cast<QDragMoveEvent*>(e);
            QString path;
            if (handlerFor(d->mimeData(), &path)) d->acceptProposedAction();
            else d->ignore();
            // True even for a refusal: the area's own drag handling never sees the event.
            return true;
        }
        case QEvent::Drop: {
            auto* d = static_cast<QDropEvent*>(e);
            QString path;
            const std::function<void()>* handler = handlerFor(d->mimeData(), &path);
            if (!handler) {
                d->ignore();
                return true;
            }
            d->acceptProposedAction();
            window_->runDropped(path, *handler);
            return true;
        }
        default: return false;
        }
    }

private:
    // The handler for what is dragged: one local path, a workbook file or a folder.
    const std::function<void()>* handlerFor(const QMimeData* data, QString* path) const {
        if (!data || !data->hasUrls() || data->urls().size() != 1 || window_->isRunning()) return nullptr;
        const QUrl url = data->urls().front();
        if (!url.isLocalFile()) return nullptr;
        *path = url.toLocalFile();
        // *path is already set here even if nullptr follows, so callers go by the returned
        // pointer.
        const QFileInfo info(*path);
        // An empty std::function counts as no handler; calling it would throw.
        if (info.isDir()) return handlers_.folder ? &handlers_.folder : nullptr;
        if (info.isFile() && isWorkbookFile(info.fileName()))
            return handlers_.workbook ? &handlers_.workbook : nullptr;
        return nullptr;
    }

    ToolWindow* window_;
    DropHandlers handlers_;
};

}  // namespace

void acceptDrops(ToolWindow* window, QWidget* area, DropHandlers handlers) {
    area->setAcceptDrops(true);
    // The area owns the filter as its QObject parent, so both go together.
    area->installEventFilter(new DropFilter(window, area, std::move(handlers)));
}

}  // namespace ui
