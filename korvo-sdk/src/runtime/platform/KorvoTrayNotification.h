#pragma once

#include <QString>

class KorvoClientSDKAbstractUI;

// The desktop toast. The system's toast layer cannot exist here, so this is
// the one place every toast goes through: it hands the toast to the user
// interface, which shows it (the headless interface writes one event line,
// "notification <conversation>" or "toast <title>", and never the text).
class KorvoTrayNotification
{
public:
    // The toast's image in the application directory and how long it stays.
    static QString iconPath();
    static constexpr int expiryMs = 1000;

    // convoId: the conversation a message notification belongs to; empty
    // for a tray message or a count of unread messages.
    static void show(KorvoClientSDKAbstractUI *ui, const QString &title, const QString &text, bool playSound,
                     const QString &convoId);
};
