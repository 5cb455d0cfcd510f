#pragma once

#include "environment/EnvironmentMessaging.h"
#include "messageservice/KorvoMessageServiceHost.h"

#include <memory>

class EnvironmentMgr;

namespace KorvoCore {

class KorvoMessageService;

// The runtime's message service: it makes the service, answers what the
// service asks of the runtime (mode, MLS setting, switchboard and task
// service) and tells the environment manager that the service exists. The
// environment's network reset, MLS switches and data-retention updates reach
// the service here; the MLS switches are only logged, since this client has
// no MLS handler.
class KorvoRuntimeMessageService : public KorvoMessageServiceHost, public EnvironmentMessaging
{
public:
    explicit KorvoRuntimeMessageService(EnvironmentMgr *environment);
    ~KorvoRuntimeMessageService() override;

    KorvoMessageService *service() const { return m_service.get(); }

    // KorvoMessageServiceHost
    int runtimeMode() const override;
    int mlsServiceSetting() const override;
    bool switchboardLoggedIn() const override;
    void taskServiceLogin() override;
    void setConvoBackupHeld(bool held) override;
    void setContactBackupHeld(bool held) override;

    // EnvironmentMessaging: the read-receipt and typing managers answer the
    // rest once they exist.
    bool hasMessageService() const override;
    bool readReceiptInterfaceEnabled() const override { return false; }
    bool typingAllowedRemotely() const override { return false; }
    int applyReadReceiptConfig(const QJsonObject &, const QString &) override { return 0; }

private:
    void wireEnvironment();

    EnvironmentMgr *m_environment = nullptr;
    std::unique_ptr<KorvoMessageService> m_service;
};

} // namespace KorvoCore
