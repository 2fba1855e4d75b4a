#include "platform/PendingEdits.h"

#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A window with a spin box and a table whose first row holds a cell and a field of the row's own.
struct EditorsWindow {
    QWidget window;
    QSpinBox* spinBox = new QSpinBox(&window);
    QTableWidget* table = new QTableWidget(1, 2, &window);
    QLineEdit* rowField = new QLineEdit;

    EditorsWindow() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(spinBox);
        layout->addWidget(table);
        spinBox->setRange(0, 100);
        // Its value comes when its editing ends, not with each key.
        spinBox->setKeyboardTracking(false);
        table->setItem(0, 0, new QTableWidgetItem("old"));
        table->setIndexWidget(table->model()->index(0, 1), rowField);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    bool focus(QWidget* widget) {
        widget->setFocus();
        return QTest::qWaitFor([widget] { return widget->hasFocus(); });
    }
};

} // namespace

// Typed and not ended: a spin box's text becomes its value, and a cell's editor gives the cell its text
// and closes, while a field a row holds of its own is no cell editor and is left as it is.
TEST(PendingEdits, TakesASpinBoxsTextAndACellsEditorAndLeavesARowsOwnField) {
    EditorsWindow editors;
    ASSERT_TRUE(editors.focus(editors.spinBox));
    editors.spinBox->selectAll();
    QTest::keyClicks(editors.spinBox, "42");
    ASSERT_EQ(editors.spinBox->value(), 0) << "no value before the edit ends";
    platform::PendingEdits::commit();
    EXPECT_EQ(editors.spinBox->value(), 42);

    editors.table->setCurrentCell(0, 0);
    editors.table->editItem(editors.table->item(0, 0));
    auto* cell = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(cell, nullptr);
    cell->selectAll();
    QTest::keyClicks(cell, "new");
    platform::PendingEdits::commit();
    EXPECT_EQ(editors.table->item(0, 0)->text(), "new");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(editors.table->viewport()->findChildren<QLineEdit*>().contains(cell)) << "its editor closed";

    ASSERT_TRUE(editors.focus(editors.rowField));
    QTest::keyClicks(editors.rowField, "typed");
    platform::PendingEdits::commit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(editors.table->indexWidget(editors.table->model()->index(0, 1)), editors.rowField);
    EXPECT_TRUE(editors.rowField->hasFocus());
    EXPECT_EQ(editors.rowField->text(), "typed");
    EXPECT_EQ(editors.table->item(0, 1), nullptr) << "nothing written into the row's cell";
}

// A pane about to hide ends the edit inside it, and only there.
TEST(PendingEdits, EndingTheEditsWithinAWidgetLeavesTheFocusElsewhereAlone) {
    EditorsWindow editors;
    ASSERT_TRUE(editors.focus(editors.spinBox));
    editors.spinBox->selectAll();
    QTest::keyClicks(editors.spinBox, "7");
    platform::PendingEdits::endEditingWithin(editors.table);
    EXPECT_TRUE(editors.spinBox->hasFocus()) << "not within the table";
    platform::PendingEdits::endEditingWithin(editors.spinBox);
    EXPECT_FALSE(editors.spinBox->hasFocus());
    EXPECT_EQ(editors.spinBox->value(), 7);
}
