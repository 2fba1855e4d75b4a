#include "MIDIBindingIndicators.h"

#include "midi/IndicatorViewController.h"
#include "midi/MIDIBinding.h"
#include "midi/MIDIBindingTargets.h"
#include "platform/WindowController.h"

#include <QMainWindow>
#include <QMetaMethod>

namespace {

QWidget* contentViewOf(QObject* windowController) {
    auto* controller = qobject_cast<platform::WindowController*>(windowController);
    QWidget* window = controller ? controller->window() : nullptr;
    if (auto* main = qobject_cast<QMainWindow*>(window))
        return main->centralWidget() ? main->centralWidget() : main;
    return window;
}

QWidget* viewOfItem(QObject* windowController, const QString& itemUniqueID) {
    if (!windowController)
        return nullptr;
    const QMetaObject* meta = windowController->metaObject();
    const int index = meta->indexOfMethod("viewOfItemWithUniqueID(QString)");
    QWidget* view = nullptr;
    if (index >= 0)
        meta->method(index).invoke(windowController, Qt::DirectConnection, Q_RETURN_ARG(QWidget*, view),
                                   Q_ARG(QString, itemUniqueID));
    return view;
}

} // namespace

MIDIBindingIndicators::MIDIBindingIndicators(const MIDIBindingTargets& targets, QObject* parent)
    : QObject(parent), mTargets(targets) {}

MIDIBindingIndicators::~MIDIBindingIndicators() = default;

QRect MIDIBindingIndicators::positionOfItem(QObject* windowController, const QString& itemUniqueID) {
    if (!windowController)
        return {};
    const QMetaObject* meta = windowController->metaObject();
    const int index = meta->indexOfMethod("positionOfItemWithUniqueID(QString)");
    QRect rect;
    if (index >= 0)
        meta->method(index).invoke(windowController, Qt::DirectConnection, Q_RETURN_ARG(QRect, rect),
                                   Q_ARG(QString, itemUniqueID));
    return rect;
}

void MIDIBindingIndicators::showBinding(const QVariantMap& binding) {
    const QString item = binding.value(QStringLiteral("bindingTargetItemUniqueID")).toString();
    // Four-character items (whole controls) show no indicator.
    if (item.size() < 5)
        return;
    const QString label = MIDIBinding::displayNameOfItemUniqueID(item);
    for (IndicatorViewController* indicator : std::as_const(mIndicatorViewControllers))
        indicator->closePopover();
    switch (binding.value(QStringLiteral("bindingTargetType")).toInt()) {
    case MIDIBinding::OutputPanel: {
        QObject* monitor = mTargets.outputMonitoringWindowController();
        if (QWidget* view = viewOfItem(monitor, item))
            showIndicator(view, positionOfItem(monitor, item), label);
        break;
    }
    case MIDIBinding::FrontPlaylistDocument:
    case MIDIBinding::FrontPresetDocument: {
        const QList<QObject*> controllers =
            binding.value(QStringLiteral("bindingTargetType")).toInt() == MIDIBinding::FrontPlaylistDocument
                ? mTargets.playlistWindowControllers()
                : mTargets.presetWindowControllers();
        for (QObject* controller : controllers)
            if (QWidget* view = contentViewOf(controller))
                showIndicator(view, positionOfItem(controller, item), label);
        break;
    }
    case MIDIBinding::PlaylistDocument:
    case MIDIBinding::PresetDocument: {
        QObject* controller = mTargets.windowControllerOfDocumentWithUniqueID(
            binding.value(QStringLiteral("bindingTargetUniqueID")).toString());
        if (QWidget* view = contentViewOf(controller))
            showIndicator(view, positionOfItem(controller, item), label);
        break;
    }
    default:
        break;
    }
}

void MIDIBindingIndicators::showIndicator(QWidget* view, const QRect& rect, const QString& label) {
    auto* indicator = new IndicatorViewController(this);
    indicator->setLabel(label);
    indicator->showWithPopoverInView(view, rect);
    mIndicatorViewControllers.append(indicator);
}
