// The image well for one key image in the action editor: shows the image, takes an image file dropped
// on it and asks for one on a double click. Main thread only.
#pragma once

#include <QImage>
#include <QLabel>
#include <QString>

#include <functional>

class QTRStreamDeckActionImageView : public QLabel {
    Q_OBJECT
public:
    explicit QTRStreamDeckActionImageView(QWidget* parent = nullptr);

    // The file the user chose or dropped; empty for none.
    const QString& userImagePath() const { return mUserImagePath; }
    void setUserImagePath(const QString& path);
    void setImage(const QImage& image);
    const QImage& image() const { return mImage; }

    // Whether the data holds a local image file; its path then.
    static QString imageFilePathFromData(const class QMimeData* data);

signals:
    // A double click: the editor's choose-a-file action.
    void activated();
    void userImagePathChanged(const QString& path);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString mUserImagePath;
    QImage mImage;
};
