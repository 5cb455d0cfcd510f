// The headless program signs in with a canary user and password and sends a
// canary text; then no file under "logs" may hold any of them while
// production is emulated, and the password and the text never, whatever the
// switch says.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kUser = "canary-user-7f3a91";
const QByteArray kPassword = "canary-pass-Q8z2Lw";
const QByteArray kText = "canary-text-c41d09";
const QByteArray kContact = "canary-contact-5e2b";

// Runs the program on the data location with the given input; true when it
// ended normally with 0.
bool runProgram(const QString &home, const QString &data, const QByteArray &input)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KORVO_PROGRAM), {QStringLiteral("-datalocation"), data, QStringLiteral("-disablekeychain")});
    if (!process.waitForStarted())
        return false;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString findFolder(const QString &root, const QString &name)
{
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName() == name)
            return path;
    }
    return {};
}

} // namespace

class tst_LogCanary : public QObject
{
    Q_OBJECT
private slots:
    void canariesStayOutOfTheLogs_data();
    void canariesStayOutOfTheLogs();
};

void tst_LogCanary::canariesStayOutOfTheLogs_data()
{
    QTest::addColumn<bool>("emulate");
    QTest::newRow("production emulated") << true;
    QTest::newRow("development") << false;
}

void tst_LogCanary::canariesStayOutOfTheLogs()
{
    QFETCH(bool, emulate);
    QTemporaryDir home;
    QTemporaryDir data;
    QVERIFY(home.isValid() && data.isValid());
    // A first run lays out the data directory; its main settings store then
    // gets the switch, and its log files go.
    QVERIFY(runProgram(home.path(), data.path(), "quit\n"));
    const QString logs = findFolder(data.path(), QStringLiteral("logs"));
    QVERIFY(!logs.isEmpty());
    QVERIFY(QDir(logs).removeRecursively());
    {
        QSettings settings(QFileInfo(logs).path() + QStringLiteral("/settings"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("logging_emulate_prod"), emulate);
    }
    QVERIFY(runProgram(home.path(), data.path(),
                       "signin " + kUser + "\n" + kPassword + "\nopen " + kContact + "\nsend " + kContact
                           + " " + kText + "\nlogout\nquit\n"));

    QStringList files;
    QDirIterator it(data.path(), {QStringLiteral("*")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("/logs/")))
            files << path;
    }
    QVERIFY2(!files.isEmpty(), "the run wrote no log file");
    bool started = false;
    for (const QString &path : files) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        started = started || content.contains("LOGGING SUBSYSTEM: Started");
        QVERIFY2(!content.contains(kPassword), qPrintable(path));
        QVERIFY2(!content.contains(kText), qPrintable(path));
        if (emulate) {
            QVERIFY2(!content.contains(kUser), qPrintable(path));
            QVERIFY2(!content.contains(kContact), qPrintable(path));
            QVERIFY2(!content.contains(" Debug: "), qPrintable(path));
        }
    }
    QVERIFY(started);
}

QTEST_GUILESS_MAIN(tst_LogCanary)
#include "tst_LogCanary.moc"
