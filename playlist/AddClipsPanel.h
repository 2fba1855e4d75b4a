// The open panel of Add Clips: several files of the clip types (or without an extension), no folders. Names
// typed into its name field are what it answers, in their order, each checked by the panel. Main thread.
#pragma once

#include <QFileDialog>

class AddClipsPanel : public QFileDialog {
    Q_OBJECT
public:
    explicit AddClipsPanel(QWidget* parent = nullptr);

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void followNameField();

    bool mFollowingNameField = false;
    // The name field holds what the operator typed, not names the file list wrote into it.
    bool mNamesTyped = false;
    bool mEdited = false;
};
