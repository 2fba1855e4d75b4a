// A certificate and key for 127.0.0.1, made once per test process with the openssl tool, that the
// process's TLS connections trust: a peer on loopback can then speak https as a real server would.
#pragma once

#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>

#include <optional>

class TestCertificate {
public:
    struct Pair {
        QSslCertificate certificate;
        QSslKey key;
    };
    // Nothing when the tool or the TLS library is missing.
    static const std::optional<Pair>& loopback() {
        static const std::optional<Pair> pair = make();
        return pair;
    }

private:
    static std::optional<Pair> make() {
        QTemporaryDir folder;
        const QString key = folder.filePath("key.pem");
        const QString certificate = folder.filePath("certificate.pem");
        QProcess tool;
        tool.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                               "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", certificate});
        if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
            return std::nullopt;
        QFile keyFile(key);
        QFile certificateFile(certificate);
        if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
            return std::nullopt;
        Pair pair{QSslCertificate(certificateFile.readAll()), QSslKey(keyFile.readAll(), QSsl::Ec)};
        if (pair.certificate.isNull() || pair.key.isNull())
            return std::nullopt;
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificate(pair.certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
        return pair;
    }
};
