#include <QtTest>

#include "formats/ContactRecords.h"

using C = ContactRecords;
Q_DECLARE_METATYPE(C::Result)

namespace {

C::UserSnapshot ann()
{
    C::UserSnapshot u;
    u.userId = "ann@example.org";
    u.idHash = "ab12";
    u.firstName = "Ann";
    u.middleName = "Beth";
    u.lastName = "Cole";
    u.networkId = "n1";
    u.starred = true;
    u.verificationState = 2;
    return u;
}

const C::Self Me{true, "selfhash", "n1"};

} // namespace

class tst_ContactRecords : public QObject
{
    Q_OBJECT
private slots:
    void fullName_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("middle");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("name");
        QTest::newRow("all three") << "Ann" << "Beth" << "Cole" << "Ann B. Cole";
        QTest::newRow("no middle") << "Ann" << "" << "Cole" << "Ann Cole";
        QTest::newRow("only last") << "" << "" << "Cole" << "Cole";
        QTest::newRow("blanks trimmed") << " Ann " << " " << " Cole" << "Ann Cole";
    }
    void fullName()
    {
        QFETCH(QString, first);
        QFETCH(QString, middle);
        QFETCH(QString, last);
        QFETCH(QString, name);
        QCOMPARE(C::fullName(first, middle, last), name);
    }

    void verificationStatus()
    {
        QCOMPARE(C::verificationStatus(1), ContactBackup::Contact::PENDING);
        QCOMPARE(C::verificationStatus(2), ContactBackup::Contact::VERIFIED);
        QCOMPARE(C::verificationStatus(3), ContactBackup::Contact::UNVERIFIED);
        QCOMPARE(C::verificationStatus(0), ContactBackup::Contact::UNVERIFIED);
    }

    void contactWithoutSigningKeyHasEveryFlag()
    {
        ContactBackup::Contact c;
        QCOMPARE(C::toContact(ann(), C::Mode::Backup, true, Me, &c), C::Result::Converted);
        QVERIFY(!c.has_signingkey());
        QVERIFY(!c.has_customname());
        QVERIFY(c.has_starred() && c.has_inactive() && c.has_blocked() && c.has_innetwork()
                && c.has_verificationstatus() && c.has_roomversion());
        QCOMPARE(c.name(), std::string("Ann B. Cole"));
        QVERIFY(c.innetwork());
    }

    void conversions_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<C::Mode>("mode");
        QTest::addColumn<C::Result>("result");
        QTest::newRow("self hash as user id dropped from backup") << 0 << C::Mode::Backup << C::Result::Dropped;
        QTest::newRow("self hash as user id kept in collection") << 0 << C::Mode::Collection << C::Result::Converted;
        QTest::newRow("internal user") << 1 << C::Mode::Collection << C::Result::Failed;
        QTest::newRow("empty user id") << 2 << C::Mode::Collection << C::Result::Failed;
        QTest::newRow("no encrypted id") << 3 << C::Mode::Backup << C::Result::Failed;
        QTest::newRow("signing key that did not decrypt") << 4 << C::Mode::Backup << C::Result::Failed;
        QTest::newRow("crypto context gone") << 5 << C::Mode::Backup << C::Result::Failed;
    }
    void conversions()
    {
        QFETCH(int, variant);
        QFETCH(C::Mode, mode);
        QFETCH(C::Result, result);
        C::UserSnapshot u = ann();
        bool alive = true;
        switch (variant) {
        case 0: u.userId = Me.idHash; break;
        case 1: u.internal = true; break;
        case 2: u.userId.clear(); break;
        case 3: u.hasEncryptedId = false; break;
        case 4: u.hasEncryptedSigningKey = true; break;
        case 5: alive = false; break;
        }
        ContactBackup::Contact c;
        QCOMPARE(C::toContact(u, mode, alive, Me, &c), result);
    }

    void backupOfAContactList()
    {
        C::UserSnapshot self = ann();
        self.userId = Me.idHash;  // corrupt: dropped, not failed
        C::UserSnapshot internal = ann();
        internal.internal = true;
        C::UserSnapshot noAlias = ann();
        noAlias.userId.clear();
        noAlias.idHash = "needs-alias";
        C::UserSnapshot badKey = ann();
        badKey.hasEncryptedSigningKey = true;
        ContactBackup backup;
        const auto outcome = C::buildBackup({ann(), self, internal, noAlias, badKey}, true, Me,
                                            ~quint64(0), 60760801, &backup);
        QCOMPARE(outcome.backedUp, 1);
        QCOMPARE(outcome.failed, 2);
        QCOMPARE(outcome.aliasesToPatch, QStringList{"needs-alias"});
        QCOMPARE(backup.contacts_size(), 1);
        QCOMPARE(backup.version(), quint64(18446744073709551615ULL));
        QCOMPARE(backup.platformname(), std::string("Windows"));
    }

    void storedNameWhenNoParts()
    {
        C::UserSnapshot u = ann();
        u.firstName = u.middleName = u.lastName = QString();
        u.hasEncryptedName = true;
        u.storedName = "Stored Name";
        u.hasEncryptedSigningKey = true;
        u.signingKey = "\x04\x01";
        u.customName = "Annie";
        ContactBackup::Contact c;
        QCOMPARE(C::toContact(u, C::Mode::Collection, true, C::Self(), &c), C::Result::Converted);
        QCOMPARE(c.name(), std::string("Stored Name"));
        QCOMPARE(c.signingkey(), std::string("\x04\x01"));
        QCOMPARE(c.customname(), std::string("Annie"));
        QVERIFY(c.has_innetwork() && !c.innetwork());  // no signed-in user record
    }

    void splitName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("one word") << "Ann" << "Ann" << "";
        QTest::newRow("two words") << "Ann  Cole" << "Ann" << "Cole";
        QTest::newRow("three words stay together") << "Ann Beth Cole" << "Ann Beth Cole" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    void splitName()
    {
        QFETCH(QString, name);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const auto split = C::splitName(name);
        QCOMPARE(split.first, first);
        QCOMPARE(split.last, last);
    }

    void restoreReading()
    {
        ContactBackup backup;
        C::setHeader(&backup, 42, 60760801);
        QCOMPARE(backup.platformversion(), std::string("60760801"));
        auto *c = backup.add_contacts();
        c->set_idhash("ab");
        QVERIFY(!C::isRestorable(*c));
        c->set_id("a@x");
        QVERIFY(C::isRestorable(*c));
        QCOMPARE(C::restoreReportHeader(backup),
                 (QStringList{"Contact Backup Restoration", "Source        : Windows",
                              "Device Version: 60760801", "Backup Version: 42", "Total Contacts: 1"}));
        QCOMPARE(C::restoreReportPath("/tmp/logs", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
                 QStringLiteral("/tmp/logs/contact-restore_2026-01-02_03-04-05.txt"));
    }
};

QTEST_GUILESS_MAIN(tst_ContactRecords)
#include "tst_ContactRecords.moc"
