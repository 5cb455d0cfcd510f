#pragma once

#include "transport/KorvoRequestContext.h"

#include <QStringList>

// Fetches the network configuration of a security group ("GET NETWORK
// CONFIG", "/getNetworkConfig.php", in session): server hosts and pins,
// voice/video hosts, pinning on or off, the compliance bot, the KOA proxy
// configuration and the consent popup. The pinning switch and the consent
// popup take effect at once; the creator reads the rest on completion.
class KorvoGetNetworkConfigContext : public KorvoCore::KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int getNetworkConfigType = 66;
    static constexpr int configRetries = 3;

    KorvoGetNetworkConfigContext(KorvoCore::KorvoSession *session, const QString &securityGroupId, int modifyTime);
    ~KorvoGetNetworkConfigContext() override;

    QString securityGroupId;
    int modifyTime = 0;
    QStringList hosts;
    QStringList voiceVideoHosts;
    QStringList certificates;
    bool configReceived = true;
    int proxyConfigTimestamp = 0;
    QString proxyConfigV1;
    bool complianceBotEnabled = false;
    QString complianceBotKey;
    QString complianceBotName;
    QString complianceBotUname;

    bool succeeded() const { return apiStatus == ApiSuccess && result == 1; }

    KorvoCore::KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    bool buildRequestJson(QJsonObject &json) override;
    bool processResultObject(const QJsonObject &object) override;

signals:
    void signalRequestCompleted(KorvoGetNetworkConfigContext *context);

private:
    void takePinning(const QJsonObject &object);
    void takeComplianceBot(const QJsonObject &bot);
    void takeConsentPopup(const QJsonObject &popup);
};
