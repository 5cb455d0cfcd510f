#pragma once

#include "transport/KorvoRequestContext.h"

#include <QByteArray>

namespace KorvoCore {

class KorvoUserSession;

// Downloads the contact backup ("CONTACT RESTORE", "/getContacts.php") and
// applies it. A restore that brings nothing to apply announces
// signalEmptyContactBackupRestored before its completion.
class KorvoContactRestoreContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int restoreRequestType = 13;

    explicit KorvoContactRestoreContext(KorvoSession *session);
    ~KorvoContactRestoreContext() override;

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;

    // Decodes the server's bytes and applies them; answers the status (0
    // success) and the number of users updated. A backup that does not
    // open or parse fails with 9 and changes nothing.
    static int applyContacts(const KorvoUserSession *session, const QByteArray &body, int *updated);

signals:
    void signalRequestCompleted(KorvoCore::KorvoContactRestoreContext *context);
    void signalEmptyContactBackupRestored();
};

} // namespace KorvoCore
