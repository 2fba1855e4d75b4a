// A test agent preloaded into the program for the drag crossings: on the local socket that
// OMBREL_DRAG_AGENT names it answers where the program's windows and widgets are on the screen (in the
// display's pixels), what a playlist table shows, and whether a drag runs, so that a test drives the real
// program with the real pointer and reads what became of each drop. It reads Qt's object tree only and
// changes nothing (it counts the keys the widgets get). One request per line, one JSON answer per line.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace {

QJsonArray rectOf(const QWidget* widget) {
    const double scale = widget->devicePixelRatioF();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return {qRound(origin.x() * scale), qRound(origin.y() * scale), qRound(widget->width() * scale),
            qRound(widget->height() * scale)};
}

// The title as the window shows it: "*" where the document is edited.
QString shownTitle(const QWidget* window) {
    return QString(window->windowTitle()).replace("[*]", window->isWindowModified() ? "*" : "");
}

QList<QWidget*> windowsTitled(const QString& pattern) {
    const QRegularExpression title(pattern);
    QList<QWidget*> found;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && title.match(shownTitle(window)).hasMatch())
            found << window;
    return found;
}

bool isA(const QObject* object, const char* className) {
    return object->metaObject()->className() == QByteArray(className) || object->inherits(className);
}

bool hasAncestorNamed(const QWidget* widget, const QString& name) {
    for (const QWidget* above = widget->parentWidget(); above; above = above->parentWidget())
        if (above->objectName() == name)
            return true;
    return false;
}

// Visible widgets of the window with that object name (or class), inside one of that name when
// "name@ancestor" is asked; top to bottom, then left to right.
QList<QWidget*> widgetsIn(QWidget* window, const QString& asked) {
    const QString name = asked.section('@', 0, 0);
    const QString ancestor = asked.section('@', 1);
    QList<QWidget*> found;
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->isVisible() &&
            (widget->objectName() == name || isA(widget, name.toLatin1().constData())) &&
            (ancestor.isEmpty() || hasAncestorNamed(widget, ancestor)))
            found << widget;
    std::sort(found.begin(), found.end(), [](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapToGlobal(QPoint()), pb = b->mapToGlobal(QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return found;
}

int dragObjects() {
    int count = int(qApp->findChildren<QDrag*>().size());
    for (QWidget* window : QApplication::topLevelWidgets())
        count += int(window->findChildren<QDrag*>().size());
    return count;
}

// Keys the program's widgets got. A running drag takes every key before any widget does: keys that reach
// them again tell that the drag has ended.
class KeyCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType())
            ++keys;
        return false;
    }
    int keys = 0;
};
KeyCounter* counter = nullptr;

QJsonObject answer(const QString& line) {
    const QString verb = line.section(' ', 0, 0);
    const QString pattern = line.section(' ', 1, 1);
    const QString name = line.section(' ', 2);
    QJsonObject out;
    if (verb == "drags") {
        out.insert("objects", dragObjects());
    } else if (verb == "keys") {
        out.insert("keys", counter ? counter->keys : -1);
    } else if (verb == "windows") {
        QJsonArray windows;
        for (QWidget* window : windowsTitled(pattern.isEmpty() ? QStringLiteral(".") : pattern))
            windows.append(QJsonObject{{"title", shownTitle(window)}, {"rect", rectOf(window)}});
        out.insert("windows", windows);
    } else if (verb == "find") {
        QJsonArray rects;
        for (QWidget* window : windowsTitled(pattern))
            for (QWidget* widget : widgetsIn(window, name))
                rects.append(rectOf(widget));
        out.insert("rects", rects);
    } else if (verb == "menu") {
        // The menu bar's title that holds the action, and the action's item once its menu is open.
        for (QWidget* window : windowsTitled(pattern))
            for (QMenuBar* bar : window->findChildren<QMenuBar*>())
                for (QAction* title : bar->actions())
                    if (QMenu* menu = title->menu())
                        for (QAction* item : menu->actions())
                            if (item->objectName() == name) {
                                const double scale = bar->devicePixelRatioF();
                                const QRect at =
                                    bar->actionGeometry(title).translated(bar->mapToGlobal(QPoint()));
                                out.insert("title", QJsonArray{qRound(at.x() * scale), qRound(at.y() * scale),
                                                               qRound(at.width() * scale),
                                                               qRound(at.height() * scale)});
                                if (menu->isVisible()) {
                                    const QRect shown =
                                        menu->actionGeometry(item).translated(menu->mapToGlobal(QPoint()));
                                    out.insert("item", QJsonArray{qRound(shown.x() * scale),
                                                                  qRound(shown.y() * scale),
                                                                  qRound(shown.width() * scale),
                                                                  qRound(shown.height() * scale)});
                                }
                                return out;
                            }
    } else if (verb == "table") {
        // The playlist table: its viewport, scroll and the rows in view with their titles and fields.
        for (QWidget* window : windowsTitled(pattern))
            for (QWidget* widget : window->findChildren<QWidget*>()) {
                auto* table = qobject_cast<QAbstractScrollArea*>(widget);
                if (!table || !isA(table, "RowTableView") || !table->isVisible())
                    continue;
                out.insert("viewport", rectOf(table->viewport()));
                out.insert("value", table->verticalScrollBar()->value());
                out.insert("maximum", table->verticalScrollBar()->maximum());
                QJsonArray rows;
                for (QWidget* cell : widgetsIn(table->viewport(), QStringLiteral("PlaylistItemCell"))) {
                    if (cell->parentWidget() != table->viewport())
                        continue;
                    QJsonObject row{{"rect", rectOf(cell)}};
                    if (auto* title = cell->findChild<QLabel*>("titleTextField"))
                        row.insert("title", title->text());
                    QJsonObject fields;
                    for (QLineEdit* field : cell->findChildren<QLineEdit*>())
                        if (field->isVisible())
                            fields.insert(field->objectName(),
                                          QJsonObject{{"rect", rectOf(field)}, {"text", field->text()}});
                    row.insert("fields", fields);
                    rows.append(row);
                }
                out.insert("rows", rows);
                return out;
            }
    } else {
        out.insert("error", "unknown request");
    }
    return out;
}

void listen() {
    const QString path = qEnvironmentVariable("OMBREL_DRAG_AGENT");
    if (path.isEmpty() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    counter = new KeyCounter;
    counter->setParent(qApp);
    qApp->installEventFilter(counter);
    auto* server = new QLocalServer(qApp);
    QLocalServer::removeServer(path);
    if (!server->listen(path))
        return;
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                while (socket->canReadLine()) {
                    const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                    socket->write(QJsonDocument(answer(line)).toJson(QJsonDocument::Compact) + '\n');
                    socket->flush();
                }
            });
        }
    });
}

// Called as the application object is made: the agent listens once its loop runs.
void startAgent() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &listen, Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startAgent)
