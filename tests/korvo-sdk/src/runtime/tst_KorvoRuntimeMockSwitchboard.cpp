// Runtime mode 0: the session the runtime makes for the in-process switchboard
// server seals and unseals as a signed-in session does, so the link's frames
// (the presence after log-on first) reach the server.
#include "Switchboard.pb.h"
#include "runtime/KorvoRuntimeMockSwitchboard.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionCrypto.h"
#include "session/KorvoSessionState.h"
#include "support/LogCapture.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "switchboard/KorvoSwitchboardTypes.h"
#include "switchboard/mock/KorvoMockService.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace KorvoCore;

class tst_KorvoRuntimeMockSwitchboard : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void madeSessionSealsAndUnseals();
    void linkFramesReachTheMock();
};

namespace {

bool anySealingFailure(const LogCapture &log)
{
    for (const QString &line : log.lines()) {
        if (line.contains(QStringLiteral("activeSessionEncodeDataGCM error"))
            || line.contains(QStringLiteral("activeSessionDecodeDataGCM error")))
            return true;
    }
    return false;
}

} // namespace

void tst_KorvoRuntimeMockSwitchboard::cleanup()
{
    KorvoSessionState::clearActiveKeys();
}

void tst_KorvoRuntimeMockSwitchboard::madeSessionSealsAndUnseals()
{
    KorvoSessionState::clearActiveKeys();
    const std::unique_ptr<KorvoSession> session = KorvoRuntimeMockSwitchboard::makeSession(2);
    QCOMPARE(KorvoSessionState::activeSession(), session.get());
    QVERIFY(KorvoSessionState::sessionUsable());
    QCOMPARE(KorvoSessionState::activeSessionKey().size(), 33); // cipher id and 32 key bytes

    const QByteArray plain("presence frame");
    QByteArray sealed;
    QCOMPARE(activeSessionEncodeDataGCM(session.get(), plain, sealed, false), int(SessionCryptoDone));
    QVERIFY(!sealed.contains(plain));
    QByteArray opened;
    QCOMPARE(activeSessionDecodeDataGCM(session.get(), sealed, opened, false), int(SessionCryptoDone));
    QCOMPARE(opened, plain);

    // Each made session has a key of its own.
    const QByteArray first = KorvoSessionState::activeSessionKey();
    const std::unique_ptr<KorvoSession> again = KorvoRuntimeMockSwitchboard::makeSession(2);
    QVERIFY(KorvoSessionState::activeSessionKey() != first);
}

void tst_KorvoRuntimeMockSwitchboard::linkFramesReachTheMock()
{
    const std::unique_ptr<KorvoSession> session = KorvoRuntimeMockSwitchboard::makeSession(1);
    KorvoMockService mock(session.get(), QStringLiteral("MockServer"), 0);
    QTRY_VERIFY(mock.listenPort() != 0);
    KorvoSwitchboardOptions options;
    options.mockMode = true;
    options.mockPort = mock.listenPort();
    KorvoSwitchboardService link(options);

    LogCapture log;
    // Logging on with presence on sends the presence frame, sealed.
    link.login(session.get(), QString(), QString(), QString(), QString(), true);
    QTRY_COMPARE(link.linkState(), int(SBLoggedIn));
    QVERIFY(link.enablePresence(session.get(), 2));
    // The end of the download comes back through the link's thread after the
    // presence frames were sealed and sent there.
    emit mock.signalSendEndSync();
    QTRY_COMPARE(link.syncPhase(), int(SyncOnLoginSyncEnd));
    QVERIFY2(!anySealingFailure(log), qPrintable(log.lines().join(QLatin1Char('\n'))));

    // The mock unseals with the same session: a sealed device sync from a
    // second client is read.
    QWebSocket second;
    second.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(mock.listenPort())));
    QTRY_COMPARE(second.state(), QAbstractSocket::ConnectedState);
    SwitchboardMessage sync;
    sync.mutable_device_sync();
    std::string bytes;
    QVERIFY(sync.SerializeToString(&bytes));
    QByteArray sealed;
    QCOMPARE(activeSessionEncodeDataGCM(session.get(), QByteArray::fromStdString(bytes), sealed, false),
             int(SessionCryptoDone));
    second.sendBinaryMessage(sealed);
    QTRY_VERIFY(log.contains(QStringLiteral("MOCK THREAD: Received device sync message.")));
    QVERIFY(!anySealingFailure(log));
    QVERIFY(!log.contains(QStringLiteral("MOCK THREAD: Error - Protocol Buffer Parsing Error.")));
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeMockSwitchboard)
#include "tst_KorvoRuntimeMockSwitchboard.moc"
