#include "StreamDeckActionTarget.h"

#include <QMetaMethod>
#include <QObject>

bool StreamDeckActionTarget::perform(QObject* target, const QString& selectorName,
                                     const std::optional<QString>& parameter) {
    if (!target || selectorName.isEmpty())
        return false;
    if (auto* actions = dynamic_cast<StreamDeckActionTarget*>(target))
        return actions->performStreamDeckAction(selectorName, parameter);
    QByteArray name = selectorName.toLatin1();
    name.replace(':', QByteArray());
    const QMetaObject* meta = target->metaObject();
    int index = meta->indexOfMethod(name + "(QString)");
    if (index >= 0)
        return meta->method(index).invoke(target, Qt::DirectConnection,
                                          Q_ARG(QString, parameter.value_or(QString())));
    index = meta->indexOfMethod(name + "()");
    if (index >= 0)
        return meta->method(index).invoke(target, Qt::DirectConnection);
    return false;
}

bool StreamDeckActionTarget::updateButtons(QObject* target) {
    if (!target)
        return false;
    if (auto* actions = dynamic_cast<StreamDeckActionTarget*>(target)) {
        actions->updateStreamDeckButtons();
        return true;
    }
    const int index = target->metaObject()->indexOfMethod("updateStreamDeckButtons()");
    return index >= 0 && target->metaObject()->method(index).invoke(target, Qt::DirectConnection);
}
