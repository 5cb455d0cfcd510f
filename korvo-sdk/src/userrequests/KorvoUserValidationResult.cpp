#include "userrequests/KorvoUserValidationResult.h"

#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoUser.h"

#include "node.h"

#include <QDebug>

namespace KorvoCore {

namespace {

void destroyNode(node *n)
{
    node_destroy(&n);
}

} // namespace

void KorvoUserValidationResult::addEccIdentity(struct node *eccNode)
{
    if (!eccNode)
        return;
    EccIdentity entry;
    entry.eccNode = std::shared_ptr<node>(eccNode, destroyNode);
    if (eccNode->dev_id && eccNode->dev_id->bytes && eccNode->dev_id->length > 0)
        entry.id = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(eccNode->dev_id->bytes), int(eccNode->dev_id->length))
                .toHex());
    eccIdentities.append(entry);
}

void KorvoUserValidationResult::releaseEccIdentities()
{
    eccIdentities.clear();
}

void KorvoUserValidationResult::markEccIdentityUsed(int index)
{
    if (index < 0 || index >= eccIdentities.size())
        return;
    eccIdentities[index].mark = 1;
}

void KorvoUserValidationResult::logResult() const
{
    qDebug().noquote() << QStringLiteral("USER VALIDATION RESULTS: API Code = ")
                              + KorvoAPICodeStrings::messageForCode(apiErrorCode) + QStringLiteral("(")
                              + QString::number(apiErrorCode) + QStringLiteral(")");
    if (user) {
        user->dumpInfo();
        return;
    }
    for (KorvoUser *each : users) {
        if (each)
            each->dumpInfo();
    }
}

} // namespace KorvoCore
