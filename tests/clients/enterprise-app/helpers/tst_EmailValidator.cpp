#include "validation/EmailAddressCheck.h"
#include "EmailValidator.h"
#include "EnvironmentSource.h"

#include "environment/EnvironmentMgr.h"

#include <QSignalSpy>
#include <QTest>

namespace {

class FakeEnvironmentSource : public EnvironmentSource
{
public:
    EnvironmentMgr *environmentMgr() const override { return manager; }
    EnvironmentMgr *manager = nullptr;
};

} // namespace

class tst_EmailValidator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void verdict_data();
    void verdict();
    void noManagerIsInvalid();
    void sameTextTwiceEmitsNothing();
    void flagAloneKeepsVerdict();
    void addressCheck_data();
    void addressCheck();

private:
    EnvironmentMgr m_env;
    FakeEnvironmentSource m_source;
};

void tst_EmailValidator::init()
{
    m_source.manager = &m_env;
    m_env.setEmailAsUserIdMode(false);
    m_env.setUserNameRules(QString());
    EmailValidator::setEnvironmentSource(&m_source);
}

void tst_EmailValidator::cleanup()
{
    EmailValidator::setEnvironmentSource(nullptr);
}

void tst_EmailValidator::verdict_data()
{
    QTest::addColumn<bool>("emailMode");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("e-mail mode, address") << true << false << "^x$" << "a@example.com" << true;
    QTest::newRow("e-mail mode, user name") << true << false << "" << "alice" << false;
    QTest::newRow("force flag, address") << false << true << "^x$" << "a@example.com" << true;
    QTest::newRow("force flag, user name") << false << true << "" << "alice" << false;
    QTest::newRow("empty rules take any name") << false << false << "" << "any thing" << true;
    QTest::newRow("rules match anywhere") << false << false << "[0-9]" << "bob7x" << true;
    QTest::newRow("anchored rules") << false << false << "^[a-z]{3,8}$" << "bob7x" << false;
    QTest::newRow("broken pattern matches nothing") << false << false << "([a-z" << "abc" << false;
}

void tst_EmailValidator::verdict()
{
    QFETCH(bool, emailMode);
    QFETCH(bool, force);
    QFETCH(QString, rules);
    QFETCH(QString, text);
    QFETCH(bool, valid);

    m_env.setEmailAsUserIdMode(emailMode);
    m_env.setUserNameRules(rules);
    EmailValidator validator;
    validator.setForceEmailCheck(force);
    QSignalSpy validSpy(&validator, &EmailValidator::validChanged);
    QSignalSpy emailSpy(&validator, &EmailValidator::emailChanged);

    validator.setEmail(text);
    QCOMPARE(validator.valid(), valid);
    QCOMPARE(validSpy.count(), valid ? 1 : 0);
    QCOMPARE(emailSpy.count(), 1);
    QCOMPARE(validator.email(), text);
}

void tst_EmailValidator::noManagerIsInvalid()
{
    m_source.manager = nullptr;
    EmailValidator validator;
    validator.setEmail(QStringLiteral("a@example.com"));
    QVERIFY(!validator.valid());

    EmailValidator::setEnvironmentSource(nullptr);
    validator.setEmail(QStringLiteral("b@example.com"));
    QVERIFY(!validator.valid());
}

void tst_EmailValidator::sameTextTwiceEmitsNothing()
{
    EmailValidator validator;
    validator.setEmail(QStringLiteral("bob"));
    QVERIFY(validator.valid());
    QSignalSpy validSpy(&validator, &EmailValidator::validChanged);
    QSignalSpy emailSpy(&validator, &EmailValidator::emailChanged);
    validator.setEmail(QStringLiteral("bob"));
    QCOMPARE(validSpy.count(), 0);
    QCOMPARE(emailSpy.count(), 0);

    // The empty text is the start value: setting it is no change either,
    // even though empty rules would call it valid.
    EmailValidator fresh;
    fresh.setEmail(QString());
    QVERIFY(!fresh.valid());
}

void tst_EmailValidator::flagAloneKeepsVerdict()
{
    EmailValidator validator;
    validator.setEmail(QStringLiteral("bob"));
    QVERIFY(validator.valid());
    QSignalSpy validSpy(&validator, &EmailValidator::validChanged);
    QSignalSpy flagSpy(&validator, &EmailValidator::forceEmailCheckChanged);
    validator.setForceEmailCheck(true);
    QVERIFY(validator.forceEmailCheck());
    QVERIFY(validator.valid());
    QCOMPARE(validSpy.count(), 0);
    QCOMPARE(flagSpy.count(), 0);

    validator.setEmail(QStringLiteral("bobby"));
    QVERIFY(!validator.valid());
    QCOMPARE(validSpy.count(), 1);
}

void tst_EmailValidator::addressCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    const QString local64(64, QLatin1Char('a'));
    QTest::newRow("plain") << "alice@example.com" << true;
    QTest::newRow("trimmed") << "  alice@example.com\t" << true;
    QTest::newRow("upper case") << "ALICE@EXAMPLE.COM" << true;
    QTest::newRow("quoted local part") << "\"john.doe\"@example.com" << true;
    QTest::newRow("quoted escaped space") << "\"john\\ doe\"@example.com" << true;
    QTest::newRow("quoted bare space") << "\"john doe\"@example.com" << false;
    QTest::newRow("IPv6 literal") << "user@[IPv6:2001:db8::1]" << true;
    QTest::newRow("IPv4 literal") << "user@[192.168.0.255]" << true;
    QTest::newRow("IPv4 literal 256") << "user@[192.168.0.256]" << false;
    QTest::newRow("local part 64") << local64 + "@example.com" << true;
    QTest::newRow("local part 65") << local64 + "a@example.com" << false;
    QTest::newRow("single label") << "alice@localhost" << false;
    QTest::newRow("final label digit") << "alice@example.1com" << false;
    QTest::newRow("doubled dot") << "al..ice@example.com" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_EmailValidator::addressCheck()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isValidEmailAddress(text), valid);
}

QTEST_MAIN(tst_EmailValidator)
#include "tst_EmailValidator.moc"
