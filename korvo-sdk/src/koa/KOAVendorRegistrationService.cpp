#include "koa/KOAVendorRegistrationService.h"

#include "koa/KoaRegistrationHost.h"
#include "process/KorvoAppContext.h"
#include "process/KorvoLog.h"
#include "settings/KorvoSettings.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/UvoServiceRequestContext.h"
#include "transport/UvoV4SignerRequest.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>

#include <atomic>

namespace KorvoCore {

namespace {

// What outlives one service object: the configuration, the records in
// memory, the identifiers and the marks.
struct SharedState
{
    QMutex mutex;
    KoaDrsConfig config;
    KoaRegistrationRecord records[2]; // [0] primary, [1] secondary
    QString ids[2];
    int pollRetriesLeft = 0;
    KOAVendorRegistrationService::Limits limits;
};

SharedState &shared()
{
    static SharedState state;
    return state;
}

std::atomic<bool> g_forceReRegister{false};

int slot(bool primary)
{
    return primary ? 0 : 1;
}

KoaDrsConfig config()
{
    QMutexLocker lock(&shared().mutex);
    return shared().config;
}

QString keyPrefix(const KoaDrsConfig &config, const QString &id)
{
    const QString customer = config.customerId.isEmpty() ? QString() : config.customerId + QLatin1Char('/');
    return customer + id + QLatin1Char('/');
}

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

KOAVendorRegistrationService::KOAVendorRegistrationService(KoaRegistrationHost *host, QObject *parent)
    : QObject(parent), m_host(host)
{
    QSettings *servers = store();
    if (!servers) {
        qWarning() << "KOA:: NetworkServers settings object not created yet";
        return;
    }
    QMutexLocker lock(&shared().mutex);
    shared().ids[0] = KorvoSettings::koaUUID(servers, true);
    shared().ids[1] = KorvoSettings::koaUUID(servers, false);
}

KOAVendorRegistrationService::~KOAVendorRegistrationService() = default;

QSettings *KOAVendorRegistrationService::store() const
{
    return m_host ? m_host->serverListStore() : nullptr;
}

QString KOAVendorRegistrationService::envRegions() const
{
    return KorvoSettings::envKOARegions(store());
}

// ---- Process-wide state ----------------------------------------------------

void KOAVendorRegistrationService::setForceReRegister(bool force)
{
    g_forceReRegister = force;
}

bool KOAVendorRegistrationService::forceReRegister()
{
    return g_forceReRegister.load();
}

int KOAVendorRegistrationService::bootstrapMethod()
{
    return config().bootstrapMethod;
}

KoaRegistrationRecord KOAVendorRegistrationService::record(bool primary)
{
    QMutexLocker lock(&shared().mutex);
    return shared().records[slot(primary)];
}

QString KOAVendorRegistrationService::registrationId(bool primary)
{
    QMutexLocker lock(&shared().mutex);
    return shared().ids[slot(primary)];
}

QString KOAVendorRegistrationService::requestObjectKey(bool primary)
{
    return keyPrefix(config(), registrationId(primary)) + QStringLiteral("request.json");
}

QString KOAVendorRegistrationService::resultsObjectKey(bool primary)
{
    const KoaDrsConfig drs = config();
    return keyPrefix(drs, registrationId(primary)) + drs.objectName;
}

KOAVendorRegistrationService::Limits KOAVendorRegistrationService::limits()
{
    QMutexLocker lock(&shared().mutex);
    return shared().limits;
}

void KOAVendorRegistrationService::setLimits(const Limits &limits)
{
    QMutexLocker lock(&shared().mutex);
    shared().limits = limits;
}

void KOAVendorRegistrationService::resetSharedState()
{
    QMutexLocker lock(&shared().mutex);
    shared().config = KoaDrsConfig();
    shared().records[0] = shared().records[1] = KoaRegistrationRecord();
    shared().ids[0].clear();
    shared().ids[1].clear();
    shared().pollRetriesLeft = 0;
    g_forceReRegister = false;
}

// ---- Configuration ----------------------------------------------------------

bool KOAVendorRegistrationService::extractConfig(const QJsonObject &document)
{
    if (document.isEmpty()) {
        qCritical() << "KOA:: ERROR:: DRS ExtractConfig is Empty";
        return false;
    }
    // Taken as a whole or not at all: a half configuration is never used.
    KoaDrsConfig drs = config();
    const struct
    {
        const char *key;
        QString *field;
        const char *missing;
    } required[] = {
        {"bucketName", &drs.bucketName, "KOA:: ERROR:: ExtractConfig No BN available"},
        {"bucketRegion", &drs.bucketRegion, "KOA:: ERROR:: ExtractConfig No BR available"},
        {"accessKeyId", &drs.accessKeyId, "KOA:: ERROR:: ExtractConfig No AKI available"},
        {"secretAccessKey", &drs.secretAccessKey, "KOA:: ERROR:: ExtractConfig No SAK available"},
        {"groupKey", &drs.groupKey, "KOA:: ERROR:: ExtractConfig No GK available"},
        {"objectName", &drs.objectName, "KOA:: ERROR:: ExtractConfig No ON available"},
    };
    for (const auto &entry : required) {
        const QString key = QString::fromLatin1(entry.key);
        if (!document.contains(key)) {
            qCritical() << entry.missing;
            return false;
        }
        *entry.field = document.value(key).toString();
    }
    // The optional keys keep their earlier values when left out.
    if (document.contains(QStringLiteral("bootstrapMethod")))
        drs.bootstrapMethod = document.value(QStringLiteral("bootstrapMethod")).toInt();
    if (document.contains(QStringLiteral("customerId")))
        drs.customerId = document.value(QStringLiteral("customerId")).toString();
    QMutexLocker lock(&shared().mutex);
    shared().config = drs;
    return true;
}

// ---- Requests ---------------------------------------------------------------

bool KOAVendorRegistrationService::send(const QString &method, const QString &key, const QByteArray &body,
                                        Step step, std::function<void(UvoServiceRequestContext *)> done)
{
    if (!m_host)
        return false;
    const KoaDrsConfig drs = config();
    UvoV4SignerRequest signer;
    const auto headers = signer.signObjectStorageRequest({drs.accessKeyId, drs.secretAccessKey, QString()}, body,
                                                         drs.bucketRegion, false, drs.bucketName, key, method);
    auto *context = new UvoServiceRequestContext(signer.host(), requestType, 0);
    context->url = signer.requestUrl().toString();
    context->headers = QSharedPointer<QMap<QString, QString>>::create(headers);
    context->body = body;
    context->requestBody = body;
    context->httpKind = method == QLatin1String("PUT") ? KorvoHttpRequest::SignedPut : KorvoHttpRequest::SignedGet;
    if (step == Step::Poll)
        context->retriesLeft = 0;
    // Every reply is handled on this object's thread, one at a time.
    connect(context, &UvoServiceRequestContext::signalRequestCompleted, this, std::move(done), Qt::QueuedConnection);
    if (m_host->submitRequest(context))
        return true;
    delete context;
    return false;
}

void KOAVendorRegistrationService::after(std::function<void()> step)
{
    const Limits bounds = limits();
    const int delay = QRandomGenerator::global()->bounded(bounds.retryDelayMinMs,
                                                          std::max(bounds.retryDelayMinMs, bounds.retryDelayMaxMs) + 1);
    QTimer::singleShot(delay, this, std::move(step));
}

void KOAVendorRegistrationService::complete(bool result)
{
    m_result = result;
    emit signalRequestCompleted(this);
}

bool KOAVendorRegistrationService::replyTooLarge(const UvoServiceRequestContext *context, const char *what) const
{
    const int limit = limits().maxResultBytes;
    if (context->replyBody.size() <= limit)
        return false;
    qWarning().noquote() << QStringLiteral("KOA:: ") + QLatin1String(what) + QStringLiteral(" reply refused: ")
                                + QString::number(context->replyBody.size()) + QStringLiteral(" bytes, limit ")
                                + QString::number(limit);
    return true;
}

void KOAVendorRegistrationService::logFailure(const char *what, const UvoServiceRequestContext *context) const
{
    // The store's bodies can carry a cloud token: status and sizes only.
    QString text = context->errorText;
    const QString body = QString::fromUtf8(context->replyBody);
    if (!body.isEmpty() && text.endsWith(body))
        text.chop(body.size());
    const QString prefix = QStringLiteral("KOA:: Z4 ") + QLatin1String(what);
    qWarning().noquote() << prefix + QStringLiteral(" Errored: httpCode: ") + QString::number(context->httpStatus);
    qWarning().noquote() << prefix + QStringLiteral(" Errored text: ") + text;
    qDebug().noquote() << prefix + QStringLiteral(" Error raw data size: ")
                              + QString::number(context->replyBody.size());
}

// ---- Bootstrap method 0: read --------------------------------------------------

void KOAVendorRegistrationService::getRegistrationInfo(const QString &objectName)
{
    qDebug() << "KOA:: getKOAVendorRegInfo";
    const KoaRegistrationRecord primary = KoaRegistrationRecord::load(store(), true);
    {
        QMutexLocker lock(&shared().mutex);
        shared().records[0] = primary;
    }
    if (primary.isUsable(envRegions(), now())) {
        complete(true);
        return;
    }
    setForceReRegister(true);
    const QString key = objectName.isEmpty() ? config().objectName : objectName;
    qDebug() << "KOA:: Get call to Z4 for ip:port info";
    if (!send(QStringLiteral("GET"), key, QByteArray(), Step::Get,
              [this](UvoServiceRequestContext *context) { getDone(context); })) {
        qWarning() << "KOA:: ENRC class object couldnt be created";
        complete(false);
    }
}

void KOAVendorRegistrationService::getDone(UvoServiceRequestContext *context)
{
    if (!context) {
        qWarning() << "KOA::UvoServiceRequestContext response pointer is nullptr";
        complete(false);
        return;
    }
    bool ok = false;
    if (context->apiStatus != 0 || context->httpStatus != 200) {
        logFailure("get", context);
    } else if (!replyTooLarge(context, "Z4 get")) {
        qDebug().noquote() << QStringLiteral("KOA:: Z4 get results size: ") + QString::number(context->replyBody.size());
        ok = extractResults(QJsonDocument::fromJson(context->replyBody), true);
        if (ok)
            qInfo() << "KOA:: successful call to GET AS results";
    }
    context->deleteLater();
    complete(ok);
}

// ---- Other bootstrap methods: write and poll ---------------------------------------

bool KOAVendorRegistrationService::promoteSecondary()
{
    QSettings *servers = store();
    {
        QMutexLocker lock(&shared().mutex);
        shared().records[0] = shared().records[1];
        shared().records[0].hardExpiry = 0;
        shared().records[1] = KoaRegistrationRecord();
    }
    setForceReRegister(true);
    saveKOAProxySettings(false);
    saveKOAProxySettings(true);
    // The old primary's hard expiry is not the promoted record's: the next
    // successful start fixes a new one.
    if (servers)
        KorvoSettings::setHardExpiryTs(servers, 0);
    return true;
}

QByteArray KOAVendorRegistrationService::requestObject(bool force) const
{
    QJsonObject request;
    if (force) {
        request.insert(QStringLiteral("force"), true);
        const int lastError = KorvoSettings::lastKOAErrorCode(store());
        request.insert(QStringLiteral("reason"),
                       lastError != 0 ? QStringLiteral("Last Start Tunnel Error Code: ") + QString::number(lastError)
                                      : QStringLiteral("Client Network Error"));
    }
    request.insert(QStringLiteral("pad"), QUuid::createUuid().toString().mid(1, 24).toUpper());
    request.insert(QStringLiteral("platform"), m_host ? m_host->platformText() : QString());
    request.insert(QStringLiteral("client_info"), m_host ? m_host->clientInfo() : QString());
    request.insert(QStringLiteral("version"), m_host ? m_host->applicationVersion() : QString());
    const QString regions = envRegions();
    request.insert(QStringLiteral("koaRegions"), regions);
    qInfo().noquote() << QStringLiteral("KOA:: Requested Region: ") + regions;
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

void KOAVendorRegistrationService::refreshRegistration(bool force, bool primary)
{
    qInfo() << "KOA:: putRequestKOAConfig, is Primary:" << primary;
    QSettings *servers = store();
    if (!KorvoSettings::forceKOA(servers) && !KorvoSettings::enableProxy(m_host ? m_host->mainStore() : nullptr))
        qInfo() << "KOA:: Korvo open Access is not enabled. No request required.";
    const KoaRegistrationRecord first = KoaRegistrationRecord::load(servers, true);
    const KoaRegistrationRecord second = KoaRegistrationRecord::load(servers, false);
    {
        QMutexLocker lock(&shared().mutex);
        shared().records[0] = first;
        shared().records[1] = second;
    }
    const QString regions = envRegions();
    const bool firstUsable = first.isUsable(regions, now());
    const bool secondUsable = second.isUsable(regions, now());
    if (!primary) {
        if (secondUsable) {
            qDebug() << "KOA:: KOAVendor regInfo info valid so return.";
            complete(true);
            return;
        }
        qInfo() << "KOA:: KOAVendor secondary regInfo info need refresh";
    } else {
        if (firstUsable || secondUsable) {
            if (!firstUsable)
                promoteSecondary();
            complete(true);
            return;
        }
        qInfo() << "KOA:: KOAVendor primary regInfo info need refresh";
    }
    setForceReRegister(true);
    const QByteArray body = requestObject(force);
    if (registrationId(primary).isEmpty())
        createRegistrationId(primary);
    const KoaDrsConfig drs = config();
    qDebug().noquote() << QStringLiteral("KOA:: BucketName::") + KorvoLog::userData(drs.bucketName);
    qDebug().noquote() << QStringLiteral("KOA:: requestObjectName::") + KorvoLog::userData(requestObjectKey(primary));
    qDebug().noquote() << (primary ? QStringLiteral("KOA:: m_koaUUID::") : QStringLiteral("KOA:: m_koaUUID2::"))
                              + KorvoLog::userData(registrationId(primary));
    qDebug() << "KOA:: PUT call to Z4 for ip:port info";
    if (!send(QStringLiteral("PUT"), requestObjectKey(primary), body, Step::Put,
              [this, force, primary](UvoServiceRequestContext *context) { putDone(context, force, primary); })) {
        qWarning() << "UvoServiceRequestContext response pointer is nullptr";
        complete(false);
    }
}

void KOAVendorRegistrationService::putDone(UvoServiceRequestContext *context, bool force, bool primary)
{
    if (context->apiStatus == 0 && context->httpStatus == 200) {
        qDebug().noquote() << QStringLiteral("KOA:: Z4 Put results size: ") + QString::number(context->replyBody.size());
        qInfo() << "KOA:: successful call to put AS PUT results";
        {
            QMutexLocker lock(&shared().mutex);
            shared().pollRetriesLeft = pollRetries;
        }
        const QString resultsKey = resultsObjectKey(primary);
        after([this, resultsKey, primary, force] { startPolling(resultsKey, primary, !force); });
        context->deleteLater();
        return;
    }
    logFailure("PUT", context);
    const bool answered = context->httpStatus != 0;
    context->deleteLater();
    if (answered) {
        complete(false);
        return;
    }
    if (++m_putRepeats > limits().maxPutRepeats) {
        qWarning().noquote() << QStringLiteral("KOA:: No answer to the registration request after ")
                                    + QString::number(m_putRepeats) + QStringLiteral(" attempts, giving up.");
        complete(false);
        return;
    }
    qInfo() << " KOA:: No internet connectivity retrying after sometime for koavendor details.";
    after([this, force, primary] { refreshRegistration(force, primary); });
}

void KOAVendorRegistrationService::startPolling(const QString &resultsKey, bool primary, bool allowForce)
{
    int left = 0;
    {
        QMutexLocker lock(&shared().mutex);
        left = shared().pollRetriesLeft;
    }
    qInfo().noquote() << QStringLiteral("KOA::KOAVendor config fetch polling started retry no: ")
                             + QString::number(left);
    const QString key = resultsKey.isEmpty() ? config().objectName : resultsKey;
    qDebug() << "KOA:: startpolling Get call to Z4 for ip:port info";
    if (!send(QStringLiteral("GET"), key, QByteArray(), Step::Poll,
              [this, resultsKey, primary, allowForce](UvoServiceRequestContext *context) {
                  pollDone(context, resultsKey, primary, allowForce);
              })) {
        qWarning() << "KOA:: UvoServiceRequestContext response pointer is nullptr";
        complete(false);
    }
}

void KOAVendorRegistrationService::pollDone(UvoServiceRequestContext *context, const QString &resultsKey,
                                            bool primary, bool allowForce)
{
    const int status = context->httpStatus;
    const bool fetched = context->apiStatus == 0 && status == 200 && !replyTooLarge(context, "startPolling");
    if (fetched && extractResults(QJsonDocument::fromJson(context->replyBody), primary)) {
        qDebug().noquote() << QStringLiteral("KOA:: startPolling :: Z4 get results successful, size: ")
                                  + QString::number(context->replyBody.size());
        qInfo() << "KOA:: successful call to GET AS results";
        context->deleteLater();
        complete(true);
        return;
    }
    const QString regions = envRegions();
    if (record(true).isUsable(regions, now()) && record(false).isUsable(regions, now())) {
        qInfo().noquote() << QStringLiteral("KOA:: Both primary and secondary are valid. No further long polling "
                                            "required: HttpStatus: ")
                                 + QString::number(status);
        context->deleteLater();
        complete(true);
        return;
    }
    QString text = context->errorText;
    const QString body = QString::fromUtf8(context->replyBody);
    if (!body.isEmpty() && text.endsWith(body))
        text.chop(body.size());
    qInfo().noquote() << QStringLiteral("KOA:: This is harmless error: KOA::startPolling:: Z4 get Errored: httpCode: ")
                             + QString::number(status);
    qInfo().noquote() << QStringLiteral("KOA:: This is harmless error: KOA::startPolling:: Z4 get Errored text: ")
                             + text;
    context->deleteLater();
    int left = 0;
    {
        QMutexLocker lock(&shared().mutex);
        left = shared().pollRetriesLeft;
        if (left > 0 && status != 0)
            --shared().pollRetriesLeft;
    }
    if (status == 0 && ++m_unansweredPolls > limits().maxUnansweredPolls) {
        qWarning().noquote() << QStringLiteral("KOA:: No answer to ") + QString::number(m_unansweredPolls)
                                    + QStringLiteral(" polls, giving up.");
        complete(false);
        return;
    }
    if (left > 0) {
        after([this, resultsKey, primary, allowForce] { startPolling(resultsKey, primary, allowForce); });
        return;
    }
    if (allowForce && primary) {
        qInfo() << "Making force request for new regInfo";
        refreshRegistration(true, primary);
        return;
    }
    qWarning() << "KOA:: No more retries available. Calling failed to seek koaVendor config";
    complete(false);
}

// ---- Results ------------------------------------------------------------------

bool KOAVendorRegistrationService::extractResults(const QJsonDocument &document, bool primary)
{
    const QJsonObject results = document.object();
    const int errorCode = results.value(QStringLiteral("errorCode")).toInt();
    if (errorCode != 0) {
        qWarning().noquote() << QStringLiteral("KOA:: Vendor Two registration failed with errorCode: ")
                                    + QString::number(errorCode) + QStringLiteral(" Error String : ")
                                    + KorvoLog::userData(results.value(QStringLiteral("errorMessage")).toString());
        return false;
    }
    if (!results.contains(QStringLiteral("koa"))) {
        qWarning() << "KOA:: Key error: Incorrect data for proxy registration.";
        return false;
    }
    const QJsonArray servers =
        results.value(QStringLiteral("koa")).toObject().value(QStringLiteral("preRegistrationServers")).toArray();
    if (servers.isEmpty()) {
        qWarning() << " KOA:: Info not available for proxy registration.";
        return false;
    }
    const QJsonObject entry = servers.at(QRandomGenerator::global()->bounded(int(servers.size()))).toObject();
    const QString ip = entry.value(QStringLiteral("ip")).toString();
    const int port = entry.value(QStringLiteral("port")).toInt();
    if (ip.isEmpty() || port <= 0 || port > 65535) {
        // Unusable as it stands: stored, it would only be refused at the next start.
        qWarning() << " KOA:: Info not available for proxy registration.";
        return false;
    }
    if (bootstrapMethod() == 1 && ip == KorvoSettings::lastSetRegIP(store())) {
        qInfo() << "KOA:: Same regInfo need to fetch again";
        return false;
    }
    KoaRegistrationRecord filled;
    filled.regIP = ip;
    filled.regPort = port;
    filled.regServerTTL = entry.value(QStringLiteral("expiryTime")).toVariant().toLongLong();
    filled.maxUsageTime = entry.value(QStringLiteral("maxUsageTime")).toVariant().toLongLong();
    filled.cloudToken = entry.value(QStringLiteral("cloudToken")).toString();
    filled.koaRegions = envRegions();
    const bool fixExpiry = primary && bootstrapMethod() == 0;
    if (fixExpiry) {
        if (filled.maxUsageTime == 0)
            filled.maxUsageTime = defaultMaxUsageSeconds;
        filled.hardExpiry = now() + filled.maxUsageTime;
    }
    {
        QMutexLocker lock(&shared().mutex);
        shared().records[slot(primary)] = filled;
    }
    saveKOAProxySettings(primary);
    // A new primary record's hard expiry is fixed here (read-only objects) or
    // at its first successful start; never the old record's.
    if (primary && store())
        KorvoSettings::setHardExpiryTs(store(), filled.hardExpiry);
    return true;
}

void KOAVendorRegistrationService::saveKOAProxySettings(bool primary)
{
    QSettings *servers = store();
    if (!servers) {
        qWarning() << "KOA:: NetworkServers object not created saveSettings for vizadOdixy failed";
        return;
    }
    record(primary).save(servers, primary);
}

void KOAVendorRegistrationService::createRegistrationId(bool primary)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    {
        QMutexLocker lock(&shared().mutex);
        shared().ids[slot(primary)] = id;
    }
    if (QSettings *servers = store())
        KorvoSettings::setKOAUUID(servers, id, primary);
}

void KOAVendorRegistrationService::clearVendorFiles()
{
    qInfo() << "KOA:: Clear KOAVendor locally stored files";
    QDir folder(KorvoAppContext::dataDirectory() + QStringLiteral("KOAVendor"));
    if (!folder.exists())
        return;
    // The folder itself stays, owner-only, for the running tunnel manager.
    const auto entries = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

} // namespace KorvoCore
