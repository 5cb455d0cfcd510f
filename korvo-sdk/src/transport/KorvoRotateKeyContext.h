#pragma once

#include "transport/KorvoRequestContext.h"

#include <QJsonObject>
#include <QPointer>

namespace KorvoCore {

class KorvoRotateKeyBatch;

// The upload of one batch of new message key pairs ("ROTATE KEY",
// "/rotateKey.php", in session). The batch is made and stored before the
// upload; this context only carries its public halves. A network failure is
// retried up to three times with the same sealed body, so the server sees
// the same identifiers again and no further keys are made. The outcome goes
// back to the batch on the batch's own thread, once.
class KorvoRotateKeyContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int rotateKeyType = 40;
    static constexpr int uploadRetries = 3;

    // keysJson: {"keys": [...], "fallback": 1 or 0} as the batch built it.
    KorvoRotateKeyContext(KorvoSession *session, KorvoRotateKeyBatch *batch, const QJsonObject &keysJson);
    ~KorvoRotateKeyContext() override;

    int keyCount() const;

    bool checkPreconditions() override;
    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    bool buildRequestJson(QJsonObject &json) override;

signals:
    void signalRequestCompleted(KorvoCore::KorvoRotateKeyContext *context);

private:
    void completeBatch(bool gotReply);

    QPointer<KorvoRotateKeyBatch> m_batch;
    QJsonObject m_keysJson;
};

} // namespace KorvoCore
