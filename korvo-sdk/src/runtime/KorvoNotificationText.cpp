#include "runtime/KorvoNotificationText.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("KorvoNotificationText", text);
}

bool bit(quint64 flags, int n)
{
    return (flags >> n) & 1u;
}

} // namespace

QString KorvoNotificationText::forMessage(const Facts &facts)
{
    // Bit 0 of the flags sends a one-to-one conversation down the room road
    // too: it then notifies on mentions only, like a room set so.
    if (facts.convoType != 0 || bit(facts.convoFlags, 0))
        return facts.onlyOneToOne ? QString() : forRoom(facts);
    return forOneToOne(facts);
}

QString KorvoNotificationText::forRoom(const Facts &facts)
{
    const bool mentionsOnly = bit(facts.convoFlags, 0);
    if (facts.forwarded)
        return mentionsOnly ? QString() : tr("%1 has forwarded a message in %2").arg(facts.senderName, facts.convoName);
    switch (facts.msgType) {
    case textType:
        return forRoomText(facts);
    case fileType:
        if (!facts.filesEnabled || mentionsOnly)
            return QString();
        return (facts.screenshot ? tr("%1 took a screenshot in %2") : tr("%1 sent a file in %2"))
            .arg(facts.senderName, facts.convoName);
    case locationType:
        if (!facts.locationEnabled || mentionsOnly)
            return QString();
        return tr("%1 has shared their location in %2").arg(facts.senderName, facts.convoName);
    default:
        return QString();
    }
}

QString KorvoNotificationText::forRoomText(const Facts &facts)
{
    const bool mentionsOnly = bit(facts.convoFlags, 0);
    const bool muteYou = bit(facts.convoFlags, 1);
    const bool muteAll = bit(facts.convoFlags, 2);
    const QString everyone = tr("%1 mentioned everyone in %2").arg(facts.senderName, facts.convoName);
    const QString you = tr("%1 mentioned you in %2").arg(facts.senderName, facts.convoName);
    if (facts.mentionsAll && !(mentionsOnly && muteAll))
        return everyone;
    if (facts.mentionsSelf && !(mentionsOnly && muteYou))
        return you;
    if (!mentionsOnly)
        return tr("%1 sent a message in %2").arg(facts.senderName, facts.convoName);
    // Set to mentions only: a mention typed without being marked still counts.
    const QString lowered = facts.messageText.toLower();
    for (const QString &token : facts.mentionTokens) {
        if (token.isEmpty() || !lowered.contains(token.toLower()))
            continue;
        if (token == QLatin1String("@all"))
            return muteAll ? QString() : everyone;
        return muteYou ? QString() : you;
    }
    return QString();
}

QString KorvoNotificationText::forOneToOne(const Facts &facts)
{
    if (facts.forwarded)
        return tr("%1 has forwarded a message").arg(facts.senderName);
    switch (facts.msgType) {
    case textType:
        return tr("You have a message from %1").arg(facts.senderName);
    case fileType:
        if (!facts.filesEnabled)
            return QString();
        return (facts.screenshot ? tr("%1 took a screenshot") : tr("You have a file from %1")).arg(facts.senderName);
    case locationType:
        return facts.locationEnabled ? tr("%1 has shared their location.").arg(facts.senderName) : QString();
    default:
        return QString();
    }
}

QString KorvoNotificationText::anonymized(const QString &text, bool senderInfoAllowed, bool anonymous)
{
    if (text.isEmpty())
        return text;
    return (!senderInfoAllowed || anonymous) ? genericText() : text;
}

QString KorvoNotificationText::forCount(int count)
{
    return tr("You have %1").arg(count) + (count == 1 ? tr(" new message") : tr(" new messages"));
}

QString KorvoNotificationText::genericText()
{
    return tr("You have a new message");
}
