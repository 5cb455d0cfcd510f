#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

class ConvoBackup;

namespace KorvoCore {

class KorvoSession;

// Encryption with the keys of the signed-in session. `session` is only a
// presence check: null stands for no signed-in session.

// Result codes of the session encryption.
enum SessionCryptoCode : int {
    SessionCryptoDone = 0,      // out holds the result
    SessionCryptoNoKey = 1,     // the selected key is empty
    SessionCryptoNoData = 2,    // the input is empty
    SessionCryptoNoSession = 3, // no session was given
    SessionCryptoFailed = 4,    // the cipher refused (wrong key, altered data): out is empty
};

// AES-256-GCM under the session key (refreshKey false) or the refresh key
// (true), as a serialised cipher result, and its inverse.
int activeSessionEncodeDataGCM(const KorvoSession *session, const QByteArray &data,
                               QByteArray &out, bool refreshKey);
int activeSessionDecodeDataGCM(const KorvoSession *session, const QByteArray &data,
                               QByteArray &out, bool refreshKey);
// The text's UTF-8 through activeSessionEncodeDataGCM, as Base64 text.
int activeSessionEncodeTextGCM(const KorvoSession *session, const QString &text, QString &out,
                               bool refreshKey);

// Small numbers sealed under the local storage key. *ok becomes 1 when it
// worked and is left alone otherwise.
QByteArray activeSessionEncryptNumber(int value, int *ok);
int activeSessionDecryptNumber(const QByteArray &bytes, int defaultValue, int *ok);

// The counts a conversation backup's metrics report.
struct ConvoBackupCounts
{
    int conversationCount = 0;
    QList<int> memberCounts;
    int totalMemberCount = 0;
    int size = 0;
};

// The conversation backup sealed under the remote storage key; empty when
// it cannot be built or the session is gone.
QByteArray serializeConvoBackup(qint64 stamp, const KorvoSession *session, ConvoBackupCounts *counts);
bool parseConvoBackup(const QByteArray &data, const KorvoSession *session, ConvoBackup &backup);
void convoBackupMemberCounts(const ConvoBackup &backup, int &total, QList<int> &counts);

// The provisioning server's answer: a status of at most two bytes, or JSON
// sealed under the key (Base64) the request sent.
QVariantMap decryptProvisionData(const QByteArray &response, const QString &keyText, int &status);

} // namespace KorvoCore
