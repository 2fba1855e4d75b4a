// The waveform display of a playlist row and of the clip inspector: a master view showing the whole file
// with the detail view's zoom rectangle, or the detail view inside a horizontal scroll area, with the next
// clip's envelope, the playback or mouse line and pre-listen on click. Paints what WaveformViewModel
// computes. Main thread only.
#pragma once

#include "WaveformViewModel.h"

#include <QWidget>

class QTimer;

class WaveformView : public QWidget, public WaveformViewModel {
    Q_OBJECT
public:
    // How long a resize must rest before the owner hears that it ended.
    static constexpr int kLiveResizeSettleMilliseconds = 150;

    explicit WaveformView(QWidget* parent = nullptr);
    ~WaveformView() override;

    // WaveformViewModel: answered from the widget itself.
    QSizeF viewSize() const override { return QSizeF(width(), height()); }
    // The enclosing row is taller than 80 points: it is expanded.
    bool needToDraw() const override;
    // The application's appearance, as the shared named colours see it.
    QString effectiveAppearanceName() const override;

    // Repaints the whole view; what the owner calls after its plain setters.
    void setNeedsDisplay() { QWidget::update(); }

protected:
    void redisplay() override { QWidget::update(); }
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointF toViewPoint(const QPointF& widgetPoint) const;

    QTimer* mLiveResizeTimer = nullptr;
};
