#pragma once

#include "transport/KorvoRequestContext.h"

#include <QByteArray>
#include <QElapsedTimer>

namespace KorvoCore {

// Uploads the sealed contact backup ("CONTACT BACKUP", "/setContacts.php"):
// the blob as a binary part, its SHA-256 as "hash", its version and the
// number of contacts outside the network. The task thread sends it only
// while the account needs a backup and no download sync runs. The reply
// is a status only; success clears the backup flags.
class KorvoContactBackupContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int backupRequestType = 12;

    KorvoContactBackupContext(KorvoSession *session, qint64 requestId);
    ~KorvoContactBackupContext() override;

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    bool buildRequestJson(QJsonObject &json) override;

    QByteArray blob;
    qint64 blobSize = 0;
    int contactCount = 0;
    QElapsedTimer uploadTimer;
    int uploadDurationMs = 0;
    int creationDurationMs = 0;

signals:
    void signalRequestCompleted(KorvoCore::KorvoContactBackupContext *context);

private:
    void reportMetric(int result, int errorCode) const;
};

} // namespace KorvoCore
