#pragma once

#include "transport/KorvoRequestContext.h"

#include <QElapsedTimer>
#include <QList>

namespace KorvoCore {

// Uploads the account's conversations as one backup sealed with the remote
// storage key ("/setGroupBackup.php", type 10, a "blob" part with its
// SHA-256 "hash" and the backup time as "ver"). Creators submit it with
// autoDelete and connect nothing: the outcome goes to the log and the
// backup metrics.
class KorvoConvoBackupContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    KorvoConvoBackupContext(KorvoSession *session, qint64 requestId = 0);

    // Set when conversations change or a backup starts; a backup the server
    // stored clears it, a refused one leaves it for the next try.
    static bool conversationBackupNeeded();
    static void setConversationBackupNeeded(bool needed);

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    bool buildRequestJson(QJsonObject &json) override;

    QString backupHash;
    qint64 backupTime = 0;
    qint64 backupSize = 0;
    QElapsedTimer uploadTimer;
    QElapsedTimer buildTimer;
    int uploadMs = 0;
    int buildMs = 0;
    int convoCount = 0;
    int memberCount = 0;
    QList<int> roomSizes;

signals:
    void signalRequestCompleted(KorvoCore::KorvoConvoBackupContext *context);

private:
    void sendMetrics(int phase, int code = 0) const;
    void stopBuildTimer();
};

} // namespace KorvoCore
