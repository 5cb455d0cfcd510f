#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs the program as a user would: its exits, one process per data
// directory, and the headless line protocol on standard input and output.
class tst_HeadlessProgram : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void exits_data();
    void exits();
    void environmentReferenceInDataLocation();
    void headlessRunReachesInitializedAndQuits();
    void overlongTextIsRefused();
    void conversationCommandsBeforeSignIn_data();
    void conversationCommandsBeforeSignIn();
    void metricsLineOutsideProductionOnly_data();
    void metricsLineOutsideProductionOnly();
    void editAndDeleteCommandsBeforeSignIn_data();
    void editAndDeleteCommandsBeforeSignIn();
    void secondProcessOnOneLocationEndsAtOnce();
    void processesOnTwoLocationsRunSideBySide();

private:
    struct Run
    {
        int exitCode = -1000;
        QString out;
        QString err;
    };
    QProcessEnvironment environment() const;
    Run run(const QStringList &arguments, const QByteArray &input = "quit\n");
    void start(QProcess &process, const QStringList &arguments);
    static bool waitForLine(QProcess &process, const QString &line, int ms = 20000);

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_data;
};

QProcessEnvironment tst_HeadlessProgram::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    return env;
}

void tst_HeadlessProgram::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_data = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid() && m_data->isValid());
}

void tst_HeadlessProgram::start(QProcess &process, const QStringList &arguments)
{
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(KORVO_PROGRAM), arguments);
    QVERIFY(process.waitForStarted());
}

tst_HeadlessProgram::Run tst_HeadlessProgram::run(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    start(process, arguments);
    process.write(input);
    process.closeWriteChannel();
    Run result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -999;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

bool tst_HeadlessProgram::waitForLine(QProcess &process, const QString &line, int ms)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray seen;
    while (timer.elapsed() < ms) {
        process.waitForReadyRead(200);
        seen += process.readAllStandardOutput();
        if (QString::fromUtf8(seen).contains(line))
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

void tst_HeadlessProgram::exits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    QTest::newRow("version") << QStringList{"--version"} << 0 << "v6.76.8";
    QTest::newRow("help") << QStringList{"-h"} << 0 << "-disablekeychain";
    QTest::newRow("--helpme") << QStringList{"--helpme"} << 1 << "helpme";
    QTest::newRow("bad environment") << QStringList{"-environment", "staging"} << 0
                                     << "Invalid environment value specified. value = staging";
    QTest::newRow("bad clientType") << QStringList{"-clientType", "x"} << 0
                                    << "Invalid client type specified. value = x";
    QTest::newRow("missing location") << QStringList{"-datalocation", "/nonexistent/korvo"} << 255
                                      << "Application Data Location must be an existing writable directory";
    QTest::newRow("network location") << QStringList{"-datalocation", "//server/share"} << 255
                                      << "network locations are not permitted";
}

void tst_HeadlessProgram::exits()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2((result.out + result.err).contains(text), qPrintable(result.out + result.err));
    QVERIFY(!result.err.contains(QStringLiteral("RUNTIME CREATE")));
}

void tst_HeadlessProgram::environmentReferenceInDataLocation()
{
    QProcess process;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("KORVO_PLACE"), m_data->path());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KORVO_PROGRAM),
                  {QStringLiteral("-datalocation"), QStringLiteral("%KORVO_PLACE%"), QStringLiteral("-disablekeychain")});
    QVERIFY(process.waitForStarted());
    process.write("quit\n");
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("DATA DIRECTORY: ") + m_data->path() + QStringLiteral("/Korvo/")),
             qPrintable(err));
    QVERIFY(QFileInfo(m_data->path() + QStringLiteral("/Korvo")).isDir());
}

void tst_HeadlessProgram::headlessRunReachesInitializedAndQuits()
{
    const Run result = run({QStringLiteral("-datalocation"), m_data->path(), QStringLiteral("-disablekeychain")});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains(QStringLiteral("EVENT state INITIALIZED")), qPrintable(result.out));
    const qsizetype complete = result.err.indexOf(QStringLiteral("MAIN SHUTDOWN: cleanup complete."));
    QVERIFY2(complete > 0, qPrintable(result.err));
    // Creation and shut-down run in their fixed orders.
    QVERIFY(result.err.indexOf(QStringLiteral("RUNTIME CREATE: 1 environment manager"))
            < result.err.indexOf(QStringLiteral("RUNTIME CREATE: 17 process sampler")));
    QVERIFY(result.err.indexOf(QStringLiteral("RUNTIME SHUTDOWN: 1 switchboard service"))
            < result.err.indexOf(QStringLiteral("RUNTIME SHUTDOWN: 25 notification manager")));
    QVERIFY(result.err.indexOf(QStringLiteral("RUNTIME SHUTDOWN: 25")) < complete);
    QVERIFY(result.err.contains(QStringLiteral("OS keychain disabled by --disablekeychain flag")));
}

void tst_HeadlessProgram::overlongTextIsRefused()
{
    const QByteArray longText(10000, 'a');
    const QByteArray justFits(9999, 'b');
    const Run result = run({QStringLiteral("-datalocation"), m_data->path(), QStringLiteral("-disablekeychain")},
                           "send G1 " + longText + "\nsend G1 " + justFits + "\nquit\n");
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err.count(QStringLiteral("Message too long")), 1);
    // 9999 characters pass the length check and find the runtime's edit
    // manager, but G1 is no conversation: both fail.
    QVERIFY(!result.err.contains(QStringLiteral("KorvoClientSdk::sendText - failed.")));
    QCOMPARE(result.out.count(QStringLiteral("EVENT send-failed G1")), 2);
    QVERIFY(!result.err.contains(QString::fromLatin1(longText.left(100))));
}

void tst_HeadlessProgram::conversationCommandsBeforeSignIn_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("answer");
    QTest::newRow("open") << QByteArray("open bob") << "EVENT open-failed bob not-signed-in";
    QTest::newRow("open without name") << QByteArray("open") << "EVENT error open-needs-name";
    QTest::newRow("send") << QByteArray("send G1 secret words") << "EVENT send-failed G1";
    QTest::newRow("history") << QByteArray("history G1") << "EVENT history-failed G1 unknown-conversation";
    QTest::newRow("history with count") << QByteArray("history G1 5")
                                        << "EVENT history-failed G1 unknown-conversation";
    QTest::newRow("history bad count") << QByteArray("history G1 -3")
                                       << "EVENT error history-needs-conversation-and-count";
}

// Without a signed-in session each command answers with one event and
// nothing is sent; a text never reaches the log.
void tst_HeadlessProgram::conversationCommandsBeforeSignIn()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, answer);
    const Run result = run({QStringLiteral("-datalocation"), m_data->path(), QStringLiteral("-disablekeychain"),
                            QStringLiteral("-environment"), QStringLiteral("alpha")},
                           input + "\nquit\n");
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains(answer + QLatin1Char('\n')), qPrintable(result.out));
    QCOMPARE(result.out.count(QStringLiteral("EVENT open-failed")) + result.out.count(QStringLiteral("EVENT send-failed"))
                 + result.out.count(QStringLiteral("EVENT history-")) + result.out.count(QStringLiteral("EVENT error")),
             1);
    QVERIFY(!result.out.contains(QStringLiteral("EVENT sending")));
    QVERIFY(!result.err.contains(QStringLiteral("secret words")));
}

void tst_HeadlessProgram::metricsLineOutsideProductionOnly_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("answer");
    // With the file store alone no key-storage event is made: the list is empty.
    QTest::newRow("alpha") << "alpha" << "EVENT metrics-end 0";
    QTest::newRow("production") << "production" << "EVENT error unknown-command";
}

void tst_HeadlessProgram::metricsLineOutsideProductionOnly()
{
    QFETCH(QString, environment);
    QFETCH(QString, answer);
    const Run result = run({QStringLiteral("-datalocation"), m_data->path(), QStringLiteral("-disablekeychain"),
                            QStringLiteral("-environment"), environment},
                           "metrics\nquit\n");
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains(answer), qPrintable(result.out));
    QVERIFY(!result.out.contains(QStringLiteral("EVENT metric ")));
}

void tst_HeadlessProgram::editAndDeleteCommandsBeforeSignIn_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("answer");
    QTest::newRow("edit") << "alpha" << QByteArray("edit G1 t1 secret words")
                          << "EVENT edit-failed G1 unknown-conversation";
    QTest::newRow("edit without text") << "alpha" << QByteArray("edit G1 t1")
                                       << "EVENT error edit-needs-conversation-message-and-text";
    QTest::newRow("edit with blanks only") << "alpha" << QByteArray("edit G1 t1    ")
                                           << "EVENT error edit-needs-conversation-message-and-text";
    QTest::newRow("edit too long") << "alpha" << "edit G1 t1 " + QByteArray(10000, 's')
                                   << "EVENT edit-failed G1 too-long";
    QTest::newRow("delete") << "alpha" << QByteArray("delete-convo G1") << "EVENT delete-failed G1 unknown-conversation";
    QTest::newRow("delete without conversation") << "alpha" << QByteArray("delete-convo")
                                                 << "EVENT error delete-convo-needs-conversation";
    QTest::newRow("delete, unknown option") << "alpha" << QByteArray("delete-convo G1 everyone")
                                            << "EVENT error unknown-option";
    QTest::newRow("delete to the peer") << "alpha" << QByteArray("delete-convo G1 to-peer")
                                        << "EVENT delete-failed G1 unknown-conversation";
    QTest::newRow("delete to the peer, production") << "production" << QByteArray("delete-convo G1 to-peer")
                                                    << "EVENT error unknown-option";
    QTest::newRow("stored") << "alpha" << QByteArray("stored G1") << "EVENT stored-failed G1 unknown-conversation";
    QTest::newRow("stored without conversation") << "alpha" << QByteArray("stored")
                                                 << "EVENT error stored-needs-conversation";
}

// Without a signed-in session each command answers with one event, nothing
// is sent or deleted, and an edit's text never reaches the log.
void tst_HeadlessProgram::editAndDeleteCommandsBeforeSignIn()
{
    QFETCH(QString, environment);
    QFETCH(QByteArray, input);
    QFETCH(QString, answer);
    const Run result = run({QStringLiteral("-datalocation"), m_data->path(), QStringLiteral("-disablekeychain"),
                            QStringLiteral("-environment"), environment},
                           input + "\nquit\n");
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains(answer + QLatin1Char('\n')), qPrintable(result.out.left(2000)));
    QCOMPARE(result.out.count(QStringLiteral("EVENT edit-failed")) + result.out.count(QStringLiteral("EVENT delete-failed"))
                 + result.out.count(QStringLiteral("EVENT stored")) + result.out.count(QStringLiteral("EVENT error")),
             1);
    QVERIFY(!result.out.contains(QStringLiteral("EVENT editing")));
    QVERIFY(!result.out.contains(QStringLiteral("EVENT deleting")));
    QVERIFY(!result.out.contains(QStringLiteral("EVENT convo-removed")));
    QVERIFY(!result.err.contains(QStringLiteral("secret words")));
    QVERIFY(!result.err.contains(QStringLiteral("ssssssssss")));
}

void tst_HeadlessProgram::secondProcessOnOneLocationEndsAtOnce()
{
    QProcess first;
    start(first, {QStringLiteral("-datalocation"), m_data->path(), QStringLiteral("-disablekeychain")});
    QVERIFY(waitForLine(first, QStringLiteral("EVENT state INITIALIZED")));

    const Run second = run({QStringLiteral("-datalocation"), m_data->path(), QStringLiteral("-disablekeychain")});
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(second.err.contains(QStringLiteral("another app is running so let's quit")), qPrintable(second.err));
    QVERIFY(!second.err.contains(QStringLiteral("RUNTIME CREATE")));
    QVERIFY(!second.out.contains(QStringLiteral("EVENT state")));

    first.write("quit\n");
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
}

void tst_HeadlessProgram::processesOnTwoLocationsRunSideBySide()
{
    QTemporaryDir other;
    QProcess first;
    start(first, {QStringLiteral("-datalocation"), m_data->path(), QStringLiteral("-disablekeychain")});
    QVERIFY(waitForLine(first, QStringLiteral("EVENT state INITIALIZED")));
    const Run second = run({QStringLiteral("-datalocation"), other.path(), QStringLiteral("-disablekeychain")});
    QCOMPARE(second.exitCode, 0);
    QVERIFY(second.out.contains(QStringLiteral("EVENT state INITIALIZED")));
    first.write("quit\n");
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_HeadlessProgram)
#include "tst_HeadlessProgram.moc"
