/*
 * Carries out Stream Deck key actions on a window controller by one of two routes. A target that
 * implements StreamDeckActionTarget is called directly; any other QObject is reached by method
 * name through Qt's meta-object system. On that second route the target's own list of offered
 * names decides what a key may call. An action that a target does not perform is logged and
 * reported as false.
 */
#include "StreamDeckActionTarget.h"

#include "support/QTRLogController.h"

#include <QMetaMethod>
#include <QObject>
#include <QStringList>

namespace {

// Takes its argument by value because remove edits the string in place: "play:" becomes "play".
QString bareName(QString selectorName) {
    return selectorName.remove(QLatin1Char(':'));
}

// The action names the target offers its keys, without their colons; none when it offers no list.
QStringList offeredActions(QObject* target) {
    QStringList offered;
    const QMetaObject* meta = target->metaObject();
    const int index = meta->indexOfMethod("streamDeckActionSelectorNames()");
    // A missing method, or one whose return type is not QStringList, yields an empty list, so
    // every action is refused.
    if (index < 0 ||
        !meta->method(index).invoke(target, Qt::DirectConnection, Q_RETURN_ARG(QStringList, offered)))
        return {};
    for (QString& name : offered)
        name = bareName(name);
    return offered;
}

bool invokeOffered(QObject* target, const QString& selectorName, const std::optional<QString>& parameter) {
    const QString bare = bareName(selectorName);
    if (bare.isEmpty() || !offeredActions(target).contains(bare))
        return false;
    const QByteArray name = bare.toLatin1();
    const QMetaObject* meta = target->metaObject();
    // The QString form is looked up first and wins when both forms exist; an absent parameter then
    // arrives as a null QString. In the form without arguments, a given parameter is dropped.
    int index = meta->indexOfMethod(name + "(QString)");
    if (index >= 0)
        return meta->method(index).invoke(target, Qt::DirectConnection,
                                          Q_ARG(QString, parameter.value_or(QString())));
    index = meta->indexOfMethod(name + "()");
    return index >= 0 && meta->method(index).invoke(target, Qt::DirectConnection);
}

} // namespace

bool StreamDeckActionTarget::perform(QObject* target, const QString& selectorName,
                                     const std::optional<QString>& parameter) {
    if (!target)
        return false;
    // This is a cast across to an unrelated base, which works at run time because QObject is
    // polymorphic.
    auto* actions = dynamic_cast<StreamDeckActionTarget*>(target);
    const bool performed = actions ? actions->performStreamDeckAction(selectorName, parameter)
                                   : invokeOffered(target, selectorName, parameter);
    if (!performed)
        logRefusedAction(selectorName);
    return performed;
}

void StreamDeckActionTarget::logRefusedAction(const QString& selectorName) {
    QTRLogController::sharedLogController().logMessage(
        QStringLiteral("Stream Deck: the front window does not offer the action '%1'; the key does nothing")
            .arg(selectorName),
        1, false);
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
