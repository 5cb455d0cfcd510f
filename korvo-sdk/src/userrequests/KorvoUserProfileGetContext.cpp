#include "userrequests/KorvoUserProfileGetContext.h"

#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserSession.h"
#include "process/KorvoLog.h"
#include "session/KorvoSessionState.h"
#include "transport/BsonDocument.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoProfileJobContext.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskSubmitter.h"
#include "userrequests/KorvoUserProfileSubject.h"

#include <QImage>
#include <QJsonDocument>
#include <QtDebug>

namespace KorvoCore {

namespace {

const QString profilePath = QStringLiteral("/getUserProfile.php");

QString decodeErrorText(int code)
{
    switch (code) {
    case 1: return QStringLiteral("Session decode error, no refresh key.");
    case 2: return QStringLiteral("Session decode error, missing data.");
    default: return QStringLiteral("Session decode error, no active session or context.");
    }
}

} // namespace

KorvoUserProfileGetContext::KorvoUserProfileGetContext(KorvoSession *session, KorvoUser *profileUser, qint64 id)
    : KorvoRequestContext(profileGetType, id, session, 0)
    , user(profileUser)
{
    countsAgainstLimit = true;
    retriesLeft = profileRetries;
}

KorvoUserProfileGetContext::~KorvoUserProfileGetContext() = default;

QString KorvoUserProfileGetContext::idText() const
{
    return QStringLiteral(": Get User Profile failed (Id:") + QString::number(requestId);
}

QString KorvoUserProfileGetContext::shownUser() const
{
    return KorvoLog::userData(user ? user->userId() : QString());
}

KorvoHttpRequest *KorvoUserProfileGetContext::createRequest()
{
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, KorvoHttpRequest::PostForm);
    httpRequest = request;
    const QString prefix = typeName() + QStringLiteral(": Requesting user profile (Id:") + QString::number(requestId);
    if (!session()) {
        qCritical().noquote() << prefix + QStringLiteral("), Could not allocate http request.");
        delete request;
        httpRequest = nullptr;
        return nullptr;
    }
    QString sealed;
    if (user) {
        int stamp = 0;
        {
            QMutexLocker lock(&user->profileLock());
            stamp = user->profileTimeStamp;
        }
        qDebug().noquote() << prefix + QStringLiteral("), user = ") + shownUser() + QStringLiteral(", lastModified = ")
                                  + QString::number(stamp);
        QJsonObject json = getServerHeader();
        json.insert(QStringLiteral("target_uname"), user->serverIdHash());
        // The stamp lets the server answer "unchanged"; 0 means nothing is known yet.
        if (stamp > 0)
            json.insert(QStringLiteral("ts"), stamp);
        requestJson = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
        sealed = encryptInSession(requestJson, false);
    }
    if (sealed.isEmpty()) {
        qCritical().noquote() << prefix + QStringLiteral("), Can't generate get request string.");
        delete request;
        httpRequest = nullptr;
        return nullptr;
    }
    encryptedJson = sealed;
    jsonId = KorvoSessionState::activeAppId();
    request->url = QUrl(KorvoServerEndpoints::endpoint(profilePath));
    request->addTextPart(QStringLiteral("json_secure"), encryptedJson);
    request->addTextPart(QStringLiteral("json_id"), jsonId);
    return request;
}

void KorvoUserProfileGetContext::failReply(const QString &why)
{
    errorText = why;
    qWarning().noquote() << typeName() + idText() + QStringLiteral("), User = ") + shownUser()
                                + QStringLiteral(", Error: ") + errorText;
    result = -1;
}

bool KorvoUserProfileGetContext::processResponse()
{
    const QByteArray plain = decryptInSessionBytes(replyBody);
    if (plain.isEmpty() && cryptoResult() != CryptoOk) {
        failReply(decodeErrorText(cryptoResult() == CryptoNoData ? 2 : cryptoResult()));
        jobStep(true);
        return false;
    }
    if (plain.isEmpty()) {
        qWarning().noquote() << typeName()
                                    + QStringLiteral(": Get User Profile, no profile data found, BSON empty (Id:")
                                    + QString::number(requestId) + QStringLiteral("), User = ") + shownUser();
        jobStep(false);
        return true;
    }
    BsonDocument document;
    document.decode(plain);
    if (!document.isValid()) {
        failReply(QStringLiteral("BSON buffer decode error."));
        jobStep(true);
        return false;
    }
    if (user && !document.values.isEmpty())
        applyProfile(document.values);
    jobStep(false);
    return true;
}

bool KorvoUserProfileGetContext::applyProfile(const QVariantMap &profile)
{
    if (!user)
        return false;
    bool changed = false;
    bool pictureChanged = false;
    bool fieldsChanged = false;
    bool notifyConvos = false;
    bool contactChanged = false;
    {
        // Only the keys the reply carries change anything: a key left out
        // keeps the stored value, a present empty one clears it.
        QMutexLocker lock(&user->profileLock());
        user->persist = false;
        if (profile.contains(QStringLiteral("modified"))) {
            const int stamp = profile.value(QStringLiteral("modified")).toString().toInt();
            if (stamp != user->profileTimeStamp) {
                user->profileTimeStamp = stamp;
                user->dirty = true;
                changed = true;
                qDebug().noquote() << typeName() + QStringLiteral(": Updated user profile (Id:")
                                          + QString::number(requestId) + QStringLiteral("), User = ") + shownUser()
                                          + QStringLiteral(", lastModified = ") + QString::number(stamp);
            }
        }
        if (profile.contains(QStringLiteral("profile_image"))) {
            const QByteArray bytes = profile.value(QStringLiteral("profile_image")).toByteArray();
            if (!bytes.isEmpty()) {
                user->setProfileImage(QImage::fromData(bytes, "JPG"));
                changed = pictureChanged = notifyConvos = true;
            } else if (user->clearProfileImage()) {
                changed = pictureChanged = notifyConvos = true;
            }
        }
        if (profile.contains(QStringLiteral("is_bot"))) {
            const QString text = profile.value(QStringLiteral("is_bot")).toString();
            if (!text.isEmpty()) {
                const bool bot = text.toInt() != 0;
                if (bot != user->isBot) {
                    user->setBot(bot, false);
                    changed = fieldsChanged = true;
                }
            }
        }
        // Each text field with its own setter (which trims). Plain calls, not
        // member pointers: GCC's undefined-behaviour checks misread a member
        // function pointer called inside this lambda and stop the sanitizer
        // runs.
        KorvoUser *const target = user;
        const auto applyText = [&](const char *key, const QString &stored, const auto &set, bool convos) {
            if (!profile.contains(QLatin1String(key)))
                return;
            const QString received = profile.value(QLatin1String(key)).toString();
            if (received == stored)
                return;
            set(received);
            target->dirty = true;
            changed = fieldsChanged = true;
            notifyConvos = notifyConvos || convos;
            contactChanged = contactChanged || !target->isBot;
        };
        applyText("first_name", target->firstName, [target](const QString &v) { target->setFirstName(v); }, true);
        applyText("last_name", target->lastName, [target](const QString &v) { target->setLastName(v); }, true);
        applyText("phone_number", target->phoneNumber, [target](const QString &v) { target->setPhoneNumber(v); },
                  false);
        applyText("country_code", target->countryCode, [target](const QString &v) { target->setCountryCode(v); },
                  false);
        user->persist = true;
    }
    if (contactChanged && job)
        job->changed = true;
    if (!changed)
        return false;
    user->dirty = true;
    user->save();
    user->queueChangeCode((pictureChanged ? pictureChange : 0) | (fieldsChanged ? fieldsChange : 0));
    user->notifyChanged(notifyConvos);
    return true;
}

bool KorvoUserProfileGetContext::handleNetworkError(bool noRetry)
{
    KorvoTaskSubmitter *service = KorvoTaskSubmitter::installed();
    if (retriesLeft <= 0 || noRetry || !service || !service->isLoggedIn()) {
        qWarning().noquote() << typeName() + idText()
                                    + QStringLiteral("), network retries exhausted, aborting get profile job.");
        if (job)
            jobStep(true);
        else
            emit signalRequestCompleted(this);
        return true;
    }
    const int delay = backoffDelay();
    qWarning().noquote() << typeName() + idText()
                                + QStringLiteral("), network error encountered, so retrying request in ")
                                + QString::number(delay) + QStringLiteral("ms, remaining retries = ")
                                + QString::number(retriesLeft - 1);
    result = 1;
    apiStatus = ApiSuccess;
    errorText.clear();
    networkError = 0;
    replyBody.clear();
    isRetry = true;
    --retriesLeft;
    ++attempts;
    delayMs = delay;
    if (!service->submitRequest(this, autoDelete, delay)) {
        if (job)
            jobStep(true);
        return true;
    }
    return false;
}

void KorvoUserProfileGetContext::jobStep(bool error)
{
    emit signalRequestCompleted(this);
    KorvoProfileJobContext *owner = job.data();
    if (!owner)
        return;
    if (owner->completed + 1 == owner->totalRequests) {
        // The last reply of the batch writes every user of the job at once.
        QList<KorvoUser *> users;
        for (KorvoUserProfileSubject *subject : owner->findChildren<KorvoUserProfileSubject *>()) {
            if (subject->user())
                users.append(subject->user());
        }
        const int written = users.isEmpty() ? 0 : KorvoUser::bulkUpdate(users);
        if (owner->needsBackup && owner->changed && written > 0 && user && user->session())
            user->session()->markContactBackupNeeded();
    }
    owner->requestEnded(error);
}

} // namespace KorvoCore
