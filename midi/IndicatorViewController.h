// A short-lived label that points at a bound control; it closes itself after 3 seconds. Main thread.
#pragma once

#include "midi/MIDIPopover.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

class IndicatorViewController : public QObject {
    Q_OBJECT
public:
    static constexpr int closeDelayMilliseconds = 3000;

    explicit IndicatorViewController(QObject* parent = nullptr);
    ~IndicatorViewController() override;

    QString label() const { return mLabel; }
    void setLabel(const QString& label) { mLabel = label; }

    void showWithPopoverInView(QWidget* view, const QRect& rect);
    void closePopover();
    bool isShown() const;
    MIDIPopover* popover() const { return mPopover; }

private:
    QPointer<MIDIPopover> mPopover;
    QLabel* mLabelField = nullptr;
    QString mLabel = QStringLiteral("");
};
