// A small round lamp with an optional pulsing ring: the streaming indicator of the playlist and preset
// windows ("Red" and pulsing while the output streams, "Idle" otherwise). Dimmed while its window is not
// the key window. Main thread.
#pragma once

#include <QColor>
#include <QHash>
#include <QRectF>
#include <QString>
#include <QWidget>

class QVariantAnimation;

class StatusIndicatorView : public QWidget {
    Q_OBJECT
public:
    static inline const QString Idle = QStringLiteral("Idle");
    static inline const QString Green = QStringLiteral("Green");
    static inline const QString Orange = QStringLiteral("Orange");
    static inline const QString Red = QStringLiteral("Red");

    // The ring at a point of its one-second cycle (0 to 1): grown from the lamp's size to five times it,
    // faded from opaque to clear.
    struct PulseState {
        double scale = 1.0;
        double opacity = 0.0;
    };
    static PulseState pulseStateAtProgress(double progress);
    // The lamp's oval for a bounds rectangle (the ring starts on the same oval).
    static QRectF lampRect(const QRectF& bounds);
    static double lineWidthForBounds(const QRectF& bounds) { return 2 * bounds.width() / 30; }
    // The colour of a status name; invalid for a name not in the table.
    QColor colorForStatus(const QString& status) const { return mStatusColor.value(status); }

    explicit StatusIndicatorView(QWidget* parent = nullptr);

    // Any string; one outside the table draws without a colour of its own.
    void setStatus(const QString& status);
    QString status() const { return mStatus; }

    // A window's output lamp: "Orange" and steady while the output does not play out, else "Red" and
    // pulsing while it streams; hidden when there is nothing to tell.
    void showOutputState(bool running, bool streaming);

    void startPulse();
    void stopPulse();
    bool isPulsing() const { return mPulsing; }
    // The ring's colour, taken when the pulse started.
    QColor pulseColor() const { return mPulseColor; }
    // The ring now: opacity 0 at rest.
    PulseState currentPulseState() const;
    // The whole indicator's opacity: 1.0 in the key window, 0.3 otherwise.
    double viewOpacity() const { return mViewOpacity; }

    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void windowDidChangeKey();

    QHash<QString, QColor> mStatusColor;
    QString mStatus;
    QVariantAnimation* mPulseAnimation = nullptr;
    QColor mPulseColor;
    bool mPulsing = false;
    double mViewOpacity = 1.0;
};
