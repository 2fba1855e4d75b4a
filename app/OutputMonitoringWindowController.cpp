/*
 * Lays out one strip per configured output and routes item requests to the right strip.
 * updateContent() discards the strips and builds them again from the list the host supplies,
 * sizing the window to their number. Calls about an item find their strip through the output ID at
 * the end of the item ID, then hand the whole item ID on to that strip.
 */
#include "OutputMonitoringWindowController.h"

#include "audio/AUOutputController.h"
#include "platform/ContentScrollArea.h"
#include "platform/ScreenPlacement.h"

#include <QWidget>

namespace {
OutputMonitoringWindowController* gSharedController = nullptr;
}

OutputMonitoringWindowController::OutputMonitoringWindowController(Host host, QObject* parent)
    : platform::WindowController(parent), mHost(std::move(host)) {}

OutputMonitoringWindowController::~OutputMonitoringWindowController() {
    // Cleared only by the registered controller, so destroying another instance leaves the
    // registration alone.
    if (gSharedController == this)
        gSharedController = nullptr;
}

OutputMonitoringWindowController* OutputMonitoringWindowController::sharedController() {
    return gSharedController;
}

void OutputMonitoringWindowController::setSharedController(OutputMonitoringWindowController* controller) {
    gSharedController = controller;
}

QSize OutputMonitoringWindowController::windowSizeForOutputCount(int count) {
    // Each strip brings the margin to its left, and the last term adds the one at the right edge:
    // three outputs take 3 * 106 + 10 = 328.
    return {(OutputMonitoringView::kStripWidth + kMargin) * count + kMargin, kWindowHeight};
}

QPoint OutputMonitoringWindowController::stripOrigin(int index) {
    // Strip 2 starts at 10 + 2 * 106 = 222 and ends at 318, which leaves the right margin in a
    // window 328 wide.
    return {kMargin + index * (OutputMonitoringView::kStripWidth + kMargin), kMargin};
}

QWidget* OutputMonitoringWindowController::makeWindow() {
    // The strips scroll where the screen has less room than they take (many outputs, a large scale).
    auto* window = new platform::ContentScrollArea;
    window->setWindowFlags(Qt::Window);
    window->setWindowTitle(tr("Output Monitoring"));
    mStrips = new QWidget;
    window->setWidget(mStrips);
    return window;
}

void OutputMonitoringWindowController::updateContent() {
    // window() comes first because mStrips is set by makeWindow(), which has to have run before
    // the next line reads it.
    QWidget* shown = window();
    QWidget* content = mStrips;
    // Newest first. An entry is null if its strip is already gone, and deleting null does nothing.
    for (auto it = mOutputViewControllers.rbegin(); it != mOutputViewControllers.rend(); ++it)
        delete it->data();
    mOutputViewControllers.clear();
    const std::vector<std::shared_ptr<AUOutputController>> outputs =
        mHost.configuredOutputs ? mHost.configuredOutputs()
                                : std::vector<std::shared_ptr<AUOutputController>>{};
    // The content gets its full size first and the window copies it; only then may a visible
    // window be fitted to the screen.
    content->setFixedSize(windowSizeForOutputCount(static_cast<int>(outputs.size())));
    shown->setFixedSize(content->size());
    if (shown->isVisible())
        platform::ScreenPlacement::fitOnScreen(shown);
    for (size_t i = 0; i < outputs.size(); ++i) {
        // The content widget is the strip's parent and owns it; the list keeps guarded pointers
        // only.
        auto* strip = new OutputMonitoringView(outputs[i], mHost, content);
        strip->move(stripOrigin(static_cast<int>(i)));
        strip->setDelegate(this);
        strip->updateInterface();
        strip->show();
        mOutputViewControllers.emplace_back(strip);
    }
}

OutputMonitoringView* OutputMonitoringWindowController::stripForItem(const QString& itemUniqueID) const {
    // Splits at the first colon: "a:b:c" looks for the output "b:c". The part before it must
    // therefore hold no colon, while the output ID may.
    const int colon = itemUniqueID.indexOf(':');
    if (colon < 0)
        return nullptr;
    const QString outputUniqueID = itemUniqueID.mid(colon + 1);
    for (const auto& strip : mOutputViewControllers)
        if (strip && strip->configuredOutput() && strip->configuredOutput()->uniqueID() == outputUniqueID)
            return strip;
    return nullptr;
}

void OutputMonitoringWindowController::receiveMIDIEvent(const MIDIEvent& event, const QString& itemUniqueID) {
    // Only the low byte of the parameter goes on: 0x17F arrives as 0x7F, which is 127.
    if (OutputMonitoringView* strip = stripForItem(itemUniqueID))
        strip->receiveMIDIEvent(static_cast<int>(event.parameter2 & 0xFF), itemUniqueID);
}

QRect OutputMonitoringWindowController::positionOfItemWithUniqueID(const QString& itemUniqueID) const {
    const OutputMonitoringView* strip = stripForItem(itemUniqueID);
    return strip ? strip->positionOfItemWithUniqueID(itemUniqueID) : QRect();
}

QWidget* OutputMonitoringWindowController::viewOfItemWithUniqueID(const QString& itemUniqueID) const {
    const OutputMonitoringView* strip = stripForItem(itemUniqueID);
    return strip ? strip->viewOfItemWithUniqueID(itemUniqueID) : nullptr;
}
