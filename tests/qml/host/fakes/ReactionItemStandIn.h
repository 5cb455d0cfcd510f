#pragma once

#include <QObject>

// Stands in for the rooms' reaction item until it is built: only its
// sub-menu state codes, which the menu rows pass on as plain integers.
// Registered as "KorvoReactionItem" in com.korvo.interfaces 1.0.
class ReactionItemStandIn : public QObject
{
    Q_OBJECT

public:
    enum ReactionMenuState { NONE = 0, OPEN = 1, CLOSE = 2, TOGGLE = 3 };
    Q_ENUM(ReactionMenuState)

    using QObject::QObject;

    static void registerType();
};
