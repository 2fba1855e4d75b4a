#include "AddClipsPanel.h"

#include "ClipFileProxyModel.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QLineEdit>

namespace {
const char* const kNameField = "fileNameEdit";
}

AddClipsPanel::AddClipsPanel(QWidget* parent) : QFileDialog(parent, tr("Add Clips")) {
    setObjectName(QStringLiteral("addClipsPanel"));
    setFileMode(QFileDialog::ExistingFiles);
    // Files without an extension are allowed too, which name filters cannot say: a proxy filter does.
    setOption(QFileDialog::DontUseNativeDialog);
    setProxyModel(new ClipFileProxyModel(this));
    followNameField();
}

void AddClipsPanel::showEvent(QShowEvent* event) {
    followNameField();
    QFileDialog::showEvent(event);
}

void AddClipsPanel::followNameField() {
    auto* names = findChild<QLineEdit*>(QLatin1String(kNameField));
    if (mFollowingNameField || !names)
        return;
    mFollowingNameField = true;
    // A change made by the keys is told as an edit first, then as a change like any other.
    connect(names, &QLineEdit::textEdited, this, [this] { mEdited = true; });
    connect(names, &QLineEdit::textChanged, this, [this] {
        mNamesTyped = mEdited;
        mEdited = false;
    });
}

void AddClipsPanel::accept() {
    // The file list's selection is only the name completer's guess at typed names: through the filter it
    // flips at each key and misses the files of a folder still loading. Without it the panel takes the
    // names themselves, in their order, and warns of one that is no file.
    const auto* names = findChild<QLineEdit*>(QLatin1String(kNameField));
    if (mNamesTyped && names && !names->text().trimmed().isEmpty())
        for (const char* view : {"listView", "treeView"})
            if (auto* files = findChild<QAbstractItemView*>(QLatin1String(view));
                files && files->selectionModel())
                files->selectionModel()->clearSelection();
    QFileDialog::accept();
}
