#include "userrequests/KorvoUserValidateSearch.h"

#include "crypto/CryptoHash.h"
#include "messaging/KorvoUser.h"

#include <QDebug>
#include <QJsonArray>

namespace KorvoCore {

KorvoUserValidateSearch::KorvoUserValidateSearch(KorvoSession *session, const QString &name)
    : KorvoUserValidationBase(searchRequestType, 0, session, 0), searchName(name)
{
    requestedName = name;
    elapsedTimer.start();
}

KorvoUserValidateSearch::KorvoUserValidateSearch(KorvoSession *session, int type, const QStringList &names,
                                                 qint64 requestId)
    : KorvoUserValidationBase(searchRequestType, requestId, session, 0), searchType(type), searchNames(names)
{
    requestedNames = names;
    elapsedTimer.start();
}

KorvoUserValidateSearch::~KorvoUserValidateSearch() = default;

QJsonObject KorvoUserValidateSearch::targetFor(const QString &name)
{
    QString uname;
    QString domain;
    if (searchType == 0) {
        uname = computeIdHash(name);
        const QStringList parts = name.split(QLatin1Char('@'));
        if (parts.size() == 2)
            domain = parts.at(1);
    } else {
        uname = computeSaltedIdHash(name);
    }
    requestedUnames.insert(uname);
    return QJsonObject{{QStringLiteral("uname"), uname},
                       {QStringLiteral("type"), searchType},
                       {QStringLiteral("skey"), 1},
                       {QStringLiteral("domain"), domain}};
}

void KorvoUserValidateSearch::addValidationTargets(QJsonObject &json, const QString &)
{
    if (!searchName.isEmpty()) {
        json.insert(QStringLiteral("targets"), QJsonArray{targetFor(searchName)});
        return;
    }
    if (searchNames.isEmpty())
        return;
    QJsonArray targets;
    for (const QString &name : std::as_const(searchNames)) {
        const QJsonObject target = targetFor(name);
        unameToName.insert(target.value(QStringLiteral("uname")).toString(), name);
        targets.append(target);
    }
    json.insert(QStringLiteral("targets"), targets);
}

bool KorvoUserValidateSearch::dropRetentionBot()
{
    if (searchType != 0 && searchType != 1)
        return false;
    KorvoUser *bot = KorvoUser::dataRetentionBot();
    if (!bot)
        return false;
    const QString botId = bot->userId();
    bool onlyBot = false;
    if (!searchNames.isEmpty()) {
        const qsizetype at = searchNames.indexOf(botId);
        if (at >= 0) {
            searchNames.removeAt(at);
            onlyBot = searchNames.isEmpty();
        }
    } else {
        onlyBot = !botId.isEmpty() && botId == searchName;
    }
    if (!onlyBot)
        return false;
    qInfo().noquote() << typeName() + QStringLiteral(": Aborting search on bot contact.");
    result = -1;
    searchName.clear();
    return true;
}

KorvoHttpRequest *KorvoUserValidateSearch::createRequest()
{
    autoDelete = false;
    if (dropRetentionBot())
        return nullptr;
    return buildValidationRequest(false);
}

bool KorvoUserValidateSearch::processResponse()
{
    takeNextRequestType();
    receiveValidationResults();
    return true;
}

bool KorvoUserValidateSearch::handleNetworkError(bool)
{
    if (markCompleted())
        emitRequestCompleted();
    return true;
}

void KorvoUserValidateSearch::completeValidation()
{
    if (prepareCompletion(false))
        emitRequestCompleted();
}

void KorvoUserValidateSearch::emitRequestCompleted()
{
    emit signalRequestCompleted(this);
}

} // namespace KorvoCore
