// The edit button of one row of the pages table; it asks its delegate to edit the row's page. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QTRStreamDeckActionPage;

class QTRStreamDeckActionPageTableCellView : public QWidget {
    Q_OBJECT
public:
    using EditPage = std::function<void(const std::shared_ptr<QTRStreamDeckActionPage>&)>;

    QTRStreamDeckActionPageTableCellView(const std::shared_ptr<QTRStreamDeckActionPage>& page,
                                         EditPage delegate, QWidget* parent = nullptr);

    const std::shared_ptr<QTRStreamDeckActionPage>& objectValue() const { return mPage; }
    void editButtonPushed();

private:
    std::shared_ptr<QTRStreamDeckActionPage> mPage;
    EditPage mDelegate;
};
