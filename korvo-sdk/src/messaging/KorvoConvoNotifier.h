#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QStringList>

namespace KorvoCore {

// The commands conversations hand to the services above them (message
// service, file transfer, user requests, MLS handler). One process-wide
// instance; the runtime connects its receivers, and nothing happens while
// none is connected. Conversations and users are named by their identifiers
// so that receivers on other threads look them up again.
class KorvoConvoNotifier : public QObject
{
    Q_OBJECT

public:
    static KorvoConvoNotifier *instance();

signals:
    // Remove the local copy, temporary file and previews of a vault file
    // (the file transfer service's command 4).
    void fileContentRemovalRequested(const QString &fileGuid);
    // The MLS chat's notification setting of the conversation.
    void chatNotificationsRequested(const QString &vGroupID, bool notifyMe);
    // A notification change sent through the user's devices.
    void notificationInfoChangeRequested(const QString &vGroupID, quint64 preferences, qint64 muteExpiration,
                                         bool breakSync, bool userAction);
    // The conversation's data-retention policy message.
    void dataRetentionPolicyRequested(const QString &vGroupID, qint64 timestamp);
    // The status of one member of another network whose network is not
    // known yet; the answer comes back through KorvoConvo::userStatusArrived.
    void userStatusRequested(const QString &vGroupID, const QString &serverIdHash, qint64 timestamp);
    // Fetch the signing keys of these users (server id hashes).
    void userStatusBatchRequested(const QStringList &serverIdHashes);
    // Ask the server which of these users may see the room's data tags; the
    // answer comes back through KorvoConvo::userAuthorizationArrived.
    void userAuthorizationRequested(const QString &vGroupID, const QStringList &serverIdHashes,
                                    const QJsonArray &tdfTags, bool stampRefreshTime);
    // Drop every scheduled automatic resend of the conversation.
    void scheduledResendsDropRequested(const QString &vGroupID);

private:
    KorvoConvoNotifier() = default;
};

} // namespace KorvoCore
