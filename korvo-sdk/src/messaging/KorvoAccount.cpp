#include "messaging/KorvoAccount.h"

#include "messaging/KorvoPasswordRequest.h"
#include "process/KorvoAppContext.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsSecrets.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBBookkeeping.h"
#include "database/KorvoDBColumnIndexes.h"
#include "database/KorvoDBNames.h"
#include "process/KorvoStartValues.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QDebug>
#include <QImage>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <cstdio>

namespace KorvoCore {

namespace {

namespace A = KorvoDBNames::Korvo_Account;

// The columns save() writes, in the order of the INSERT list and of the SET
// list after _id.
const QLatin1String kWrittenColumns[] = {
    A::_id, A::userName, A::appID, A::afEnable, A::afSpeed, A::needsBackup, A::isNewUser,
    A::connectPopup, A::wasSynced, A::wsSeed, A::refreshKey, A::rootKeys, A::defaultTTL,
    A::sessionTimeout, A::vibrateEnabled, A::ePrivateKey, A::ePrivateKeyMig, A::highE, A::lastAPID,
    A::gcmID, A::lastScanTime, A::migrationDoneV3, A::userSigningKey, A::bVersion, A::bootTime,
    A::lastEnterpriseDirectoryUpdate, A::networkId, A::networkName, A::networkAdminEmail,
    A::networkVersion, A::envJson, A::verifyInfo, A::complianceBotName, A::complianceBotUname,
    A::complianceBotKey, A::complianceBotEnabled, A::networkImage, A::prevReadReceiptConfig,
    A::consentPopupUpdatedAt, A::storedConsentPopupConfig, A::mlsClientIdentity, A::mlsClientSKey,
    A::mlsUserSKey, A::mlsBackupKey, A::mlsDbKey, A::ssoAccessToken, A::ssoRefreshToken,
    A::accountType, A::serverUrl, A::serverId, A::mlsIdentity, A::mlsSecretKey, A::edgeLocalConfig,
};
static_assert(std::size(kWrittenColumns) == 53);

constexpr qint64 kMsnJumpThreshold = 200000000;
constexpr int kMaxFailedPasswordAttempts = 3;

const QString kDeviceSaltFile = QStringLiteral("ds.kor");
// The new salt waits here until the server accepted the password change.
const QString kStagedDeviceSaltFile = QStringLiteral("ds.kor.pending");

bool stageDeviceSalt(const QByteArray &salt)
{
    QSaveFile file(KorvoAppContext::dataPath(kStagedDeviceSaltFile));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(salt) == salt.size() && file.commit();
}

// rename(2) replaces the target in one step, so a crash leaves either salt.
bool commitDeviceSalt()
{
    const QString staged = KorvoAppContext::dataPath(kStagedDeviceSaltFile);
    if (!QFile::exists(staged))
        return true;
    return std::rename(QFile::encodeName(staged).constData(),
                       QFile::encodeName(KorvoAppContext::dataPath(kDeviceSaltFile)).constData()) == 0;
}

void discardStagedDeviceSalt()
{
    QFile::remove(KorvoAppContext::dataPath(kStagedDeviceSaltFile));
}

// The column has no field: every write clears it.
QString placeholderFor(QLatin1String column)
{
    return column == A::verifyInfo ? QStringLiteral("NULL") : QLatin1Char(':') + column;
}

QString placeholder(QLatin1String column)
{
    return QLatin1Char(':') + column;
}

int asInt(bool flag)
{
    return flag ? 1 : 0;
}

// Stored booleans are true exactly when the value is 1.
bool readBool(const QSqlQuery &q, int index, bool fallback)
{
    return index < 0 ? fallback : q.value(index).toLongLong() == 1;
}

template <typename T>
void readInt(const QSqlQuery &q, int index, T &field)
{
    if (index >= 0)
        field = T(q.value(index).toLongLong());
}

void readInt(const QSqlQuery &q, int index, std::atomic<qint64> &field)
{
    if (index >= 0)
        field.store(q.value(index).toLongLong());
}

void readBytes(const QSqlQuery &q, int index, QByteArray &field)
{
    if (index >= 0)
        field = q.value(index).toByteArray();
}

void readText(const QSqlQuery &q, int index, QString &field)
{
    if (index >= 0)
        field = q.value(index).toString();
}

void readUtf8(const QSqlQuery &q, int index, QString &field)
{
    if (index >= 0)
        field = QString::fromUtf8(q.value(index).toByteArray());
}

QByteArray jpegBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

} // namespace

KorvoAccount::KorvoAccount(const QByteArray &userName, const QByteArray &appID,
                           const QByteArray &refreshKey, const QByteArray &rootKeys,
                           const QByteArray &ePrivateKey, qint32 lastAPID,
                           const QByteArray &userSigningKey, qint32 accountType, QObject *parent)
    : KorvoDBObject(parent)
    , userName(userName)
    , appID(appID)
    , refreshKey(refreshKey)
    , rootKeys(rootKeys)
    , ePrivateKey(ePrivateKey)
    , ePrivateKeyMig(true)
    , lastAPID(lastAPID)
    , userSigningKey(userSigningKey)
    , accountType(accountType)
{
    isNewUser = true;
    dirty = true;
}

KorvoAccount::KorvoAccount(qint32 rowId, QObject *parent)
    : KorvoDBObject(parent)
{
    id = rowId;
    load();
}

KorvoAccount::KorvoAccount()
    : KorvoDBObject(nullptr)
{
}

KorvoAccount::~KorvoAccount() = default;

void KorvoAccount::load()
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    if (id == -1) {
        query.prepare(QStringLiteral("SELECT * FROM Korvo_Account"));
    } else {
        query.prepare(QStringLiteral("SELECT * FROM Korvo_Account WHERE _id = ?"));
        query.addBindValue(id);
    }
    if (!query.exec()) {
        qWarning().noquote() << "buildRetrieveAccountQuery: Could not retrieve account, Error="
                             << query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
        return;
    }
    const int rows = query.last() ? query.at() + 1 : -1;
    if (rows != 1) {
        qCritical().noquote() << "buildRetrieveAccountQuery: failed, multiple account records "
                                 "detected (should only be one row).";
        query.finish();
        return;
    }
    readRow(query);
    query.finish();
    dirty = false;
}

void KorvoAccount::readRow(const QSqlQuery &q)
{
    const AccountColumnIndexes c(q.record());
    readInt(q, c._id, id);
    readBytes(q, c.userName, userName);
    readBytes(q, c.appID, appID);
    afEnable = readBool(q, c.afEnable, afEnable);
    readInt(q, c.afSpeed, afSpeed);
    m_needsBackup = readBool(q, c.needsBackup, m_needsBackup);
    isNewUser = readBool(q, c.isNewUser, isNewUser);
    connectPopup = readBool(q, c.connectPopup, connectPopup);
    wasSynced = readBool(q, c.wasSynced, wasSynced);
    readBytes(q, c.wsSeed, wsSeed);
    readBytes(q, c.refreshKey, refreshKey);
    readBytes(q, c.rootKeys, rootKeys);
    readBytes(q, c.defaultTTL, defaultTTL);
    readBytes(q, c.sessionTimeout, sessionTimeout);
    vibrateEnabled = readBool(q, c.vibrateEnabled, vibrateEnabled);
    readBytes(q, c.ePrivateKey, ePrivateKey);
    ePrivateKeyMig = readBool(q, c.ePrivateKeyMig, ePrivateKeyMig);
    readInt(q, c.highE, highE);
    readInt(q, c.lastAPID, lastAPID);
    readText(q, c.gcmID, gcmID);
    readInt(q, c.lastLogoutTime, lastLogoutTime);
    readInt(q, c.lastScanTime, lastScanTime);
    readInt(q, c.lastMsgId, lastServerMSN);
    readInt(q, c.nextClientMSN, nextClientMSN);
    readInt(q, c.nextExpectedClientMSN, nextExpectedClientMSN);
    migrationDoneV3 = readBool(q, c.migrationDoneV3, migrationDoneV3);
    readBytes(q, c.userSigningKey, userSigningKey);
    readInt(q, c.bVersion, bVersion);
    readInt(q, c.bootTime, bootTime);
    readInt(q, c.lastEnterpriseDirectoryUpdate, lastEnterpriseDirectoryUpdate);
    readText(q, c.networkId, networkId);
    readUtf8(q, c.networkName, networkName);
    readUtf8(q, c.networkAdminEmail, networkAdminEmail);
    if (c.networkImage >= 0) {
        const QByteArray image = q.value(c.networkImage).toByteArray();
        if (!image.isEmpty())
            m_networkImage = std::make_unique<QImage>(QImage::fromData(image, "JPEG"));
    }
    readInt(q, c.networkVersion, networkVersion);
    readBytes(q, c.envJson, envJson);
    readBytes(q, c.complianceBotName, complianceBotName);
    readBytes(q, c.complianceBotUname, complianceBotUname);
    readBytes(q, c.complianceBotKey, complianceBotKey);
    complianceBotEnabled = readBool(q, c.complianceBotEnabled, complianceBotEnabled);
    readText(q, c.prevReadReceiptConfig, prevReadReceiptConfig);
    readInt(q, c.consentPopupUpdatedAt, consentPopupUpdatedAt);
    if (c.storedConsentPopupConfig >= 0) {
        const QByteArray json = q.value(c.storedConsentPopupConfig).toByteArray();
        if (!json.isEmpty())
            storedConsentPopupConfig = QJsonDocument::fromJson(json).object();
    }
    readBytes(q, c.mlsClientIdentity, mlsClientIdentity);
    readBytes(q, c.mlsClientSKey, mlsClientSKey);
    readBytes(q, c.mlsUserSKey, mlsUserSKey);
    readBytes(q, c.mlsBackupKey, mlsBackupKey);
    readBytes(q, c.mlsDbKey, mlsDbKey);
    readText(q, c.ssoAccessToken, ssoAccessToken);
    readText(q, c.ssoRefreshToken, ssoRefreshToken);
    readInt(q, c.accountType, accountType);
    readText(q, c.serverUrl, serverUrl);
    readText(q, c.serverId, serverId);
    readBytes(q, c.mlsIdentity, mlsIdentity);
    readBytes(q, c.mlsSecretKey, mlsSecretKey);
    readBytes(q, c.edgeLocalConfig, edgeLocalConfig);
}

QString KorvoAccount::insertStatement()
{
    static const QString statement = [] {
        QStringList names, values;
        for (const QLatin1String column : kWrittenColumns) {
            names << column;
            values << placeholderFor(column);
        }
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(A::table, names.join(QLatin1String(", ")), values.join(QLatin1String(", ")));
    }();
    return statement;
}

QString KorvoAccount::updateStatement()
{
    static const QString statement = [] {
        QStringList sets;
        for (const QLatin1String column : kWrittenColumns) {
            if (column != A::_id)
                sets << column + QLatin1String(" = ") + placeholderFor(column);
        }
        return QStringLiteral("UPDATE %1 SET %2 WHERE %3 = %4")
            .arg(A::table, sets.join(QLatin1String(", ")), A::_id, placeholder(A::_id));
    }();
    return statement;
}

void KorvoAccount::bindValues(QSqlQuery &q) const
{
    const auto bind = [&q](QLatin1String column, const QVariant &value) {
        q.bindValue(placeholder(column), value);
    };
    bind(A::_id, id);
    bind(A::userName, userName);
    bind(A::appID, appID);
    bind(A::afEnable, asInt(afEnable));
    bind(A::afSpeed, afSpeed);
    bind(A::needsBackup, asInt(m_needsBackup));
    bind(A::isNewUser, asInt(isNewUser));
    bind(A::connectPopup, asInt(connectPopup));
    bind(A::wasSynced, asInt(wasSynced));
    bind(A::wsSeed, wsSeed);
    bind(A::refreshKey, refreshKey);
    bind(A::rootKeys, rootKeys);
    bind(A::defaultTTL, defaultTTL);
    bind(A::sessionTimeout, sessionTimeout);
    bind(A::vibrateEnabled, asInt(vibrateEnabled));
    bind(A::ePrivateKey, ePrivateKey);
    bind(A::ePrivateKeyMig, asInt(ePrivateKeyMig));
    bind(A::highE, highE);
    bind(A::lastAPID, lastAPID);
    bind(A::gcmID, gcmID);
    bind(A::lastScanTime, qint64(lastScanTime));
    bind(A::migrationDoneV3, asInt(migrationDoneV3));
    bind(A::userSigningKey, userSigningKey);
    bind(A::bVersion, qint64(bVersion));
    bind(A::bootTime, bootTime);
    bind(A::lastEnterpriseDirectoryUpdate, qint64(lastEnterpriseDirectoryUpdate));
    bind(A::networkId, networkId);
    bind(A::networkName, networkName);
    bind(A::networkAdminEmail, networkAdminEmail);
    bind(A::networkVersion, qint64(networkVersion));
    bind(A::envJson, envJson);
    bind(A::complianceBotName, complianceBotName);
    bind(A::complianceBotUname, complianceBotUname);
    bind(A::complianceBotKey, complianceBotKey);
    bind(A::complianceBotEnabled, asInt(complianceBotEnabled));
    bind(A::networkImage, m_networkImage ? QVariant(jpegBytes(*m_networkImage))
                                         : QVariant(QMetaType::fromType<QByteArray>()));
    bind(A::prevReadReceiptConfig, prevReadReceiptConfig);
    bind(A::consentPopupUpdatedAt, consentPopupUpdatedAt);
    bind(A::storedConsentPopupConfig,
         storedConsentPopupConfig.isEmpty()
             ? QVariant(QMetaType::fromType<QString>())
             : QVariant(QString::fromUtf8(QJsonDocument(storedConsentPopupConfig).toJson(QJsonDocument::Compact))));
    bind(A::mlsClientIdentity, mlsClientIdentity);
    bind(A::mlsClientSKey, mlsClientSKey);
    bind(A::mlsUserSKey, mlsUserSKey);
    bind(A::mlsBackupKey, mlsBackupKey);
    bind(A::mlsDbKey, mlsDbKey);
    bind(A::ssoAccessToken, ssoAccessToken);
    bind(A::ssoRefreshToken, ssoRefreshToken);
    bind(A::accountType, accountType);
    bind(A::serverUrl, serverUrl);
    bind(A::serverId, serverId);
    bind(A::mlsIdentity, mlsIdentity);
    bind(A::mlsSecretKey, mlsSecretKey);
    bind(A::edgeLocalConfig, edgeLocalConfig);
}

bool KorvoAccount::save()
{
    if (!needsSave())
        return false;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    const bool isNew = id == -1;
    const QSqlDatabase db = KorvoDBAdapter::getConnection();
    QSqlQuery query(db);
    if (!query.prepare(isNew ? insertStatement() : updateStatement())) {
        qWarning().noquote().nospace() << (isNew ? "ACCOUNT SAVE: Failed, can't prepare insert query, id="
                                       : "ACCOUNT SAVE: Failed, can't prepare update query, id=")
                             << id << ", lasterror=" << query.lastError().text();
        return false;
    }
    if (isNew)
        id = KorvoDBAdapter::nextRowId(QStringLiteral("Korvo_Account"), db);
    bindValues(query);
    if (query.exec()) {
        query.finish();
        dirty = false;
        return true;
    }
    qWarning().noquote().nospace() << (isNew ? "ACCOUNT SAVE: Failed, NOT inserted id="
                                   : "ACCOUNT SAVE: Failed, NOT updated  id=")
                         << id << ", lasterror=" << query.lastError().text();
    KorvoDBAdapter::checkSqlError(query.lastError());
    // A row that was never written has no _id: keeping the one taken would
    // make the next save update whichever row gets that _id meanwhile.
    if (isNew)
        id = -1;
    return false;
}

void KorvoAccount::validateAccountTable(int &status)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    status = 1;
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    if (!query.exec(QStringLiteral("SELECT * FROM Korvo_Account"))) {
        status = -201;
        return;
    }
    int rows = 0;
    qint64 firstId = -1;
    while (query.next()) {
        if (rows++ == 0)
            firstId = query.value(query.record().indexOf(A::_id)).toLongLong();
    }
    query.finish();
    if (rows != 1 || firstId != 1)
        status = -201;
}

bool KorvoAccount::saveAndLog(const char *what)
{
    qInfo().noquote() << what;
    dirty = true;
    return save();
}

void KorvoAccount::setNetworkAdminEmail(const QString &text)
{
    if (text == networkAdminEmail)
        return;
    networkAdminEmail = text;
    dirty = true;
    save();
}

bool KorvoAccount::needsBackup() const
{
    return KorvoStartValues::runtimeMode() == 2 ? false : m_needsBackup;
}

void KorvoAccount::setNeedsBackup(bool flag)
{
    if (KorvoStartValues::runtimeMode() == 2) {
        m_needsBackup = false;
        return;
    }
    m_needsBackup = flag;
    dirty = true;
    save();
}

void KorvoAccount::setNetworkImage(std::unique_ptr<QImage> image)
{
    m_networkImage = std::move(image);
    dirty = true;
}

bool KorvoAccount::setLastServerMSN(qint64 msn, bool force)
{
    QMutexLocker lock(&m_sequenceLock);
    const qint64 current = lastServerMSN.load();
    if (!force) {
        if (msn == 0) {
            qCritical().noquote() << "SET LAST MSN ERROR: Prevented attempt to set the lastServerMSN to 0";
            return false;
        }
        if (msn < current) {
            qCritical().noquote() << "SET LAST MSN ERROR: Prevented attempt to lower the lastServerMSN from"
                                  << current << "to" << msn;
            return false;
        }
    }
    if (msn - current >= kMsnJumpThreshold) {
        qCritical().noquote() << "SET LAST MSN ERROR: MSN exceeds threshold differential, Current-MSN = "
                              << current << ", New-MSN = " << msn;
        qCritical().noquote() << "SET LAST MSN ERROR: Forcing client expected to match server, only way to recover.";
        force = true;
    }
    if (msn == 0 || msn > current || force) {
        lastServerMSN.store(msn);
        if (id == 1) {
            KorvoDBBookkeeping::updateAccountLastServerMSN(msn);
            return true;
        }
        qCritical().noquote() << "SET LAST SERVER MSN ERROR: Account is invalid.";
        return false;
    }
    qWarning().noquote() << "POSSIBLE DUPLICATE GUARD: Operation Ignored, MSN is older than current, Current-MSN = "
                         << current << ", New-MSN = " << msn
                         << ". This can happen if previous message was send confirmation processed upstream.";
    return true;
}

namespace {

// Called with the account's sequence lock held.
bool raiseCounter(std::atomic<qint64> &field, qint64 msn, qint32 accountId, bool (*store)(qint64),
                  const char *topic)
{
    const qint64 current = field.load();
    if (msn > current) {
        field.store(msn);
        if (accountId == 1) {
            store(msn);
            return true;
        }
        qDebug().noquote() << topic << "ERROR: Account is invalid.";
        return false;
    }
    qDebug().noquote() << topic << "ERROR: Operation Ignored, MSN is older than current, Current-MSN = "
                       << current << ", New-MSN = " << msn;
    return false;
}

} // namespace

bool KorvoAccount::setNextClientMSN(qint64 msn)
{
    QMutexLocker lock(&m_sequenceLock);
    return raiseCounter(nextClientMSN, msn, id, &KorvoDBBookkeeping::updateAccountNextClientMSN,
                        "SET NEXT CLIENT MSN");
}

bool KorvoAccount::setNextExpectedClientMSN(qint64 msn)
{
    QMutexLocker lock(&m_sequenceLock);
    return raiseCounter(nextExpectedClientMSN, msn, id,
                        &KorvoDBBookkeeping::updateAccountNextExpectedClientMSN,
                        "SET NEXT EXPECTED CLIENT MSN");
}

bool KorvoAccount::setComplianceParameters(const QByteArray &name, const QByteArray &uname,
                                           const QByteArray &key)
{
    if (name.isEmpty() || uname.isEmpty() || key.isEmpty())
        return false;
    bool replaced = false;
    const auto replace = [&replaced](QByteArray &field, const QByteArray &value) {
        if (field != value) {
            field = value;
            replaced = true;
        }
    };
    replace(complianceBotName, name);
    replace(complianceBotUname, uname);
    replace(complianceBotKey, key);
    complianceBotEnabled = true;
    if (replaced)
        saveAndLog("KorvoAccount: Setting compliance parameters");
    return replaced;
}

void KorvoAccount::disableDataRetention()
{
    if (!complianceBotEnabled)
        return;
    complianceBotEnabled = false;
    saveAndLog("KorvoAccount: Clearing data retention parameters");
}

void KorvoAccount::clearDataRetentionParameters()
{
    if (complianceBotName.isEmpty() && complianceBotUname.isEmpty() && complianceBotKey.isEmpty())
        return;
    complianceBotName.clear();
    complianceBotUname.clear();
    complianceBotKey.clear();
    complianceBotEnabled = false;
    saveAndLog("KorvoAccount: Clearing data retention parameters");
}

void KorvoAccount::changePassword(const QString &oldPassword, const QString &newPassword)
{
    if (oldPassword == newPassword) {
        emit signalChangePasswordCompleted(false, false, QStringLiteral("newPasswordSameAsOld"));
        return;
    }
    KorvoPasswordRequest *request =
        m_passwordRequests ? m_passwordRequests->submitRegistration(oldPassword, newPassword) : nullptr;
    if (!request) {
        emit signalChangePasswordCompleted(false, false, QStringLiteral("internalFailure"));
        return;
    }
    connect(request, &KorvoPasswordRequest::signalRequestCompleted, this,
            [this, request, oldPassword, newPassword] {
                onPasswordRegistrationDone(request, oldPassword, newPassword);
            },
            Qt::QueuedConnection);
}

void KorvoAccount::onPasswordRegistrationDone(KorvoPasswordRequest *request,
                                              const QString &oldPassword, const QString &newPassword)
{
    request->deleteLater();
    qDebug() << "KorvoAPIStatus is: " << request->apiStatus;
    if (!request->succeeded()) {
        emit signalChangePasswordCompleted(
            false, false,
            request->apiStatus == 17 ? QStringLiteral("aesDecryptionError") : QStringLiteral("internalFailure"));
        return;
    }
    // Both files are written aside: the current ones must keep opening the
    // account until the server has accepted the new password.
    const bool saltStaged = request->deviceSalt.isEmpty() || stageDeviceSalt(request->deviceSalt);
    const bool keyStaged = saltStaged
        && !KorvoDBAdapter::stageDBKeyFile(request->databaseKeyBlob, newPassword).isEmpty();
    if (!keyStaged) {
        qCritical().noquote() << ": Failed, Error = "
                              << QCoreApplication::translate("KorvoAccount",
                                                             "There was a problem writing device encryption information");
        discardStagedDeviceSalt();
        KorvoDBAdapter::discardStagedDBKeyFile();
        emit signalChangePasswordCompleted(false, false, QStringLiteral("writingDeviceEncryption"));
        return;
    }
    KorvoPasswordRequest *change = m_passwordRequests->submitChange(
        oldPassword, newPassword, request->storageKeyBlob, request->maskHash);
    if (!change) {
        discardStagedDeviceSalt();
        KorvoDBAdapter::discardStagedDBKeyFile();
        emit signalChangePasswordCompleted(false, false, QStringLiteral("internalFailure"));
        return;
    }
    connect(change, &KorvoPasswordRequest::signalRequestCompleted, this,
            [this, change] { onChangePasswordDone(change); }, Qt::QueuedConnection);
}

void KorvoAccount::onChangePasswordDone(KorvoPasswordRequest *request)
{
    request->deleteLater();
    bool success = request->succeeded();
    QString errorText = request->errorText;
    const int apiStatus = request->apiStatus;
    if (success) {
        if (!commitDeviceSalt() || !KorvoDBAdapter::commitStagedDBKeyFile()) {
            qCritical().noquote() << ": Failed, Error = "
                                  << QCoreApplication::translate("KorvoAccount",
                                                                 "There was a problem writing device encryption information");
            success = false;
            errorText = QStringLiteral("writingDeviceEncryption");
        } else {
            clearLegacyCachedKeys();
        }
    } else {
        discardStagedDeviceSalt();
        KorvoDBAdapter::discardStagedDBKeyFile();
    }

    int failedAttempts = 0;
    if (KorvoSettings *settings = KorvoSettings::instance()) {
        if (!success && (apiStatus == 13 || apiStatus == 14))
            failedAttempts = KorvoSettings::incrementFailedLoginAttempts(settings);
        else if (success)
            KorvoSettings::resetFailedLoginAttempts(settings);
    }
    if (failedAttempts >= kMaxFailedPasswordAttempts || apiStatus == 14)
        emit signalChangePasswordCompleted(success, true, QStringLiteral("passwordAttemptsReached"));
    else
        emit signalChangePasswordCompleted(success, false, errorText);
}

void KorvoAccount::clearLegacyCachedKeys()
{
    // A session that ran on cached keys goes back to the ordinary time-out,
    // sealed under the session's key; without that key the value stays.
    KorvoSession *session = KorvoSessionState::activeSession();
    if (session && KorvoSessionState::activeCryptoContext()
        && session->sessionTimeout() == KorvoSession::cachedKeysTimeout) {
        session->setSessionTimeout(KorvoSession::defaultSessionTimeout);
    }
    // The remembered password these files once held lives in the key
    // storage now; this forgets it there and removes both files.
    KorvoSettingsSecrets::clearRememberedPassword();
    QFile::remove(KorvoAppContext::dataPath(QStringLiteral("pcd.kor")));
    QFile::remove(KorvoAppContext::dataPath(QStringLiteral("pcc.kor")));
}

} // namespace KorvoCore
