// The extra-files section of the incident page: a drop zone that lists the files taken, plus and minus
// buttons and the running total. Thin over AdditionalFilesModel. Main thread only.
#pragma once

#include <QWidget>

class AdditionalFilesModel;
class QLabel;
class QListWidget;
#include <QStackedWidget>
class QToolButton;
class SupportAssistantServices;

class AdditionalFilesView : public QWidget {
    Q_OBJECT
public:
    AdditionalFilesView(AdditionalFilesModel& model, SupportAssistantServices& services,
                        QWidget* parent = nullptr);

    QListWidget* list() const { return mList; }
    QToolButton* plusButton() const { return mPlus; }
    QToolButton* minusButton() const { return mMinus; }
    QLabel* totalLabel() const { return mTotal; }
    QWidget* dropZone() const { return mZone; }
    // The plus button: files from the open panel, when there is a main window.
    void addFilesFromPanel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    AdditionalFilesModel& mModel;
    SupportAssistantServices& mServices;
    QStackedWidget* mZone;
    QListWidget* mList;
    QToolButton* mPlus;
    QToolButton* mMinus;
    QLabel* mTotal;
    bool mRefreshing = false;
};
