#include "signin/KorvoConvoRestoreContext.h"

#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoStatusStrings.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"
#include "session/KorvoSessionCrypto.h"
#include "session/KorvoSessionState.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestTypes.h"
#include "transport/KorvoServerEndpoints.h"

#include "ConvoBackup.pb.h"

#include <atomic>
#include <memory>

namespace KorvoCore {

namespace {

constexpr int kConvoRestore = 11;
constexpr int kNothingStored = 16;
std::atomic<KorvoConvoRestoreContext::ContactCreator *> installedCreator{nullptr};

void addMissing(KorvoConvoRestoreContext::Members &members, const QString &name, const QString &idHash,
                const QString &typeName, const char *kind)
{
    for (const auto &member : members) {
        if (member.first == name)
            return;
    }
    if (KorvoUser::cachedUserForServerIdHash(idHash))
        return;
    members.append({name, idHash});
    const bool redact = KorvoLog::redactUserData();
    qInfo().noquote() << typeName + QStringLiteral(": restore contact for ") + QLatin1String(kind)
                             + QStringLiteral(", userID = ") + (redact ? QStringLiteral("<redacted>") : name)
                             + QStringLiteral(" (") + (redact ? idHash.left(10) : idHash) + QStringLiteral(")");
}

} // namespace

void KorvoConvoRestoreContext::ContactCreator::setInstalled(ContactCreator *creator)
{
    installedCreator = creator;
}

KorvoConvoRestoreContext::ContactCreator *KorvoConvoRestoreContext::ContactCreator::installed()
{
    return installedCreator.load();
}

KorvoConvoRestoreContext::KorvoConvoRestoreContext(KorvoSession *session, const KorvoUserSession *userSession)
    : KorvoRequestContext(kConvoRestore, 0, session, 0)
    , m_userSession(userSession)
{
    retriesLeft = 3;
}

KorvoConvoRestoreContext::~KorvoConvoRestoreContext() = default;

KorvoHttpRequest *KorvoConvoRestoreContext::createRequest()
{
    if (!prepareRequestBody(true, false) || encryptedJson.isEmpty()) {
        qWarning().noquote() << typeName() + QStringLiteral(": Can't generate get request string.");
        return nullptr;
    }
    url = QUrl(KorvoServerEndpoints::endpoint(QStringLiteral("/getGroupBackup.php")));
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, 0);
    request->url = url;
    request->addTextPart(QStringLiteral("json_secure"), encryptedJson);
    request->addTextPart(QStringLiteral("json_id"), jsonId);
    return request;
}

bool KorvoConvoRestoreContext::processResponse()
{
    if (replyBody.size() <= 2) {
        apiStatus = shortBodyApiCode(replyBody);
        // "0" is neither a backup nor a refusal: read as nothing stored, so
        // the sign-in goes on instead of resetting the account.
        if (apiStatus == kNothingStored || apiStatus == 0) {
            if (apiStatus == 0)
                qInfo().noquote() << typeName() + QStringLiteral(": reply 0 without a backup, nothing to restore.");
            apiStatus = 0;
            finish(true);
            return true;
        }
        errorText = KorvoAPICodeStrings::messageForCode(apiStatus);
        qCritical().noquote() << typeName() + QStringLiteral(": Request failed. API Status = ") + errorText;
        finish(false);
        return false;
    }
    auto backup = std::make_shared<ConvoBackup>();
    if (!parseConvoBackup(replyBody, m_session, *backup)) {
        qCritical().noquote() << typeName() + QStringLiteral(": Restore failed. Error = failed to parse convo backup");
        result = -1;
        errorText = KorvoStatusStrings::statusText(-1);
        finish(false);
        return false;
    }
    missingMembers = collectMissingBackupUsers(*backup, typeName());
    ContactCreator *creator = ContactCreator::installed();
    if (missingMembers.isEmpty() || !creator) {
        const bool ok = restoreBackup(*backup);
        finish(ok);
        return ok;
    }
    creator->createContacts(missingMembers, this, [this, backup] { finish(restoreBackup(*backup)); });
    return true;
}

KorvoConvoRestoreContext::Members KorvoConvoRestoreContext::collectMissingBackupUsers(const ConvoBackup &backup,
                                                                                      const QString &typeName)
{
    Members members;
    for (const auto &room : backup.rooms()) {
        if (!room.has_state())
            continue;
        for (const auto &member : room.state().activemembers())
            addMissing(members, QString::fromStdString(member.name()), QString::fromStdString(member.idhash()),
                       typeName, "room/group");
    }
    for (const auto &convo : backup.convos()) {
        for (const auto &member : convo.participants())
            addMissing(members, QString::fromStdString(member.name()), QString::fromStdString(member.idhash()),
                       typeName, "1:1");
    }
    return members;
}

bool KorvoConvoRestoreContext::restoreBackup(const ConvoBackup &backup)
{
    KorvoConvoBackupResult outcome;
    if (!KorvoConvo::restoreConvos(m_userSession, backup, outcome, true)) {
        errorText = tr("Restore failed. Error = convo restoration error.");
        qWarning().noquote() << typeName() + QStringLiteral(": ") + errorText;
        result = -1;
        return false;
    }
    restoredCount = outcome.total();
    qInfo().noquote() << typeName() + QStringLiteral(": Restore succeeded.");
    return true;
}

void KorvoConvoRestoreContext::finish(bool)
{
    emit signalRequestCompleted(this);
}

bool KorvoConvoRestoreContext::handleNetworkError(bool noRetry)
{
    const bool finished = retryWithBackoff(noRetry);
    if (finished)
        emit signalRequestCompleted(this);
    return finished;
}

} // namespace KorvoCore
