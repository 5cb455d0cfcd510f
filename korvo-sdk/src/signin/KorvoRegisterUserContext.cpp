#include "signin/KorvoRegisterUserContext.h"

#include "signin/KorvoDeviceSaltStage.h"

#include "database/KorvoDBAdapter.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoAccount.h"
#include "onboarding/KorvoRegistrationCommit.h"
#include "onboarding/KorvoRegistrationCtx.h"
#include "onboarding/KorvoRegistrationFacts.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionKeyCache.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestTypes.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskSubmitter.h"

#include <QFile>
#include <QJsonObject>

namespace KorvoCore {

namespace {

const QString kDeviceSaltText = QStringLiteral("There was a problem writing device encryption information");
const QString kDatabaseInitText = QStringLiteral(
    "There was a problem initializing the database. You must click 'Reset App' below to fix the issue. "
    "Please be advised you may experience a loss in data.");

} // namespace

KorvoRegisterUserContext::KorvoRegisterUserContext(const QString &userName, const QString &password,
                                                   const QString &newPassword, const QString &deviceId,
                                                   const QString &description, const Options &options,
                                                   const KorvoRegistrationFacts *facts)
    : KorvoRegisterCheckContext(userName, password, deviceId)
    , m_options(options)
    , m_newPassword(newPassword)
{
    m_productNumber = facts ? facts->productNumber() : 0;
    passwordChange = options.passwordChange;
    allowedWithExistingAccount = options.allowedWithExistingAccount;
    m_registration = std::make_unique<KorvoRegistrationCtx>(
        deviceId, options.newAccount, KorvoSession::readDeviceSaltFile(), options.existingAccount, options.rekey,
        options.option4, options.eUsername, options.transactionId, options.challenge, facts);
    if (m_registration->status() == 1) {
        int status = 0;
        m_registration->setRegistrationDetails(status, userName, password, QStringLiteral("Windows"), description,
                                               options.atoCode, options.passwordChange);
    }
    nextRequestTypes = {KorvoRequestTypes::RegisterCheck};
    if (!options.checkOnly)
        nextRequestTypes.append(KorvoRequestTypes::RegisterUser);
    const bool skipSalt = options.rekey || (newPassword.isEmpty() && (options.newAccount || options.passwordChange));
    if (!options.checkOnly && skipSalt)
        takeNextRequestType();
    elapsedTimer.start();
}

KorvoRegisterUserContext::~KorvoRegisterUserContext()
{
    const bool failed = apiStatus != 0 || result != 1;
    if (m_saltStaged)
        KorvoDeviceSaltStage::discard();
    if (m_keyFileStaged)
        KorvoDBAdapter::discardStagedDBKeyFile();
    // A failed chain takes back only what it made itself: a database and a
    // key file it created. Files that opened an existing account stay as
    // they were.
    if (!m_options.checkOnly && failed && m_createdDatabase) {
        KorvoDBAdapter::closeDB();
        QFile::remove(KorvoDBAdapter::dbFilePath());
    }
    if (!m_options.checkOnly && failed && m_createdKeyFile)
        KorvoDBAdapter::removeDBKeyFile();
}

bool KorvoRegisterUserContext::checkPreconditions()
{
    switch (requestType) {
    case KorvoRequestTypes::RegisterCheckGetSalt:
        return saltPreconditions();
    case KorvoRequestTypes::RegisterCheck:
        return KorvoRegisterCheckContext::checkPreconditions(false);
    case KorvoRequestTypes::RegisterUser:
        return KorvoRegisterCheckContext::checkPreconditions(true);
    default:
        return false;
    }
}

KorvoHttpRequest *KorvoRegisterUserContext::createRequest()
{
    switch (requestType) {
    case KorvoRequestTypes::RegisterCheckGetSalt:
        return createSaltRequest();
    case KorvoRequestTypes::RegisterCheck:
        return createCheckRequest();
    case KorvoRequestTypes::RegisterUser:
        return createRegisterUserRequest();
    default:
        return nullptr;
    }
}

bool KorvoRegisterUserContext::processResponse()
{
    switch (requestType) {
    case KorvoRequestTypes::RegisterCheckGetSalt:
        return processSaltResponse();
    case KorvoRequestTypes::RegisterCheck:
        return processCheckResponse();
    case KorvoRequestTypes::RegisterUser:
        return processRegisterUserResponse();
    default:
        qInfo().noquote() << typeName() + QStringLiteral(": Failed, Error = Unknown Request Type.");
        result = -1;
        errorText = QStringLiteral("Unknown Request Type");
        completeChain();
        return false;
    }
}

bool KorvoRegisterUserContext::handleNetworkError(bool noRetry)
{
    if (requestType != KorvoRequestTypes::RegisterUser) {
        const bool finished = retryWithBackoff(noRetry);
        if (finished) {
            if (requestType == KorvoRequestTypes::RegisterCheckGetSalt)
                emit KorvoRegisterCheckGetSaltContext::signalRequestCompleted(this);
            else
                emit KorvoRegisterCheckContext::signalRequestCompleted(this);
        }
        return finished;
    }
    KorvoTaskSubmitter *service = KorvoTaskSubmitter::installed();
    if (m_legacyEndpointUsed || noRetry || !service) {
        completeChain();
        return true;
    }
    // One more try, on the older registration endpoint.
    m_legacyEndpointUsed = true;
    outOfSessionKey.clear();
    result = 1;
    errorText.clear();
    apiStatus = 0;
    replyBody.clear();
    service->submitRequest(this, autoDelete, 0);
    return false;
}

KorvoHttpRequest *KorvoRegisterUserContext::createRegisterUserRequest()
{
    qInfo().noquote() << typeName() + QStringLiteral(": registerUser");
    KorvoRegistrationCommit *commit = receipt();
    if (!commit || !commit->request) {
        qInfo().noquote() << typeName()
                                 + QStringLiteral(": Can't generate register user request, invalid registration receipy.");
        return nullptr;
    }
    url = QUrl(m_legacyEndpointUsed ? KorvoServerEndpoints::endpoint(QStringLiteral("/registerUser.php"))
                                    : KorvoServerEndpoints::apiV1Url(QStringLiteral("/register")));
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, 0);
    request->url = url;
    request->addTextPart(QStringLiteral("json_secure"), QString::fromLatin1(commit->request->jsonSecure));
    request->addTextPart(QStringLiteral("json_id"), commit->request->jsonId);
    if (!commit->request->key.isEmpty())
        outOfSessionKey = QString::fromLatin1(commit->request->key);
    return request;
}

bool KorvoRegisterUserContext::processResultObject(const QJsonObject &object)
{
    if (requestType != KorvoRequestTypes::RegisterUser)
        return KorvoRegisterCheckContext::processResultObject(object);
    transactionId = quint64(object.value(QStringLiteral("transactionId")).toDouble(0));
    const int legacyCode = object.value(QStringLiteral("legacyCode")).toInt(-1);
    if (legacyCode >= 0)
        apiStatus = legacyCode;
    return true;
}

bool KorvoRegisterUserContext::processRegisterUserResponse()
{
    if (replyBody.size() > 2) {
        if (!m_legacyEndpointUsed && !processResponseJson() && apiStatus == 0)
            apiStatus = ApiValidationError;
    } else {
        apiStatus = shortBodyApiCode(replyBody);
    }
    if (apiStatus == 62) {
        completeChain();
        return false;
    }
    // A refused registration has no keys to open a database with.
    if (apiStatus != 0) {
        errorText = KorvoAPICodeStrings::messageForCode(apiStatus);
        qInfo().noquote() << typeName() + QStringLiteral(": Failed, Error = ") + errorText;
        completeChain();
        return false;
    }
    if (!openDatabaseWithNewKeys()) {
        qInfo().noquote() << typeName() + QStringLiteral(": Failed, Error = ") + errorText;
        completeChain();
        return false;
    }
    completeChain();
    qInfo().noquote() << typeName() + QStringLiteral(": Request succeeded.");
    return true;
}

bool KorvoRegisterUserContext::openDatabaseWithNewKeys()
{
    KorvoRegistrationCommit *commit = receipt();
    const bool newKeys = m_registration->rekey() || m_options.newAccount || m_options.existingAccount;
    const QByteArray salt = m_registration->deviceSalt();
    if (newKeys && !salt.isEmpty()) {
        // Put in place only once the database opened with the new keys.
        m_saltStaged = KorvoDeviceSaltStage::stage(salt);
        if (!m_saltStaged) {
            result = -1;
            errorText = kDeviceSaltText;
            return false;
        }
    }
    QString key = newKeys ? stageKeyFile() : storageKeysLocalKeyHex(commit->request->storageKeys);
    if (key.isEmpty()) {
        result = -1;
        errorText = kDeviceSaltText;
        return false;
    }
    const bool existed = KorvoDBAdapter::dbFileExists();
    bool fatal = false;
    const bool opened = KorvoDBAdapter::initializeDB(key, &fatal, this, nullptr);
    key.fill(QLatin1Char('0'));
    m_createdDatabase = !existed && KorvoDBAdapter::dbFileExists();
    if (!opened) {
        result = fatal ? -1 : 1062;
        errorText = fatal ? QStringLiteral("Unable to lock database") : kDatabaseInitText;
        return false;
    }
    if (commit->account && !commit->account->save()) {
        result = 1062;
        errorText = kDatabaseInitText;
        return false;
    }
    if (commit->keyPair)
        commit->keyPair->save();
    else
        qWarning().noquote() << typeName() + QStringLiteral(": *** MISSING STARTING KEY");
    if (!commitStagedFiles()) {
        result = -1;
        errorText = kDeviceSaltText;
        return false;
    }
    return true;
}

// The storage keys sealed under the password go to a staged key file; the key
// the database opens with comes out of those very bytes. Empty on failure.
QString KorvoRegisterUserContext::stageKeyFile()
{
    KorvoRegistrationCommit *commit = receipt();
    QByteArray sealed = m_registration->passwordProtectedStorageKeys(m_password);
    QString key = sealed.isEmpty() ? QString() : KorvoDBAdapter::stageDBKeyFile(sealed, m_password);
    sealed.fill('\0');
    m_keyFileStaged = !key.isEmpty();
    // The key file must name the key of the receipt's account, or the
    // database would open under a key no later login finds.
    QString expected = storageKeysLocalKeyHex(commit->request->storageKeys);
    if (m_keyFileStaged && key.compare(expected, Qt::CaseInsensitive) != 0) {
        qCritical().noquote() << typeName() + QStringLiteral(": the sealed storage keys do not match the receipt");
        key.fill(QLatin1Char('0'));
        key.clear();
    }
    expected.fill(QLatin1Char('0'));
    return key;
}

// The key file first, then the salt: a key file is useless without its salt,
// so a salt that cannot be put in place takes back a key file made here.
bool KorvoRegisterUserContext::commitStagedFiles()
{
    if (m_keyFileStaged) {
        m_keyFileStaged = false;
        const bool existed = QFile::exists(KorvoDBAdapter::dbKeyFilePath());
        if (!KorvoDBAdapter::commitStagedDBKeyFile())
            return false;
        m_createdKeyFile = !existed;
    }
    if (m_saltStaged) {
        m_saltStaged = false;
        if (!KorvoDeviceSaltStage::commit())
            return false;
    }
    return true;
}

void KorvoRegisterUserContext::completeChain()
{
    emit signalRequestCompleted(this);
}

} // namespace KorvoCore
