#include "servers/KorvoGetNetworkConfigContext.h"

#include "environment/EnvironmentAccount.h"
#include "environment/EnvironmentMgr.h"
#include "servers/KorvoNetworkRequestForm.h"
#include "settings/KorvoSettings.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

namespace {

// The non-empty strings of an array, each passed through `shape`.
template<typename Shape>
QStringList strings(const QJsonArray &array, Shape shape)
{
    QStringList out;
    for (const QJsonValue &entry : array) {
        const QString text = entry.toString();
        if (!text.isEmpty())
            out << shape(text);
    }
    return out;
}

} // namespace

KorvoGetNetworkConfigContext::KorvoGetNetworkConfigContext(KorvoCore::KorvoSession *session, const QString &group,
                                                           int modified)
    : KorvoRequestContext(getNetworkConfigType, 0, session, 0), securityGroupId(group), modifyTime(modified)
{
    retriesLeft = configRetries;
}

KorvoGetNetworkConfigContext::~KorvoGetNetworkConfigContext() = default;

bool KorvoGetNetworkConfigContext::buildRequestJson(QJsonObject &json)
{
    json.insert(QStringLiteral("allow_empty_config"), true);
    return true;
}

KorvoCore::KorvoHttpRequest *KorvoGetNetworkConfigContext::createRequest()
{
    elapsedTimer.start();
    return KorvoNetworkRequestForm::make(this, QStringLiteral("/getNetworkConfig.php"));
}

bool KorvoGetNetworkConfigContext::processResponse()
{
    logElapsedTime(QStringLiteral("Response received."));
    const bool ok = KorvoNetworkRequestForm::finishReply(this);
    if (ok)
        logElapsedTime(QStringLiteral("Response successfully processed."));
    emit signalRequestCompleted(this);
    return ok;
}

bool KorvoGetNetworkConfigContext::handleNetworkError(bool noRetry)
{
    if (!retryWithBackoff(noRetry))
        return false; // sent again
    emit signalRequestCompleted(this);
    return true;
}

bool KorvoGetNetworkConfigContext::processResultObject(const QJsonObject &object)
{
    const QString name = typeName();
    takePinning(object);
    const QJsonValue hostList = object.value(QStringLiteral("hosts"));
    if (hostList.isArray()) {
        qDebug().noquote() << name + QStringLiteral(": Total Servers = ") + QString::number(hostList.toArray().size());
        hosts = strings(hostList.toArray(), [](const QString &host) { return QStringLiteral("https://") + host; });
    }
    const QJsonValue certList = object.value(QStringLiteral("certificates"));
    if (certList.isArray()) {
        qDebug().noquote() << name + QStringLiteral(": Total Certificates = ")
                                  + QString::number(certList.toArray().size());
        certificates = strings(certList.toArray(), [](const QString &pem) { return pem; });
    }
    if (object.contains(QStringLiteral("complianceBot")))
        takeComplianceBot(object.value(QStringLiteral("complianceBot")).toObject());
    if (object.contains(QStringLiteral("censorshipProxyConfigTimestamp"))) {
        proxyConfigTimestamp = object.value(QStringLiteral("censorshipProxyConfigTimestamp")).toInt();
        qDebug().noquote() << name + QStringLiteral(": Proxy Config Modify Time = ")
                                  + QString::number(proxyConfigTimestamp);
    }
    if (object.contains(QStringLiteral("censorshipProxyConfigV1"))) {
        proxyConfigV1 = object.value(QStringLiteral("censorshipProxyConfigV1")).toString();
        qInfo().noquote() << name + QStringLiteral("KOA:: m_proxyConfigV1:: ")
                                 + (proxyConfigV1.isEmpty() ? QStringLiteral("empty") : QStringLiteral("not empty"));
    }
    configReceived = true;
    const QJsonValue vvList = object.value(QStringLiteral("voiceVideoHosts"));
    if (vvList.isArray()) {
        qDebug().noquote() << name + QStringLiteral(": Total Voice/Video Servers = ")
                                  + QString::number(vvList.toArray().size());
        for (const QJsonValue &entry : vvList.toArray())
            qDebug().noquote() << name + QStringLiteral(": adding voice/video server ") + entry.toString();
        voiceVideoHosts = strings(vvList.toArray(), [](const QString &host) { return host; });
    }
    const QJsonValue popup = object.value(QStringLiteral("consentPopup"));
    if (popup.isObject())
        takeConsentPopup(popup.toObject());
    return true;
}

void KorvoGetNetworkConfigContext::takePinning(const QJsonObject &object)
{
    KorvoSettings *settings = KorvoSettings::instance();
    const QString key = QStringLiteral("certificatePinningEnabled");
    QString source = QStringLiteral("(current client settings, missing from server response)");
    if (object.contains(key)) {
        KorvoSettings::setCertPinningEnabled(settings, object.value(key).toBool());
        source = QStringLiteral("(server response)");
    }
    qInfo().noquote() << typeName() + source + QStringLiteral(": SSL certificate pinning is ")
                             + (KorvoSettings::certPinningEnabled(settings) ? QStringLiteral("ENABLED")
                                                                            : QStringLiteral("DISABLED"));
}

void KorvoGetNetworkConfigContext::takeComplianceBot(const QJsonObject &bot)
{
    if (bot.contains(QStringLiteral("isComplianceBotEnabled")))
        complianceBotEnabled = bot.value(QStringLiteral("isComplianceBotEnabled")).toBool();
    if (!complianceBotEnabled)
        return;
    if (bot.contains(QStringLiteral("complianceBotKey")))
        complianceBotKey = bot.value(QStringLiteral("complianceBotKey")).toString();
    if (bot.contains(QStringLiteral("complianceBotName")))
        complianceBotName = bot.value(QStringLiteral("complianceBotName")).toString();
    if (bot.contains(QStringLiteral("complianceBotUname")))
        complianceBotUname = bot.value(QStringLiteral("complianceBotUname")).toString();
}

void KorvoGetNetworkConfigContext::takeConsentPopup(const QJsonObject &popup)
{
    // The environment manager and its account live on the GUI thread; the
    // reply runs on the request worker, so the hand-over is queued there.
    QPointer<EnvironmentMgr> environment = KorvoRequestContext::environment();
    if (!environment)
        return;
    QMetaObject::invokeMethod(
        environment.data(),
        [environment, popup]() {
            if (!environment)
                return;
            EnvironmentAccount *account = environment->session();
            if (account && !account->storedConsentPopupConfig().isEmpty())
                return; // the account's own configuration wins
            environment->setConsentPopupConfig(popup);
        },
        Qt::AutoConnection);
}
