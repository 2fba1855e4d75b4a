#include "ui/TexturedTabWidget.h"

#include "ui/TexturedTabBar.h"

TexturedTabWidget::TexturedTabWidget(QWidget* parent)
    : QTabWidget(parent), mTabBar(new TexturedTabBar(this)) {
    setTabBar(mTabBar);
    // The pieces draw the tab's frame; the page needs none of its own.
    setDocumentMode(true);
}
