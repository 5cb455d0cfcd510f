#include "messaging/KorvoApp.h"

#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserSession.h"

#include "crypto/CryptoContextOps.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBCleanup.h"
#include "database/KorvoDBColumnIndexes.h"
#include "database/KorvoDBNames.h"
#include "database/KorvoNotifyList.h"
#include "process/KorvoLog.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace KorvoCore {

namespace {

namespace A = KorvoDBNames::Korvo_App;

const CryptoInterfaceContext *contextOf(const KorvoUserSession *session)
{
    return session ? session->cryptoContext() : nullptr;
}

QString placeholder(QLatin1String column)
{
    return QLatin1Char(':') + column;
}

QString hexHead(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().left(48)) + QStringLiteral("...");
}

// Takes the given value when the own one is empty or differs from a
// non-empty given one.
bool takeIfNewer(QByteArray &own, const QByteArray &given)
{
    if (own.isEmpty() || (!given.isEmpty() && own != given)) {
        const bool changed = own != given;
        own = given;
        return changed;
    }
    return false;
}

} // namespace

KorvoApp::KorvoApp(const KorvoUserSession *session, qint32 rowId, KorvoUser *user)
    : m_session(session)
    , m_user(user)
{
    if (rowId != -1)
        load(rowId);
}

KorvoApp::~KorvoApp() = default;

KorvoUser *KorvoApp::user() const
{
    return m_user.data();
}

void KorvoApp::load(qint32 rowId)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("SELECT * FROM Korvo_App WHERE _id = ?"));
    query.addBindValue(rowId);
    if (!query.exec()) {
        qWarning().noquote() << "buildRetrieveAppQuery: Could not retrieve user, Error="
                             << query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
        return;
    }
    const AppColumnIndexes columns(query.record());
    if (!query.next())
        return;
    appIDHash = query.value(columns.appIDHash).toString();
    appIDSec = query.value(columns.appIDSec).toByteArray();
    pubKey = query.value(columns.pubKey).toByteArray();
    pubKey2 = query.value(columns.pubKey2).toByteArray();
    ecSigningKeySig = query.value(columns.ecSigningKeySig).toByteArray();
    verified = query.value(columns.verified).toInt();
    serverStatus = query.value(columns.serverStatus).toInt();
    query.finish();
    id = rowId;
    if (const CryptoInterfaceContext *context = contextOf(m_session))
        m_appId = ctxDecryptLocalString(appIDSec, context);
    else
        qWarning() << "APP LOAD: crypto context torn down (session closing), appID left encrypted/empty.";
}

QByteArray KorvoApp::publicKey2()
{
    if (!m_pubKey2Clear.isEmpty() || pubKey2.isEmpty())
        return m_pubKey2Clear;
    const CryptoInterfaceContext *context = contextOf(m_session);
    if (!context) {
        qWarning() << "GET PUBLIC KEY 2: crypto context torn down (session closing).";
        return m_pubKey2Clear;
    }
    m_pubKey2Clear = ctxDecryptLocalData(pubKey2, context);
    return m_pubKey2Clear;
}

QByteArray KorvoApp::signingKeySig()
{
    if (!m_signatureClear.isEmpty() || ecSigningKeySig.isEmpty())
        return m_signatureClear;
    const CryptoInterfaceContext *context = contextOf(m_session);
    if (!context) {
        qWarning() << "GET USER SIGNING KEY SIG: crypto context torn down (session closing).";
        return m_signatureClear;
    }
    m_signatureClear = ctxDecryptLocalData(ecSigningKeySig, context);
    return m_signatureClear;
}

bool KorvoApp::isValid() const
{
    return !appIDHash.isEmpty() && !appIDSec.isEmpty();
}

qint32 KorvoApp::getAppIDWithIDHash(const QString &appIDHash)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("SELECT _id FROM ") + A::table + QStringLiteral(" WHERE appIDHash = ?"));
    query.addBindValue(appIDHash);
    if (!query.exec()) {
        qDebug().noquote() << "KorvoApp::getAppIDWithIDHash: " + query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
        return -1;
    }
    return query.next() ? query.value(0).toInt() : -1;
}

KorvoApp *KorvoApp::getAppWithIDHash(const KorvoUserSession *session, const QString &appIDHash,
                                     KorvoUser *user, bool save)
{
    KorvoNotifyList *cache = KorvoDBCaches::appList();
    auto *app = qobject_cast<KorvoApp *>(cache->findItem(appIDHash));
    if (!app) {
        if (appIDHash.isEmpty())
            return nullptr;
        const qint32 rowId = getAppIDWithIDHash(appIDHash);
        auto built = std::make_unique<KorvoApp>(session, rowId, user);
        if (rowId == -1) {
            built->appIDHash = appIDHash;
            built->dirty = true;
        }
        // Only the object that made it into the cache is saved, so a new
        // hash gets one row however many threads built an app for it.
        if (auto *winner = qobject_cast<KorvoApp *>(cache->addIfAbsent(appIDHash, built.get(), true)))
            return winner;
        app = built.release();
        if (rowId == -1 && save)
            app->save();
        return app;
    }
    if (user && app->user() && app->user()->id != user->id) {
        qDebug() << "Warning: getAppWithIDHash found app with mismatched user" << app->id << user->id
                 << app->user()->id;
    }
    return app;
}

void KorvoApp::fillFrom(const DeviceValues &values)
{
    appIDSec = values.appIDSec;
    m_appId = values.appId;
    if (m_appId.isEmpty()) {
        if (const CryptoInterfaceContext *context = contextOf(m_session))
            m_appId = ctxDecryptLocalString(appIDSec, context);
        else
            qWarning() << "GET KORVO APP: crypto context torn down (session closing), appID left encrypted/empty.";
    }
    if (pubKey.isEmpty())
        pubKey = values.pubKey;
    if (pubKey2.isEmpty())
        pubKey2 = values.pubKey2;
    if (ecSigningKeySig.isEmpty())
        ecSigningKeySig = values.ecSigningKeySig;
    takeIfNewer(devId2, values.devId2);
    takeIfNewer(extra1, values.extra1);
    takeIfNewer(extra2, values.extra2);
    takeIfNewer(extra3, values.extra3);
    verified = values.verified;
}

KorvoApp *KorvoApp::getKorvoApp(const KorvoUserSession *session, const QString &appIDHash,
                                const DeviceValues &values, KorvoUser *user, bool save)
{
    KorvoApp *app = getAppWithIDHash(session, appIDHash, user, save);
    if (!app) {
        qCritical().noquote() << "FUNCTION FAILED (getKorvoApp): Invalid appIDSH specified, appIDSH = "
                                     + (KorvoLog::redactUserData() ? appIDHash.left(10) : appIDHash);
        return nullptr;
    }
    app->fillFrom(values);
    const bool ownDevice = session && !app->m_appId.isEmpty() && app->m_appId == session->appId();
    const qint32 status = ownDevice ? 1 : values.serverStatus;
    if (status != app->serverStatus) {
        app->serverStatus = status;
        if (KorvoUser *owner = app->user())
            owner->trackAppStatus(app);
    }
    app->dirty = true;
    if (save)
        app->save();
    return app;
}

void KorvoApp::mergeFrom(const KorvoApp &other, bool save)
{
    bool keyChanged = false;
    for (auto [own, given] : {std::pair{&pubKey, &other.pubKey}, std::pair{&pubKey2, &other.pubKey2},
                              std::pair{&ecSigningKeySig, &other.ecSigningKeySig},
                              std::pair{&devId2, &other.devId2}, std::pair{&extra1, &other.extra1},
                              std::pair{&extra2, &other.extra2}, std::pair{&extra3, &other.extra3}}) {
        if (own->isEmpty() || *own != *given) {
            keyChanged = keyChanged || *own != *given;
            *own = *given;
        }
    }
    const bool sameVerified = verified != 0 && verified == other.verified;
    if (!sameVerified)
        verified = other.verified;
    if (sameVerified && !keyChanged)
        return;
    m_pubKey2Clear.clear();
    m_signatureClear.clear();
    dirty = true;
    if (save)
        this->save();
}

bool KorvoApp::setServerStatus(qint32 status)
{
    if (status == serverStatus)
        return false;
    serverStatus = status;
    if (KorvoUser *owner = user())
        owner->trackAppStatus(this);
    dirty = true;
    return true;
}

bool KorvoApp::saveRefused() const
{
    const KorvoUser *owner = user();
    return owner && (owner->isSystemUser || owner->isBotLocal || owner == KorvoUser::dataRetentionBot());
}

QString KorvoApp::insertStatement()
{
    static const QString statement =
        QStringLiteral("INSERT INTO Korvo_App( %1, %2, %3, %4, %5, %6, %7, %8, %9) VALUES( :%1, :%2, "
                       ":%3, :%4, :%5, :%6, :%7, :%8, :%9)")
            .arg(A::_id, A::appIDHash, A::appIDSec, A::pubKey, A::pubKey2, A::user, A::verified,
                 A::ecSigningKeySig, A::serverStatus);
    return statement;
}

QString KorvoApp::updateStatement()
{
    static const QString statement =
        QStringLiteral("UPDATE Korvo_App SET %2=:%2, %3=:%3, %4=:%4, %5=:%5, %6=:%6, %7=:%7, %8=:%8, "
                       "%9=:%9 WHERE %1=:%1")
            .arg(A::_id, A::appIDHash, A::appIDSec, A::pubKey, A::pubKey2, A::user, A::verified,
                 A::ecSigningKeySig, A::serverStatus);
    return statement;
}

bool KorvoApp::save()
{
    if (saveRefused() || !needsSave())
        return false;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    const bool isNew = id == -1;
    const QSqlDatabase db = KorvoDBAdapter::getConnection();
    QSqlQuery query(db);
    if (!query.prepare(isNew ? insertStatement() : updateStatement())) {
        qWarning().noquote().nospace() << (isNew ? "APP SAVE: Failed, can't prepare insert query, id="
                                                 : "APP SAVE: Failed, can't prepare update query, id=")
                                       << id << ", lasterror=" << query.lastError().text();
        return false;
    }
    if (isNew)
        id = KorvoDBAdapter::nextRowId(QStringLiteral("Korvo_App"), db);
    query.bindValue(placeholder(A::_id), id);
    query.bindValue(placeholder(A::appIDHash), appIDHash);
    query.bindValue(placeholder(A::appIDSec), appIDSec);
    query.bindValue(placeholder(A::pubKey), pubKey);
    query.bindValue(placeholder(A::pubKey2), pubKey2);
    if (const KorvoUser *owner = user())
        query.bindValue(placeholder(A::user), owner->userIDHash);
    query.bindValue(placeholder(A::verified), verified);
    query.bindValue(placeholder(A::ecSigningKeySig), ecSigningKeySig);
    query.bindValue(placeholder(A::serverStatus), serverStatus);
    if (query.exec()) {
        query.finish();
        dirty = false;
        return true;
    }
    qWarning().noquote().nospace() << (isNew ? "APP SAVE: Failed, NOT inserted id="
                                             : "APP SAVE: Failed, NOT updated  id=")
                                   << id << ", lasterror=" << query.lastError().text();
    KorvoDBAdapter::checkSqlError(query.lastError());
    // A row never written has no _id: keeping the one taken would make the
    // next save update whichever row gets that _id meanwhile.
    if (isNew)
        id = -1;
    return false;
}

bool KorvoApp::remove()
{
    KorvoDBCaches::appList()->removeItem(appIDHash);
    const bool removed = KorvoDBCleanup::deleteApp(id);
    // The cache owned the object and nobody else frees it; messages and
    // users may still hold it, so the reaper deletes it later (it marks it
    // deleted at once).
    scheduleReap(this);
    return removed;
}

void KorvoApp::clearCache()
{
    // Messages and users may still hold an app; the reaper deletes it later.
    KorvoNotifyList *cache = KorvoDBCaches::appList();
    for (const QString &key : cache->keys())
        scheduleReap(cache->removeItem(key));
}

void KorvoApp::dumpInfo(const QString &prefix) const
{
    const QString head = prefix.isEmpty() ? QStringLiteral("App INFO: ") : prefix;
    const QString indent(head.size(), QLatin1Char(' '));
    qDebug().noquote().nospace() << head << "Id: " << id << ", AppIDHash: " << appIDHash;
    qDebug().noquote().nospace() << indent << "VerifyStatus: " << verified;
    qDebug().noquote().nospace() << indent << "ServerStatus: " << serverStatus;
    qDebug().noquote().nospace() << indent << "ServerIDHash: " << KorvoLog::userData(m_appId);
    qDebug().noquote().nospace() << indent << "AppIDSecure: " << hexHead(appIDSec);
    qDebug().noquote().nospace() << indent << "PubKeySecure: " << hexHead(pubKey);
    qDebug().noquote().nospace() << indent << "PubKey2Secure: " << hexHead(pubKey2);
    qDebug().noquote().nospace() << indent << "UserSKeySecure: " << hexHead(ecSigningKeySig);
}

} // namespace KorvoCore
