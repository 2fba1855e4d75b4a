#include "FieldDrops.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

namespace platform::FieldDrops {

namespace {

const char* const kContainerProperty = "platformFieldsLeaveDrops";

// A widget that takes dropped text of its own: a line edit (the editor of a spin box, of an editable combo
// box, of a table's cell too), a text edit and the viewport it takes drops on.
bool isField(const QWidget* widget) {
    const auto isTextEdit = [](const QObject* object) {
        return qobject_cast<const QTextEdit*>(object) || qobject_cast<const QPlainTextEdit*>(object);
    };
    return qobject_cast<const QLineEdit*>(widget) || isTextEdit(widget) || isTextEdit(widget->parent());
}

bool isInsideContainer(const QWidget* widget) {
    for (const QWidget* above = widget->parentWidget(); above; above = above->parentWidget())
        if (above->property(kContainerProperty).toBool())
            return true;
    return false;
}

void leave(QWidget* field) {
    if (field->acceptDrops())
        field->setAcceptDrops(false);
}

void leaveAllUnder(QWidget* widget) {
    if (isField(widget))
        leave(widget);
    for (QWidget* child : widget->findChildren<QWidget*>())
        if (isField(child))
            leave(child);
}

// A field made inside a container after it was marked is set as it is first polished (before it shows): its
// constructor, which turns drops on, has run by then. A view made apart and put into the container later (a
// table's row) is set as it comes in, with every field it holds.
class FieldWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Polish && type != QEvent::ParentChange) || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (type == QEvent::Polish && isField(widget) && isInsideContainer(widget))
            leave(widget);
        else if (type == QEvent::ParentChange && isInsideContainer(widget))
            leaveAllUnder(widget);
        return false;
    }
};

} // namespace

void leaveToContainer(QWidget* container) {
    if (!container)
        return;
    static QPointer<FieldWatcher> watcher;
    if (!watcher && qApp) {
        watcher = new FieldWatcher;
        watcher->setParent(qApp);
        qApp->installEventFilter(watcher);
    }
    container->setProperty(kContainerProperty, true);
    for (QWidget* widget : container->findChildren<QWidget*>())
        if (isField(widget))
            leave(widget);
}

} // namespace platform::FieldDrops
