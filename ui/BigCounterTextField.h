// A big counter of the playlist and preset windows: shows a number of seconds through its formatter and
// offers a two-item contextual menu whose tick follows a Boolean preference. Main thread.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QPointer>

#include <memory>

class CounterFormatter;

class BigCounterTextField : public QLabel {
    Q_OBJECT
public:
    // preferenceKey: YES ticks item 0, NO ticks item 1.
    BigCounterTextField(const QString& preferenceKey, QWidget* parent = nullptr);
    ~BigCounterTextField() override;

    // The field owns its formatter.
    void setFormatter(std::unique_ptr<CounterFormatter> formatter);
    CounterFormatter* formatter() const { return mFormatter.get(); }
    // Formats and shows the seconds.
    void setDoubleValue(double seconds);
    double doubleValue() const { return mValue; }
    // Normal or disabled colours (the window is main or not); shows the current value again.
    void setIsEnabled(bool enabled);

    void setContextualMenu(QMenu* menu) { mContextualMenu = menu; }
    QMenu* contextualMenu() const { return mContextualMenu; }
    // The menu with its tick marks set from the preference; null without a menu of two items.
    QMenu* menuForEvent();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString mPreferenceKey;
    std::unique_ptr<CounterFormatter> mFormatter;
    QPointer<QMenu> mContextualMenu;
    double mValue = 0;
};
