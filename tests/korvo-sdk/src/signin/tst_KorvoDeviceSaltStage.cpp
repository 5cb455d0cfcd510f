// The device salt written aside during a password change: the file in use
// stays until the change is confirmed, and the staged copy is owner-only.
#include "process/KorvoAppContext.h"
#include "signin/KorvoDeviceSaltStage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace KorvoCore;

class tst_KorvoDeviceSaltStage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stagedSaltReplacesOnlyOnCommit();
    void discardKeepsTheOldSalt();

private:
    static QByteArray read(const QString &name);
    QTemporaryDir m_dir;
};

void tst_KorvoDeviceSaltStage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    KorvoAppContext::initDataPaths(m_dir.path());
}

QByteArray tst_KorvoDeviceSaltStage::read(const QString &name)
{
    QFile file(KorvoAppContext::dataPath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void tst_KorvoDeviceSaltStage::stagedSaltReplacesOnlyOnCommit()
{
    QFile old(KorvoAppContext::dataPath(QStringLiteral("ds.kor")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old salt");
    old.close();

    QVERIFY(KorvoDeviceSaltStage::stage("new salt"));
    QVERIFY(KorvoDeviceSaltStage::isStaged());
    QCOMPARE(read(QStringLiteral("ds.kor")), QByteArray("old salt"));
    const QFile::Permissions others = QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther;
    QCOMPARE(QFile::permissions(KorvoAppContext::dataPath(QStringLiteral("ds.kor.staged"))) & others,
             QFile::Permissions());

    QVERIFY(KorvoDeviceSaltStage::commit());
    QCOMPARE(read(QStringLiteral("ds.kor")), QByteArray("new salt"));
    QVERIFY(!KorvoDeviceSaltStage::isStaged());
    // Nothing staged: nothing to commit.
    QVERIFY(!KorvoDeviceSaltStage::commit());
    QCOMPARE(read(QStringLiteral("ds.kor")), QByteArray("new salt"));
}

void tst_KorvoDeviceSaltStage::discardKeepsTheOldSalt()
{
    QVERIFY(KorvoDeviceSaltStage::stage("abandoned"));
    KorvoDeviceSaltStage::discard();
    QVERIFY(!KorvoDeviceSaltStage::isStaged());
    QCOMPARE(read(QStringLiteral("ds.kor")), QByteArray("new salt"));
}

QTEST_GUILESS_MAIN(tst_KorvoDeviceSaltStage)
#include "tst_KorvoDeviceSaltStage.moc"
