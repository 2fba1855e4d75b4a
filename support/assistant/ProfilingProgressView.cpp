#include "support/assistant/ProfilingProgressView.h"

#include "support/assistant/ProfilingProgressIndicator.h"

ProfilingProgressView::ProfilingProgressView(bool isZipping, QWidget* parent)
    : ProgressContainerView(new ProfilingProgressIndicator, textFor(isZipping), std::nullopt, parent) {}

void ProfilingProgressView::setZipping(bool isZipping) {
    setText(textFor(isZipping));
}

QString ProfilingProgressView::textFor(bool isZipping) {
    return isZipping ? QStringLiteral("Zipping logs...") : QStringLiteral("Collecting logs...");
}
