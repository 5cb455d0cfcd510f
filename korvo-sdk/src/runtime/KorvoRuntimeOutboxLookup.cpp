#include "runtime/KorvoRuntimeOutboxLookup.h"

#include "database/KorvoDBMessageQueries.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoOutbox.h"

#include <QPointer>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoOutbox;

KorvoOutbox *KorvoRuntimeOutboxLookup::find(qint64 clientMsn)
{
    if (clientMsn <= 0)
        return nullptr;
    const QString vGroupID = KorvoDBMessageQueries::vGroupIDForClientMSN(clientMsn);
    if (vGroupID.isEmpty())
        return nullptr;
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
    if (!convo)
        return nullptr;
    return qobject_cast<KorvoOutbox *>(convo->messageForClientMSN(quint64(clientMsn)));
}
