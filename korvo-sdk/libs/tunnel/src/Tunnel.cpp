#include "Tunnel.h"
#include "TunnelScript.h"

#include "SocksRelay.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct State
{
    QMutex mutex;
    TunnelLogCallback log = nullptr;
    QList<int> codes;
    QStringList startLog;
    int delayMs = 0;
    QHash<QString, QString> aliases;
    QList<int> timeouts;
    QStringList registrations;
    int stops = 0;
    std::unique_ptr<SocksRelay> relay;
};

State &state()
{
    static State s;
    return s;
}

char *copyText(const QByteArray &bytes)
{
    char *text = static_cast<char *>(std::malloc(size_t(bytes.size()) + 1));
    if (text)
        std::memcpy(text, bytes.constData(), size_t(bytes.size()) + 1);
    return text;
}

QString errorFor(int code)
{
    switch (code) {
    case 0:
    case 1:
        return {};
    case 2:
        return QStringLiteral("Registration server did not answer.");
    case 3:
        return QStringLiteral("Registration refused.");
    case 10:
        return QStringLiteral("Tunnel set-up timed out.");
    default:
        return QStringLiteral("Tunnel error ") + QString::number(code) + QLatin1Char('.');
    }
}

} // namespace

extern "C" {

void TunnelSetLogCallback(TunnelLogCallback callback)
{
    QMutexLocker lock(&state().mutex);
    state().log = callback;
}

char *TunnelStart(const char *groupKey, const char *registration, const char *folder, int timeoutMs)
{
    (void)groupKey;
    (void)folder;
    State &s = state();
    int code = 0;
    int delay = 0;
    QStringList lines;
    TunnelLogCallback log = nullptr;
    {
        QMutexLocker lock(&s.mutex);
        s.timeouts << timeoutMs;
        s.registrations << QString::fromUtf8(registration ? registration : "");
        if (!s.codes.isEmpty())
            code = s.codes.takeFirst();
        delay = s.delayMs;
        lines = s.startLog;
        s.startLog.clear();
        log = s.log;
    }
    QElapsedTimer took;
    took.start();
    if (log) {
        for (const QString &line : std::as_const(lines))
            log(3, line.toUtf8().constData());
    }
    if (delay > 0)
        QThread::msleep(ulong(delay));
    int port = 0;
    if (code == 0) {
        QMutexLocker lock(&s.mutex);
        s.relay.reset();
        s.relay = std::make_unique<SocksRelay>(s.aliases);
        port = s.relay->start();
        if (port == 0)
            code = 12;
    }
    const QJsonObject answer{{QStringLiteral("Code"), code},
                             {QStringLiteral("Error"), errorFor(code)},
                             {QStringLiteral("ConnectTimeMs"), double(took.elapsed())},
                             {QStringLiteral("SOCKSProxyPort"), port},
                             {QStringLiteral("HTTPProxyPort"), 0}};
    return copyText(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

void TunnelStop(void)
{
    QMutexLocker lock(&state().mutex);
    ++state().stops;
    state().relay.reset();
}

char *TunnelCheckStatus(void)
{
    QMutexLocker lock(&state().mutex);
    const QJsonObject answer{{QStringLiteral("Connected"), state().relay != nullptr}};
    return copyText(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

void TunnelFreeText(char *text)
{
    std::free(text);
}

} // extern "C"

namespace TunnelScript {

void setCodes(const QList<int> &codes)
{
    QMutexLocker lock(&state().mutex);
    state().codes = codes;
}

void setStartLogLines(const QStringList &lines)
{
    QMutexLocker lock(&state().mutex);
    state().startLog = lines;
}

void setStartDelayMs(int ms)
{
    QMutexLocker lock(&state().mutex);
    state().delayMs = ms;
}

void setHostAlias(const QString &name, const QString &address)
{
    QMutexLocker lock(&state().mutex);
    state().aliases.insert(name, address);
}

QList<int> startTimeouts()
{
    QMutexLocker lock(&state().mutex);
    return state().timeouts;
}

QStringList startRegistrations()
{
    QMutexLocker lock(&state().mutex);
    return state().registrations;
}

int stopCalls()
{
    QMutexLocker lock(&state().mutex);
    return state().stops;
}

int relayedConnections()
{
    QMutexLocker lock(&state().mutex);
    return state().relay ? state().relay->connections.load() : 0;
}

void reset()
{
    QMutexLocker lock(&state().mutex);
    State &s = state();
    s.relay.reset();
    s.log = nullptr;
    s.codes.clear();
    s.startLog.clear();
    s.delayMs = 0;
    s.aliases.clear();
    s.timeouts.clear();
    s.registrations.clear();
    s.stops = 0;
}

} // namespace TunnelScript
