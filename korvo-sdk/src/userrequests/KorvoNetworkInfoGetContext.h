#pragma once

#include "transport/KorvoRequestContext.h"
#include "userrequests/KorvoNetworkRecord.h"

#include <memory>

namespace KorvoCore {

// Reads the signed-in account's network ("NETWORK INFO GET",
// "/getNetworkInfo.php", in session): the server header alone goes out, a
// sealed BSON document with the network's name and version comes back and is
// stored into the account. Network failures retry with back-off.
class KorvoNetworkInfoGetContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int networkInfoGetType = 35;
    static constexpr int networkRetries = 3;

    explicit KorvoNetworkInfoGetContext(KorvoSession *session);
    ~KorvoNetworkInfoGetContext() override;

    // The outcome test of every request: no status and no failure of its own.
    bool succeeded() const { return apiStatus == ApiSuccess && result == 1; }
    // The network read from the reply; null until one was decoded.
    const KorvoNetworkRecord *networkInfo() const { return m_networkInfo.get(); }
    // Hands the record to the creator, who keeps it beyond the context.
    std::unique_ptr<KorvoNetworkRecord> takeNetworkInfo() { return std::move(m_networkInfo); }

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;

signals:
    void signalRequestCompleted(KorvoCore::KorvoNetworkInfoGetContext *context);

private:
    // A reply that is no network document fails with the validation status.
    void failWith(const QString &why);
    bool readNetworkDocument();
    void storeIntoAccount(const KorvoNetworkRecord &record);

    std::unique_ptr<KorvoNetworkRecord> m_networkInfo;
};

} // namespace KorvoCore
