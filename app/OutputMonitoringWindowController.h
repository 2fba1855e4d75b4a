// The output monitoring window: one strip per configured output, side by side, in the order of the
// configured outputs; the operator's master control of every output, and the target of the MIDI bindings
// of the output panel (the MIDI layer finds its items through the Q_INVOKABLE methods below). Main thread.
#pragma once

#include "audio/OutputMonitoringView.h"
#include "midi/MIDIEvent.h"
#include "platform/WindowController.h"

#include <QPoint>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>
#include <vector>

class AUOutputController;

class OutputMonitoringWindowController : public platform::WindowController {
    Q_OBJECT
public:
    struct Host : OutputMonitoringView::Host {
        // The application controller's configured outputs, in preferences order.
        std::function<std::vector<std::shared_ptr<AUOutputController>>()> configuredOutputs;
    };

    static constexpr int kMargin = 10;
    static constexpr int kWindowHeight = 342;

    explicit OutputMonitoringWindowController(Host host = {}, QObject* parent = nullptr);
    ~OutputMonitoringWindowController() override;

    // The program's window controller, once the application has made it; null otherwise. Not owned.
    static OutputMonitoringWindowController* sharedController();
    static void setSharedController(OutputMonitoringWindowController* controller);

    // Width 106 per output plus 10, height 342.
    static QSize windowSizeForOutputCount(int count);
    // Where strip i sits in the window.
    static QPoint stripOrigin(int index);

    // Rebuilds the strips from the configured outputs; the preferences window asks for it, by name, after
    // the outputs changed.
    Q_INVOKABLE void updateContent();
    const std::vector<QPointer<OutputMonitoringView>>& outputViewControllers() const {
        return mOutputViewControllers;
    }

    // Item IDs end in ":" and the output's unique ID; an item of no strip is ignored.
    Q_INVOKABLE void receiveMIDIEvent(const MIDIEvent& event, const QString& itemUniqueID);
    // The item's control in its strip (empty when none), and the strip holding it.
    Q_INVOKABLE QRect positionOfItemWithUniqueID(const QString& itemUniqueID) const;
    Q_INVOKABLE QWidget* viewOfItemWithUniqueID(const QString& itemUniqueID) const;

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override { updateContent(); }

private:
    OutputMonitoringView* stripForItem(const QString& itemUniqueID) const;

    Host mHost;
    // What holds the strips, inside the window that scrolls them.
    QPointer<QWidget> mStrips;
    std::vector<QPointer<OutputMonitoringView>> mOutputViewControllers;
};
