#pragma once

#include "database/KorvoDBObject.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

namespace KorvoCore {

class KorvoUser;
class KorvoUserSession;

// One device installation of a user: its identifier, its public keys and the
// signature by which the user's signing key vouches for the device key. One
// row of Korvo_App, shared through the process-wide app cache keyed by its
// appIDHash. Keys are stored encrypted under the local storage key and
// decrypted on first use.
class KorvoApp : public KorvoDBObject
{
    Q_OBJECT

public:
    // A row id other than -1 loads that row.
    KorvoApp(const KorvoUserSession *session, qint32 rowId, KorvoUser *user);
    ~KorvoApp() override;

    struct DeviceValues
    {
        QByteArray appIDSec;
        QByteArray pubKey;
        QByteArray pubKey2;
        QByteArray devId2;
        QByteArray extra1;
        QByteArray extra2;
        QByteArray extra3;
        QByteArray ecSigningKeySig;
        qint32 verified = 0;
        qint32 serverStatus = 0;
        QString appId; // clear; empty: decrypted from appIDSec
    };

    static qint32 getAppIDWithIDHash(const QString &appIDHash);
    // The cached, stored or new app of the hash; null for an empty hash. One
    // object (and one row) per hash, whichever threads ask at once.
    static KorvoApp *getAppWithIDHash(const KorvoUserSession *session, const QString &appIDHash,
                                      KorvoUser *user, bool save);
    // Fills the app of one device of a server device list; stored keys are
    // never replaced and the own device always gets status 1.
    static KorvoApp *getKorvoApp(const KorvoUserSession *session, const QString &appIDHash,
                                 const DeviceValues &values, KorvoUser *user, bool save);

    QString appId() const { return m_appId; }
    QByteArray publicKey2();
    QByteArray signingKeySig();
    bool isValid() const;
    bool setServerStatus(qint32 status);
    void mergeFrom(const KorvoApp &other, bool save);
    void dumpInfo(const QString &prefix = QString()) const;
    // Drops the app from the cache and deletes its row; the object goes to
    // the reaper, which deletes it later. The row deletion's answer.
    bool remove();
    KorvoUser *user() const;
    // Retires every cached app through the reaper and empties the cache.
    static void clearCache();

    bool save() override;

    static QString insertStatement();
    static QString updateStatement();

    QString appIDHash;
    QByteArray appIDSec;
    QByteArray pubKey;
    QByteArray pubKey2;
    QByteArray ecSigningKeySig;
    QByteArray devId2;
    QByteArray extra1;
    QByteArray extra2;
    QByteArray extra3;
    qint32 verified = 0;
    qint32 serverStatus = 0;

private:
    void load(qint32 rowId);
    void fillFrom(const DeviceValues &values);
    bool saveRefused() const;

    const KorvoUserSession *m_session = nullptr;
    QPointer<KorvoUser> m_user;
    QString m_appId;
    QByteArray m_pubKey2Clear;
    QByteArray m_signatureClear;
};

} // namespace KorvoCore
