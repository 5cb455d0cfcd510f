#pragma once

class KorvoClientSdkPrivate;

// Connects the notification manager's choice of received messages to the
// private part's desktop notification. The manager decides on the thread
// that stored the message; the notification is shown on the GUI thread, and
// a message deleted meanwhile is skipped. No manager: nothing is connected.
class KorvoNotificationWiring
{
public:
    KorvoNotificationWiring() = delete;

    static void connectPrivatePart(KorvoClientSdkPrivate *privatePart);
};
