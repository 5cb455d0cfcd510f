// The statistics record of a device backup or restore: the summary it logs
// for each kind, its figures and its copies.
#include "messaging/KorvoConvoBackupResult.h"
#include "onboarding/DeviceSyncStats.h"

#include <QtTest>

using namespace KorvoCore;

namespace {

QStringList logged;

void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    logged.append(text);
}

DeviceSyncStats filled(int kind)
{
    DeviceSyncStats stats(kind);
    stats.time = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    stats.platform = QStringLiteral("Linux, 4.2.1");
    stats.contacts = 3;
    stats.oneToOneConversations = 4;
    stats.roomConversations = 5;
    stats.groupConversations = 6;
    stats.mlsConversations = 7;
    stats.messages = 800;
    stats.rootKeysSize = 161;
    stats.backupSize = 1000;
    stats.compressedSize = 250;
    stats.encryptedSize = 279;
    stats.stageElapsedMs = 10;
    stats.compressionElapsedMs = 20;
    stats.cryptoElapsedMs = 30;
    return stats;
}

} // namespace

class tst_DeviceSyncStats : public QObject
{
    Q_OBJECT

private slots:
    void init() { logged.clear(); }

    void createdEmpty()
    {
        const DeviceSyncStats stats(2);
        QCOMPARE(stats.kind, 2);
        QVERIFY(!stats.ok);
        QVERIFY(stats.errorText.isEmpty() && stats.platform.isEmpty());
        QVERIFY(!stats.timer.isValid());
        QVERIFY(stats.time.isNull());
        QCOMPARE(stats.contacts + stats.messages + stats.mlsConversations, 0u);
        QCOMPARE(stats.backupSize + stats.compressedSize + stats.encryptedSize + stats.rootKeysSize, 0ull);
    }

    void summaryOfEachKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QStringList>("stageLines");
        QTest::newRow("backup") << 1 << "DEVICE BACKUP : backup completed - "
                                << QStringList{"\n\tBackup Elapsed         : 10ms",
                                               "\n\tCompression Elapsed    : 20ms",
                                               "\n\tEncryption Elapsed     : 30ms"};
        QTest::newRow("restore") << 2 << "DEVICE RESTORE : restore completed - "
                                 << QStringList{"\n\tRestore Elapsed        : 10ms",
                                                "\n\tDecompression Elapsed  : 20ms",
                                                "\n\tDecryption Elapsed     : 30ms"};
    }
    void summaryOfEachKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, head);
        QFETCH(QStringList, stageLines);
        const DeviceSyncStats stats = filled(kind);
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        const double ratio = stats.logSummary();
        qInstallMessageHandler(previous);
        QCOMPARE(ratio, 0.25);
        QCOMPARE(logged.size(), 1);
        const QString expected = head + stats.time.toString(Qt::TextDate)
            + "\n\tPlatform               : Linux, 4.2.1"
              "\n\tContacts               : 3"
              "\n\t1:1   Conversations    : 4"
              "\n\tRoom  Conversations    : 5"
              "\n\tGroup Conversations    : 6"
              "\n\tMLS   Conversations    : 7"
              "\n\tTotal Messages         : 800"
              "\n\tRoot Keys Size         : 161 bytes"
              "\n\tBackup Size            : 1000 bytes"
              "\n\tBackup Compressed Size : 250 bytes (compression ratio 75%)"
              "\n\tBackup Encrypted Size  : 279 bytes"
            + stageLines.join(QString()) + "\n\tTotal Elapsed          : 60ms";
        QCOMPARE(logged.first(), expected);
    }

    void otherKindsLogNothing()
    {
        DeviceSyncStats stats = filled(3);
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        const double ratio = stats.logSummary();
        stats.kind = 0;
        stats.logSummary();
        qInstallMessageHandler(previous);
        QCOMPARE(ratio, 0.25);
        QVERIFY(logged.isEmpty());
    }

    void copyKeepsEveryField()
    {
        auto *original = new DeviceSyncStats(filled(2));
        original->ok = true;
        original->errorText = QStringLiteral("partial");
        original->contactBackupVersion = 42;
        original->extra = 9;
        original->timer.start();
        const DeviceSyncStats copy = *original;
        const QString summary = original->summaryText();
        delete original;  // the flow's copy outlives the context's record
        QCOMPARE(copy.summaryText(), summary);
        QVERIFY(copy.ok);
        QCOMPARE(copy.errorText, QStringLiteral("partial"));
        QCOMPARE(copy.contactBackupVersion, 42);
        QCOMPARE(copy.extra, 9ull);
        QVERIFY(copy.timer.isValid());
        QCOMPARE(copy.time, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    }

    void fromTheConversationBackupFigures()
    {
        KorvoConvoBackupResult result;
        result.startTime = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        result.platformText = QStringLiteral("Linux, 1.2.3");
        result.secondValue = 17;
        result.contactCount = 2;
        result.dmCount = 3;
        result.roomCount = 4;
        result.groupCount = 5;
        result.mlsChatCount = 6;
        result.messageCount = 70;
        result.creationMs = 12;
        result.contentBytes = 900;
        result.blobSize = 333;
        const DeviceSyncStats stats = DeviceSyncStats::fromBackupResult(1, result);
        QCOMPARE(stats.kind, 1);
        QVERIFY(stats.ok);
        QCOMPARE(stats.time, result.startTime);
        QCOMPARE(stats.platform, result.platformText);
        QCOMPARE(stats.contactBackupVersion, 17);
        QCOMPARE(stats.contacts, 2u);
        QCOMPARE(stats.oneToOneConversations, 3u);
        QCOMPARE(stats.roomConversations, 4u);
        QCOMPARE(stats.groupConversations, 5u);
        QCOMPARE(stats.mlsConversations, 6u);
        QCOMPARE(stats.messages, 70u);
        QCOMPARE(stats.stageElapsedMs, 12ull);
        QCOMPARE(stats.backupSize, 900ull);
        QCOMPARE(stats.encryptedSize, 333ull);
        result.error = QStringLiteral("Contact backup failed.");
        result.messageCount = -1;
        const DeviceSyncStats failed = DeviceSyncStats::fromBackupResult(1, result);
        QVERIFY(!failed.ok);
        QCOMPARE(failed.errorText, result.error);
        QCOMPARE(failed.messages, 0u);
    }
};

QTEST_MAIN(tst_DeviceSyncStats)
#include "tst_DeviceSyncStats.moc"
