#include "streamdeck/QTRStreamDeckActionImageView.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

QTRStreamDeckActionImageView::QTRStreamDeckActionImageView(QWidget* parent) : QLabel(parent) {
    setAcceptDrops(true);
    setFixedSize(72, 72);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
}

void QTRStreamDeckActionImageView::setUserImagePath(const QString& path) {
    mUserImagePath = path;
    if (!path.isEmpty())
        setImage(QImage(path));
    emit userImagePathChanged(path);
}

void QTRStreamDeckActionImageView::setImage(const QImage& image) {
    mImage = image;
    setPixmap(image.isNull() ? QPixmap()
                             : QPixmap::fromImage(image.scaled(size() - QSize(8, 8), Qt::KeepAspectRatio,
                                                               Qt::SmoothTransformation)));
}

QString QTRStreamDeckActionImageView::imageFilePathFromData(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {};
    const QString path = urls.first().toLocalFile();
    const QFileInfo info(path);
    if (!info.isFile() || !QImageReader::supportedImageFormats().contains(info.suffix().toLower().toLatin1()))
        return {};
    return path;
}

void QTRStreamDeckActionImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    emit activated();
    QLabel::mouseDoubleClickEvent(event);
}

void QTRStreamDeckActionImageView::dragEnterEvent(QDragEnterEvent* event) {
    if (!imageFilePathFromData(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void QTRStreamDeckActionImageView::dropEvent(QDropEvent* event) {
    const QString path = imageFilePathFromData(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    setUserImagePath(path);
    event->acceptProposedAction();
}
