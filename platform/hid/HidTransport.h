// One opened HID device: reports out, feature reports in, input reports delivered to a sink.
// Byte 0 of every buffer is the report id. Calls on one transport are serialised by the transport itself,
// so the upload worker and the main thread may both use it; input arrives on the transport's own thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

class HidTransport {
public:
    enum class OpenError { None, PermissionDenied, NotFound, Busy, Mismatch, Other };
    using InputSink = std::function<void(const QByteArray& report)>;

    virtual ~HidTransport();

    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Why the last open failed.
    virtual OpenError lastOpenError() const = 0;

    // Each returns whether the whole report went out; a closed transport refuses them.
    virtual bool writeOutput(const QByteArray& report) = 0;
    virtual bool sendFeature(const QByteArray& report) = 0;
    // The report as the device answered it (id in byte 0), or empty on failure.
    virtual QByteArray getFeature(uint8_t reportId, int length) = 0;

    // Set before open(); called with every input report while open.
    virtual void setInputSink(InputSink sink) = 0;
    // Set before open(); called once, on the transport's thread, when a read fails on an open handle. The
    // transport then delivers no more input until it is closed and opened again.
    using ReadErrorSink = std::function<void(const QString& reason)>;
    virtual void setReadErrorSink(ReadErrorSink sink) = 0;
};

// The line to log for a failed open: names the udev rule when access was refused.
QString describeOpenError(HidTransport::OpenError error, const QString& path);

} // namespace platform
