#pragma once

#include "database/KorvoDBKeyCrypto.h"

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// A raw 32-byte database key in hexadecimal, as the key store hands it over.
inline const QString kTestKey =
    QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
inline const QString kOtherKey =
    QStringLiteral("ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");

// Collects every log line of the process while alive, and passes them on.
class LogCapture
{
public:
    LogCapture()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    bool contains(const QString &text) const
    {
        for (const QString &line : lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    static LogCapture *&current()
    {
        static LogCapture *capture = nullptr;
        return capture;
    }
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (LogCapture *capture = current()) {
            {
                QMutexLocker lock(&capture->m_mutex);
                capture->m_lines << message;
            }
            if (capture->m_previous)
                capture->m_previous(type, context, message);
        }
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Stands in for the account's crypto layer. Sealed key files read
// "sealed:<password>:<key bytes>"; the legacy layer is "legacy:<password>:"
// in front of that. Wrapping XORs with the wrapping key, so a wrong wrapping
// key yields garbage, never the key.
class FakeKeyCrypto : public KorvoDBKeyCrypto
{
public:
    QByteArray generateWrappingKey() override { return QByteArray(32, char(0x5a)); }
    QByteArray wrapKey(const QByteArray &key, const QByteArray &plain) override
    {
        QByteArray out = plain;
        for (qsizetype i = 0; i < out.size(); ++i)
            out[i] = char(out[i] ^ key[i % key.size()]);
        return out;
    }
    QByteArray unwrapKey(const QByteArray &key, const QByteArray &wrapped) override
    {
        return wrapKey(key, wrapped);
    }
    QByteArray openSealedKey(const QByteArray &sealed, const QString &password) override
    {
        const QByteArray prefix = "sealed:" + password.toUtf8() + ':';
        return sealed.startsWith(prefix) ? sealed.mid(prefix.size()) : QByteArray();
    }
    QByteArray removeLegacyLayer(const QByteArray &data, const QString &password) override
    {
        const QByteArray prefix = "legacy:" + password.toUtf8() + ':';
        return data.startsWith(prefix) ? data.mid(prefix.size()) : QByteArray();
    }
};
