#include "RVX.h"
#include "RVXStandIn.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

struct InitRecord
{
    std::vector<QByteArray> storage;
    std::vector<const char *> argv;
    RVXInitParams params;

    InitRecord(const QList<QByteArray> &arguments, const char *key = "0123abcD", uint64_t version = 3)
    {
        for (const QByteArray &argument : arguments)
            storage.push_back(argument);
        for (const QByteArray &argument : storage)
            argv.push_back(argument.constData());
        std::memset(&params, 0, sizeof params);
        params.version = version;
        params.buildKey = key;
        params.argc = int32_t(argv.size());
        params.argv = argv.data();
        params.one = 1;
    }
};

} // namespace

class tst_RvxLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { RVXShutdown(); }

    void refusesBadInitRecords_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<quint64>("version");
        const QList<QByteArray> good{"KorvoRVX", "--userId", "u1"};
        QTest::newRow("version 2") << good << QByteArray("0123abcd") << quint64(2);
        QTest::newRow("key too short") << good << QByteArray("0123abc") << quint64(3);
        QTest::newRow("key too long") << good << QByteArray("0123abcde") << quint64(3);
        QTest::newRow("key not hex") << good << QByteArray("0123abcg") << quint64(3);
        QTest::newRow("argc 4") << QList<QByteArray>{"KorvoRVX", "--userId", "u1", "--log-file-append"}
                                << QByteArray("0123abcd") << quint64(3);
        QTest::newRow("no --userId") << QList<QByteArray>{"KorvoRVX", "--user", "u1"} << QByteArray("0123abcd")
                                     << quint64(3);
        QTest::newRow("wrong log switch")
            << QList<QByteArray>{"KorvoRVX", "--userId", "u1", "--log-file", "/tmp/x.txt"}
            << QByteArray("0123abcd") << quint64(3);
        QTest::newRow("empty log path") << QList<QByteArray>{"KorvoRVX", "--userId", "u1", "--log-file-append", ""}
                                        << QByteArray("0123abcd") << quint64(3);
    }

    void refusesBadInitRecords()
    {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QByteArray, key);
        QFETCH(quint64, version);
        InitRecord record(arguments, key.constData(), version);
        QCOMPARE(RVXInitialize(&record.params), int32_t(RVXErrorInvalidArgument));
        QCOMPARE(RVXGetLastError(), int32_t(RVXErrorInvalidArgument));
        QCOMPARE(RVXSetCommandLineParam("WASAPI", nullptr), int32_t(RVXErrorNotInitialized));
    }

    void refusesNullRecord()
    {
        QCOMPARE(RVXInitialize(nullptr), int32_t(RVXErrorInvalidArgument));
    }

    void keepsArgumentsAndOptionsOnlyWhileStarted()
    {
        InitRecord record({"KorvoRVX", "--userId", "user-7"});
        QCOMPARE(RVXInitialize(&record.params), 0);
        char text[64];
        QCOMPARE(RVXStandInGetArgument(2, text, sizeof text), 0);
        QCOMPARE(QByteArray(text), QByteArray("user-7"));
        QCOMPARE(RVXSetCommandLineParam("WASAPI", nullptr), 0);
        QCOMPARE(RVXSetCommandLineParam("eventId", "ev-1"), 0);
        QCOMPARE(RVXStandInGetOption("eventId", text, sizeof text), 0);
        QCOMPARE(QByteArray(text), QByteArray("ev-1"));
        QCOMPARE(RVXStandInGetOption("WASAPI", text, sizeof text), 0);
        QCOMPARE(RVXRemoveCommandLineParam("WASAPI"), 0);
        QCOMPARE(RVXStandInGetOption("WASAPI", text, sizeof text), int32_t(RVXErrorNotFound));

        QCOMPARE(RVXShutdown(), 0);
        QCOMPARE(RVXStandInGetOption("eventId", text, sizeof text), int32_t(RVXErrorNotFound));
        QCOMPARE(RVXShutdown(), int32_t(RVXErrorNotInitialized));
        QCOMPARE(RVXLogEnable(), int32_t(RVXErrorNotInitialized));
    }

    void recordsSimulationAndCertificates()
    {
        InitRecord record({"KorvoRVX", "--userId", "u"});
        QCOMPARE(RVXInitialize(&record.params), 0);
        const int32_t latency = 120;
        const double drop = 0.25;
        QCOMPARE(RVXNetSimulationSetProperty("latency", &latency, 4), 0);
        QCOMPARE(RVXNetSimulationSetProperty("dropProb", &drop, 8), 0);
        QCOMPARE(RVXNetSimulationSetProperty("jitter", &latency, 3), int32_t(RVXErrorInvalidArgument));
        int32_t readLatency = 0;
        uint32_t size = sizeof readLatency;
        QCOMPARE(RVXStandInGetSimulation("latency", &readLatency, &size), 0);
        QCOMPARE(readLatency, latency);
        double readDrop = 0;
        size = sizeof readDrop;
        QCOMPARE(RVXStandInGetSimulation("dropProb", &readDrop, &size), 0);
        QCOMPARE(readDrop, drop);

        const char *pems[] = {"-----BEGIN CERTIFICATE-----\nA\n-----END CERTIFICATE-----\n",
                              "-----BEGIN CERTIFICATE-----\nB\n-----END CERTIFICATE-----\n"};
        QCOMPARE(RVXSetServerCertificates(pems, 2), 0);
        QCOMPARE(RVXStandInCertificateCount(), 2);
        QCOMPARE(RVXSetServerCertificates(nullptr, 1), int32_t(RVXErrorInvalidArgument));
    }

    void logFileGrowsOnlyWhileEnabled()
    {
        QTemporaryDir dir;
        const QByteArray path = dir.filePath(QStringLiteral("rvx.txt")).toUtf8();
        InitRecord record({"KorvoRVX", "--userId", "u", "--log-file-append", path});
        QCOMPARE(RVXInitialize(&record.params), 0);
        QCOMPARE(QFile(QString::fromUtf8(path)).size(), qint64(0));

        QCOMPARE(RVXLogEnable(), 0);
        QCOMPARE(RVXStandInIsLogging(), 1);
        QCOMPARE(RVXSetCommandLineParam("nonProduction", nullptr), 0);
        RVXHubCleanupResources();
        const qint64 whileEnabled = QFile(QString::fromUtf8(path)).size();
        QVERIFY(whileEnabled > 0);

        QCOMPARE(RVXLogDisable(), 0);
        const qint64 afterDisable = QFile(QString::fromUtf8(path)).size();
        RVXHubCleanupResources();
        RVXHubCleanupResources();
        QCOMPARE(QFile(QString::fromUtf8(path)).size(), afterDisable);
    }

    void lastErrorIsPerThread()
    {
        QCOMPARE(RVXLogEnable(), int32_t(RVXErrorNotInitialized));
        int32_t otherThreadError = -1;
        std::thread other([&] { otherThreadError = RVXGetLastError(); });
        other.join();
        QCOMPARE(otherThreadError, int32_t(RVXErrorNone));
        QCOMPARE(RVXGetLastError(), int32_t(RVXErrorNotInitialized));
    }

    void versions()
    {
        uint32_t major = 0, minor = 0, patch = 0;
        const char *revision = nullptr;
        QCOMPARE(RVXGetVersion(&major, &minor, &patch, &revision), 0);
        QVERIFY(revision != nullptr);
        char *openssl = RVXGetVersionString("OpenSSL");
        QVERIFY(QByteArray(openssl).startsWith("OpenSSL"));
        free(openssl);
        QCOMPARE(RVXGetVersionString("other"), nullptr);
    }
};

QTEST_GUILESS_MAIN(tst_RvxLifecycle)
#include "tst_RvxLifecycle.moc"
