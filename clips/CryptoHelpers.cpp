#include "clips/CryptoHelpers.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <openssl/evp.h>

#include <memory>

namespace {

QByteArray digest(const EVP_MD* type, const QByteArray& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &length, type, nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

} // namespace

QByteArray CreateMD5DigestOfString(const QString& string) {
    if (string.isEmpty())
        return {};
    return digest(EVP_md5(), string.toUtf8());
}

QByteArray CreateSHA1DigestOfData(const QByteArray& data) {
    if (data.isEmpty())
        return {};
    return digest(EVP_sha1(), data);
}

QByteArray CreateAESCryptedData(const QByteArray& data, const QByteArray& key, int operation) {
    if (key.size() < 16 || (operation != 0 && operation != 1) || data.size() > (1 << 30))
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    const unsigned char iv[16] = {};
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                                      reinterpret_cast<const unsigned char*>(key.constData()), iv,
                                      operation == 0 ? 1 : 0) != 1)
        return {};
    EVP_CIPHER_CTX_set_padding(context.get(), data.size() % 16 != 0 ? 1 : 0);
    QByteArray out(data.size() + 16, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    int produced = 0;
    int finalPart = 0;
    if (EVP_CipherUpdate(context.get(), bytes, &produced,
                         reinterpret_cast<const unsigned char*>(data.constData()),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), bytes + produced, &finalPart) != 1)
        return {};
    out.truncate(produced + finalPart);
    return out;
}

QByteArray CreateAESEncryptedData(const QByteArray& data, const QByteArray& key) {
    return CreateAESCryptedData(data, key, 0);
}

QString CreateBase64StringFromData(const QByteArray& data) {
    if (data.isEmpty())
        return QStringLiteral("");
    if (data.size() > (1 << 28))
        return {};
    QByteArray out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(data.constData()),
                                       static_cast<int>(data.size()));
    return QString::fromLatin1(out.constData(), length);
}

QString CreateBase64StringFromString(const QString& string, QStringConverter::Encoding encoding) {
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(string);
    // Some encoders replace what they cannot encode without reporting it: check that the bytes read back.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    if (encoder.hasError() || QString(decoder.decode(bytes)) != string)
        return QStringLiteral("");
    return CreateBase64StringFromData(bytes);
}
