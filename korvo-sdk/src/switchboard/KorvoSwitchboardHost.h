#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

namespace KorvoCore {

class KorvoOutbox;

// What the switchboard link asks of the floors above it: the account's
// message numbers, the switches of the environment it may not read itself
// and its random source. The runtime hands in the real answers; the fallback
// answers keep the link usable on its own (numbers 0 / 1, every switch off,
// the system's random generator, the transport's switchboard URL).
class KorvoSwitchboardHost
{
public:
    virtual ~KorvoSwitchboardHost() = default;

    // The account's last server message sequence number.
    virtual qint64 lastServerMSN() const { return 0; }
    // The account's next client message number and the next one whose
    // confirmation it awaits; both only grow (a smaller or equal value is
    // refused). The fallback keeps them in memory.
    virtual qint64 nextClientMSN() const { return m_nextClientMSN; }
    virtual qint64 nextExpectedClientMSN() const { return m_nextExpectedClientMSN; }
    virtual bool setNextClientMSN(qint64 msn);
    virtual bool setNextExpectedClientMSN(qint64 msn);
    // The stored outbox message with this client MSN, or null.
    virtual KorvoOutbox *outboxForClientMsn(qint64 clientMsn) const;
    // The switchboard URL before the WebSocket mapping.
    virtual QString switchboardUrl() const;
    // The "switchboardDiagnostics" setting.
    virtual bool socketDiagnostics() const { return false; }
    // Developer logging on in an alpha or beta environment.
    virtual bool protocolTracing() const { return false; }
    // Everywhere but production.
    virtual bool profiling() const;
    // Client metrics enabled; analytics debug mode in the alpha environment.
    virtual bool clientMetricsEnabled() const { return false; }
    virtual bool latencyDebug() const { return false; }
    // The client type (0 and 2 disregard compliance bot pushes).
    virtual int clientType() const { return 1; }
    // The runtime mode (2 keeps download lines out of the log).
    virtual int runtimeMode() const { return 1; }
    // The application clock's current second; -1 without a clock.
    virtual qint64 appClockSecond() const { return -1; }
    // A uniformly drawn 32-bit value.
    virtual quint32 random32() const;

private:
    std::atomic<qint64> m_nextClientMSN{1};
    std::atomic<qint64> m_nextExpectedClientMSN{1};
};

} // namespace KorvoCore
