#pragma once

#include "database/KorvoDBObject.h"

#include <QByteArray>
#include <QString>

class QSqlRecord;

namespace KorvoCore {

class KorvoMessageSession;

// One stored failure of a message, for the whole message or for one of its
// recipients: a status code and a text, one row of Korvo_Error. The text is
// kept on disk only encrypted under the session's local storage key.
class KorvoError : public KorvoDBObject
{
    Q_OBJECT

public:
    // Loads the row with this _id; -1 makes an empty record.
    KorvoError(const KorvoMessageSession *session, qint32 rowId, QObject *parent = nullptr);
    // A new record: encrypts the text and saves at once.
    KorvoError(const KorvoMessageSession *session, qint32 code, const QString &text, qint32 msgRef,
               const QString &userRef, QObject *parent = nullptr);
    ~KorvoError() override;

    bool save() override;
    // Deletes the row and marks the object deleted; the adapter's answer.
    bool remove();

    // The clear text, decrypted on first use.
    QString activeSessionDecryptErrorString();

    static QString insertStatement();
    static QString updateStatement();

    qint32 code = 0;
    QByteArray stringSec;
    QString userRef;   // empty: the whole message
    qint32 msgRef = 0; // 0 or below: none

private:
    void load();
    void activeSessionEncryptErrorString();

    const KorvoMessageSession *m_session = nullptr;
    QString m_text;
};

} // namespace KorvoCore
