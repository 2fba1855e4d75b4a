// Points at the control a binding is bound to: one indicator per window that shows it (every open playlist
// or preset window for a front-document binding). Earlier indicators close first. Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QVariantMap>

class IndicatorViewController;
class MIDIBindingTargets;
class QWidget;

class MIDIBindingIndicators : public QObject {
    Q_OBJECT
public:
    explicit MIDIBindingIndicators(const MIDIBindingTargets& targets, QObject* parent = nullptr);
    ~MIDIBindingIndicators() override;

    // The object of a "showBinding" notification: a binding's dictionary.
    void showBinding(const QVariantMap& binding);
    // Every indicator shown so far, closed ones included.
    const QList<IndicatorViewController*>& indicatorViewControllers() const {
        return mIndicatorViewControllers;
    }

    // The window controller's positionOfItemWithUniqueID, or a zero rectangle.
    static QRect positionOfItem(QObject* windowController, const QString& itemUniqueID);

private:
    void showIndicator(QWidget* view, const QRect& rect, const QString& label);

    const MIDIBindingTargets& mTargets;
    QList<IndicatorViewController*> mIndicatorViewControllers;
};
