#include "messaging/KorvoConvo.h"

#include "ConvoCollection.pb.h"
#include "ConvoListCollection.pb.h"

namespace KorvoCore {

ConvoListCollection *KorvoConvo::exportConvoListCollection(const KorvoUserSession *session, const QString &vGroupID)
{
    (void)session;
    (void)vGroupID;
    return nullptr;
}

ConvoCollection *KorvoConvo::toConvoCollection(const QString &vGroupID)
{
    (void)vGroupID;
    return nullptr;
}

void KorvoConvo::appendSearchResultJson(QJsonArray &array, const QString &text, int limit)
{
    (void)array;
    (void)text;
    (void)limit;
}

KorvoConvo *KorvoConvo::convoForExport(const QString &vGroupID)
{
    (void)vGroupID;
    return nullptr;
}

void KorvoConvo::fillListItem(ConvoListCollection_ConvoListItem *item) const { (void)item; }

} // namespace KorvoCore
