#include "ReactionItemStandIn.h"

#include <QQmlEngine>

void ReactionItemStandIn::registerType()
{
    qmlRegisterUncreatableType<ReactionItemStandIn>("com.korvo.interfaces", 1, 0, "KorvoReactionItem",
                                                     QStringLiteral("Not creatable as it is an enum type"));
}
