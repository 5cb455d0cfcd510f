#include "userrequests/KorvoContactValidateContext.h"

#include "crypto/CryptoHash.h"
#include "messaging/KorvoUser.h"
#include "transport/KorvoRequestForms.h"
#include "userrequests/KorvoContactMan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace KorvoCore {

namespace {

const QString validatePath = QStringLiteral("/getXUsers.php");
constexpr int phoneTargetKind = 2;

} // namespace

KorvoContactValidateContext::KorvoContactValidateContext(KorvoSession *session, const QString &value,
                                                         bool useOtherIds, qint64 id)
    : KorvoRequestContext(validateRequestType, id, session, 0)
    , contact(std::make_unique<Contact>())
{
    if (useOtherIds)
        contact->otherIds.append(value);
    else
        contact->phoneNumbers.append(value);
}

KorvoContactValidateContext::~KorvoContactValidateContext() = default;

bool KorvoContactValidateContext::buildRequestJson(QJsonObject &json)
{
    if (contact->phoneNumbers.isEmpty())
        return false;
    const QString target = computeSaltedIdHash(contact->phoneNumbers.first());
    json.insert(QStringLiteral("targets"), QJsonArray{QJsonObject{{target, phoneTargetKind}}});
    return true;
}

KorvoHttpRequest *KorvoContactValidateContext::createRequest()
{
    return KorvoRequestForms::multipartInSession(*this, validatePath);
}

bool KorvoContactValidateContext::processResponse()
{
    bool ok = false;
    if (!session()) {
        qWarning().noquote() << typeName() + QStringLiteral(": Error, No active session.");
        apiStatus = ApiUnknown;
        errorText = QStringLiteral("No Active Session");
    } else {
        const QJsonDocument document = QJsonDocument::fromJson(decryptInSession(replyBody).toUtf8());
        if (!document.isArray()) {
            qWarning().noquote() << typeName() + QStringLiteral(": Error, Could not parse contact validation result.");
            apiStatus = ApiUnknown;
            errorText = QStringLiteral("Could not parse response.");
        } else {
            users = KorvoContactMan::parseValidationReply(document.array());
            for (KorvoUser *user : std::as_const(users))
                user->save();
            qInfo().noquote() << typeName() + QStringLiteral(": Request succeeded.");
            ok = true;
        }
    }
    emitCompletion();
    return ok;
}

bool KorvoContactValidateContext::handleNetworkError(bool)
{
    return KorvoRequestForms::completeOnError(*this);
}

} // namespace KorvoCore
