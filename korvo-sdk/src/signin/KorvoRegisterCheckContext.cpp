#include "signin/KorvoRegisterCheckContext.h"

#include "crypto/PasswordKeyDerivation.h"
#include "onboarding/KorvoRegistrationRecord.h"

#include "crypto/CryptoHash.h"
#include "database/KorvoDBAdapter.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "onboarding/KorvoRegistrationCommit.h"
#include "onboarding/KorvoRegistrationCtx.h"
#include "transport/KorvoRequestTypes.h"
#include "transport/KorvoServerEndpoints.h"

#include <QJsonObject>

namespace KorvoCore {

KorvoRegisterCheckContext::KorvoRegisterCheckContext(const QString &userName, const QString &password,
                                                     const QString &deviceId)
    : KorvoRegisterCheckGetSaltContext(userName, password, deviceId)
{
}

KorvoRegisterCheckContext::~KorvoRegisterCheckContext() = default;

void KorvoRegisterCheckContext::reportDbEvent(bool started)
{
    emit signalDbDownloadStarted(started ? 1 : 0);
}

QByteArray KorvoRegisterCheckContext::newDeviceSalt() const
{
    return m_registration ? m_registration->deviceSalt() : QByteArray();
}

QByteArray KorvoRegisterCheckContext::passwordKeyHash() const
{
    return m_registration ? m_registration->maskHash() : QByteArray();
}

QByteArray KorvoRegisterCheckContext::registrationKeyData() const
{
    return m_registration ? m_registration->passwordBlob() : QByteArray();
}

QByteArray KorvoRegisterCheckContext::newPasswordKeyMaterial(const QString &password) const
{
    return m_registration ? m_registration->passwordProtectedStorageKeys(password) : QByteArray();
}

QByteArray KorvoRegisterCheckContext::passwordKeyHashFor(const QString &password) const
{
    const KorvoRegistrationPasswordKey *key = m_registration ? m_registration->passwordKey() : nullptr;
    if (!key || key->kdfParameters.isEmpty())
        return QByteArray();
    return deriveKeyFromPassword(password, key->extraHex, key->kdfParameters);
}

KorvoRegistrationCommit *KorvoRegisterCheckContext::receipt() const
{
    return m_registration ? m_registration->commitResult() : nullptr;
}

bool KorvoRegisterCheckContext::checkPreconditions(bool forUserStep)
{
    if (!m_registration) {
        errorText = QStringLiteral("No registration context.");
        result = -1;
        return false;
    }
    const bool overridden = passwordChange || m_reauthentication || (!forUserStep && allowedWithExistingAccount);
    if (KorvoDBAdapter::dbFileExists() && !overridden) {
        errorText = QStringLiteral("Cannot register if there is an existing account.");
        qInfo().noquote() << typeName() + QStringLiteral(": ") + errorText;
        result = -1;
        return false;
    }
    return saltPreconditions();
}

bool KorvoRegisterCheckContext::buildRequestJson(QJsonObject &json)
{
    if (!m_registration)
        return false;
    const QString devid1 = m_reauthentication && !deviceIdOverride.isEmpty()
                               ? deviceIdOverride
                               : m_registration->serverCommunicationIdHex().toLower();
    json.insert(QStringLiteral("devid1"), devid1);
    json.insert(QStringLiteral("product"), qint64(m_productNumber));
    json.insert(QStringLiteral("e_username"), m_userName);
    json.insert(QStringLiteral("descr"), computeIdHash(m_description));
    json.insert(QStringLiteral("uname"), m_registration->userNameHash());
    json.insert(QStringLiteral("type"), QStringLiteral("Windows"));
    if (requestType == KorvoRequestTypes::RegisterCheckGetSalt) {
        json.insert(QStringLiteral("salt"), 1);
        return true;
    }
    json.insert(QStringLiteral("change_password"), passwordChange ? 1 : 0);
    json.insert(QStringLiteral("reauth"), m_reauthentication);
    json.insert(QStringLiteral("get_attempts"), QStringLiteral("true"));
    json.insert(QStringLiteral("platform"), QStringLiteral("4"));
    const QByteArray mask = m_registration->maskHash();
    if (!mask.isEmpty())
        json.insert(QStringLiteral("mask_hash"), QString::fromLatin1(mask.toBase64()));
    return true;
}

bool KorvoRegisterCheckContext::processResultObject(const QJsonObject &object)
{
    if (requestType == KorvoRequestTypes::RegisterCheckGetSalt) {
        const QByteArray salt = QByteArray::fromBase64(object.value(QStringLiteral("salt")).toString().toLatin1());
        return !salt.isEmpty() && m_registration->setPasswordKeyParameters(salt);
    }
    if (object.contains(QStringLiteral("active_devices")))
        activeDevices = object.value(QStringLiteral("active_devices")).toVariant();
    int status = 0;
    m_registration->applyRegisterCheckReply(status, object);
    m_checkStatus = status;
    return true;
}

KorvoHttpRequest *KorvoRegisterCheckContext::createCheckRequest()
{
    return outOfSessionRequest(KorvoServerEndpoints::endpoint(QStringLiteral("/registerUserCheck.php")));
}

bool KorvoRegisterCheckContext::processCheckResponse()
{
    m_checkStatus = 0;
    if (replyBody.size() > 2) {
        if (!processResponseJson())
            m_checkStatus = apiStatus ? apiStatus : int(ApiValidationError);
    } else {
        m_checkStatus = shortBodyApiCode(replyBody);
    }
    apiStatus = m_checkStatus;
    bool ok = false;
    const bool rekey = m_registration->rekey();
    if ((apiStatus == 6 && rekey) || apiStatus == 0 || apiStatus == 15) {
        if (m_registration->commit()) {
            apiStatus = 0;
            result = 1;
            ok = true;
        } else {
            errorText = m_registration->statusText();
            result = -1;
            qInfo().noquote() << typeName() + QStringLiteral(":  Failed, Error = ") + errorText;
        }
    } else if (apiStatus == 1063) {
        m_registration->commit();
        errorText = KorvoAPICodeStrings::messageForCode(apiStatus);
        deviceLimitReached = true;
    } else {
        remainingAttempts = apiStatus == 13 || apiStatus == 62 ? m_registration->attemptsRemaining() : -1;
        errorText = apiStatus == -2 ? QStringLiteral("Incorrect username or password")
                                    : KorvoAPICodeStrings::messageForCode(apiStatus);
        qInfo().noquote() << QStringLiteral("KorvoRegisterCheck: Failed, Error = ") + errorText;
    }
    if (ok)
        qInfo().noquote() << typeName() + QStringLiteral(": Request succeeded.");
    takeNextRequestType();
    emit signalRequestCompleted(this);
    return ok;
}

} // namespace KorvoCore
