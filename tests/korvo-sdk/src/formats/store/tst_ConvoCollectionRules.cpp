#include <QtTest>

#include "formats/ConvoCollectionRules.h"

using C = ConvoCollectionRules;

class tst_ConvoCollectionRules : public QObject
{
    Q_OBJECT
private slots:
    void rbacMask_data()
    {
        QTest::addColumn<bool>("mls");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("moderator");
        QTest::addColumn<quint64>("mask");
        QTest::addColumn<int>("convoType");
        QTest::newRow("moderated room") << false << int(C::Room) << true << quint64(511) << 0;
        QTest::newRow("room") << false << int(C::Room) << false << quint64(24) << 0;
        QTest::newRow("group") << false << int(C::Group) << false << quint64(473) << 1;
        QTest::newRow("one-to-one") << false << int(C::OneToOne) << false << quint64(148) << 2;
        QTest::newRow("odd stored type is one-to-one") << false << 7 << true << quint64(148) << 2;
        QTest::newRow("MLS room keeps its stored mask") << true << int(C::Room) << true << quint64(0x55) << 0;
    }
    void rbacMask()
    {
        QFETCH(bool, mls);
        QFETCH(int, type);
        QFETCH(bool, moderator);
        QFETCH(quint64, mask);
        QFETCH(int, convoType);
        QCOMPARE(C::rbacMask(mls, 0x55, type, moderator), mask);
        QCOMPARE(int(C::convoType(type)), convoType);
    }

    void tdfTags_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("shortened");
        QTest::newRow("three parts") << "a/b/c" << "c";
        QTest::newRow("no slash") << "plain" << "plain";
        QTest::newRow("trailing slash") << "a/" << "";
    }
    void tdfTags()
    {
        QFETCH(QString, tag);
        QFETCH(QString, shortened);
        QCOMPARE(C::shortenTdfTag(tag), shortened);
    }

    void mentions()
    {
        const QVector<C::UnreadMessage> unread{
            {false, true, true},   // self mention wins over all
            {false, false, true},  // everyone
            {true, true, true},    // own message
            {false, false, false},
            {false, true, false},
        };
        const auto counts = C::countMentions(unread);
        QCOMPARE(counts.self, quint64(2));
        QCOMPARE(counts.all, quint64(1));
        QCOMPARE(counts.total(), quint64(3));
    }

    void notificationFields()
    {
        ConvoCollection::ConvoMeta meta;
        C::setNotificationFields(&meta, 0x2d, -1);
        QVERIFY(meta.ismuted() && !meta.muteselfmentions() && meta.muteallmentions()
                && meta.syncednotificationpreferences() && !meta.mutecalls() && meta.hidebadgecount());
        QVERIFY(meta.has_muteselfmentions() && meta.has_mutecalls());
        QCOMPARE(meta.muteexpiration(), qint64(-1));
    }

    void synchronised()
    {
        QVERIFY(C::isSynchronised(C::OneToOne, false, 0, false));
        QVERIFY(C::isSynchronised(C::Room, true, 0, false));
        QVERIFY(!C::isSynchronised(C::Group, false, 0, false));
        QVERIFY(C::isSynchronised(C::Group, false, 1, false));
        QVERIFY(C::isSynchronised(C::Room, false, 0, true));
    }

    void listValues()
    {
        QCOMPARE(C::groupMemberCount(3), quint64(4));
        QCOMPARE(C::directTitle("", "Ann Cole", "ann@x"), QStringLiteral("Ann Cole"));
        QCOMPARE(C::directTitle("Annie", "Ann Cole", "ann@x"), QStringLiteral("Annie"));
        QCOMPARE(C::directTitle("", "A", "ann@x"), QStringLiteral("ann@x"));
        QVERIFY(!C::containsExternal({"", "n1"}, "n1"));
        QVERIFY(C::containsExternal({"n1", "n2"}, "n1"));
    }
};

QTEST_GUILESS_MAIN(tst_ConvoCollectionRules)
#include "tst_ConvoCollectionRules.moc"
