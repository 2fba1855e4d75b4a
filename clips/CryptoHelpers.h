// The digest, cipher and Base64 functions of the media-item ID and the streamer's login, over OpenSSL's
// libcrypto. Pure functions; any thread. An empty result stands for "nothing".
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringConverter>

// 16-byte MD5 of the string's UTF-8 bytes; empty for an empty string or a failed digest.
QByteArray CreateMD5DigestOfString(const QString& string);
// 20-byte SHA-1; empty for empty data or a failed digest.
QByteArray CreateSHA1DigestOfData(const QByteArray& data);
// AES-128-CBC with the first 16 bytes of the key and a zero initialisation vector, operation 0 to
// encrypt and 1 to decrypt. PKCS#7 padding is used only when the length is not a multiple of 16, so
// whole blocks pass unpadded. Empty on failure or for a key shorter than 16 bytes.
QByteArray CreateAESCryptedData(const QByteArray& data, const QByteArray& key, int operation);
QByteArray CreateAESEncryptedData(const QByteArray& data, const QByteArray& key);
// Standard Base64 with "=" padding and no line breaks; empty for empty data.
QString CreateBase64StringFromData(const QByteArray& data);
// Base64 of the string's bytes in the encoding; empty when the string cannot be encoded in it.
QString CreateBase64StringFromString(const QString& string, QStringConverter::Encoding encoding);
