#include <QtTest>

#include "MessageCollection.pb.h"
#include "formats/MessageCollectionRules.h"

using M = MessageCollectionRules;
using Status = MessageCollection::MessageMeta::OutboxStatus;
Q_DECLARE_METATYPE(Status)

class tst_MessageCollectionRules : public QObject
{
    Q_OBJECT
private slots:
    void outboxStatus_data()
    {
        QTest::addColumn<bool>("inbox");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("retries");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<Status>("expected");
        QTest::newRow("inbox") << true << 3 << 9 << true << MessageCollection::MessageMeta::Outbox_Unknown;
        QTest::newRow("sending") << false << 2 << 0 << false << MessageCollection::MessageMeta::Outbox_Sending;
        QTest::newRow("sending again") << false << 6 << 0 << false << MessageCollection::MessageMeta::Outbox_Sending;
        QTest::newRow("held by the service") << false << 3 << 5 << true << MessageCollection::MessageMeta::Outbox_Sending;
        QTest::newRow("failed, third retry") << false << 3 << 3 << false << MessageCollection::MessageMeta::Outbox_Failed;
        QTest::newRow("failed, second retry") << false << 3 << 2 << false << MessageCollection::MessageMeta::Outbox_Unsent;
        QTest::newRow("completed") << false << 1 << 0 << false << MessageCollection::MessageMeta::Outbox_Sent;
        QTest::newRow("other code") << false << 0 << 4 << false << MessageCollection::MessageMeta::Outbox_Sent;
    }
    void outboxStatus()
    {
        QFETCH(bool, inbox);
        QFETCH(int, status);
        QFETCH(int, retries);
        QFETCH(bool, pending);
        QFETCH(Status, expected);
        QCOMPARE(M::outboxStatus(inbox, status, quint64(retries), pending), expected);
    }

    void metaAlwaysCarriesTheReadersFields()
    {
        M::StoredMeta stored;
        stored.type = 1000;
        stored.vGroupID = "Gx";
        stored.senderHash = "0";
        stored.destructTime = -1;
        stored.msgId = QString(64, QLatin1Char('a'));
        MessageCollection::MessageMeta meta;
        M::fillMeta(stored, &meta);
        QVERIFY(meta.has_type() && meta.has_vgroupid() && meta.has_senderhash() && meta.has_isread()
                && meta.has_timestamp() && meta.has_starred() && meta.has_destructtime()
                && meta.has_ttl() && meta.has_bor() && meta.has_msgid() && meta.has_outbox()
                && meta.has_rrreceived() && meta.has_rrtimestamp() && meta.has_origsendtimestamp()
                && meta.has_isdelayed() && meta.has_unacknowledgedsenderror());
        QCOMPARE(meta.destructtime(), quint64(18446744073709551615ULL));
        QVERIFY(!meta.has_outboxstatus() && !meta.has_retrycount() && !meta.has_msgtranslation());
        QVERIFY(M::isTemporaryId(QString::fromStdString(meta.msgid())));

        stored.inbox = false;
        stored.sendStatus = 3;
        stored.retryCount = 3;
        stored.translationErrorId = 7;
        stored.seconds = -1;  // stored parts are signed
        stored.microseconds = 500000;
        M::fillMeta(stored, &meta);
        QCOMPARE(meta.outboxstatus(), MessageCollection::MessageMeta::Outbox_Failed);
        QVERIFY(meta.has_retrycount());
        QVERIFY(meta.msgtranslation().has_translatedtext());
        QCOMPARE(meta.msgtranslation().translationerrorid(), 7u);
        QCOMPARE(meta.timestamp(), quint64(-500000));
    }

    void unknownStoredTypeTravelsAsNumber()
    {
        M::StoredMeta stored;
        stored.type = 4008;
        MessageCollection::MessageMeta meta;
        M::fillMeta(stored, &meta);
        QVERIFY(!meta.has_type());
        const std::string wire = meta.SerializeAsString();
        QVERIFY(QByteArray::fromStdString(wire).contains(QByteArray::fromHex("08a81f")));
    }

    void senderHash()
    {
        QCOMPARE(M::senderHash("me@x", "me@x", "selfhash", "0"), QStringLiteral("selfhash"));
        QCOMPARE(M::senderHash("you@x", "me@x", "selfhash", "0"), QStringLiteral("0"));
    }

    void bodyWithoutDecodedBody()
    {
        const MessageBody body = M::itemBody(nullptr, "ann@x", false, 1000, nullptr);
        QCOMPARE(QByteArray::fromStdString(body.SerializeAsString()).toHex(),
                 QByteArray("0a05616e6e4078" "b00100"));
    }

    void identityWarningAlias()
    {
        MessageBody decoded;
        decoded.mutable_control()->mutable_identitywarning()->set_uname("bob@x");
        auto lookup = [](const QString &alias) { return alias == "bob@x" ? QStringLiteral("b0b") : QString(); };
        QCOMPARE(M::itemBody(&decoded, "", true, 5000, lookup).control().identitywarning().uname(), std::string("b0b"));
        decoded.mutable_control()->mutable_identitywarning()->set_uname("nobody@x");
        QCOMPARE(M::itemBody(&decoded, "", true, 5000, lookup).control().identitywarning().uname(),
                 std::string("nobody@x"));
        MessageBody text;
        text.mutable_text()->set_text("hi");
        const MessageBody made = M::itemBody(&text, "", false, 5000, lookup);
        QVERIFY(made.has_control());
        QVERIFY(!made.has_text());
    }

    void linkImages_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("urls");  // image0, favicon0, image1, favicon1
        const QString base = "korvoweb://image/message/Sg/m1";
        QTest::newRow("stored locally")
            << int(M::StoredLocally)
            << QStringList{base + "/image/0", "", base + "/image/1", base + "/favicon/1"};
        QTest::newRow("to fetch") << int(M::ImagesToFetch) << QStringList{"", "", "", ""};
        QTest::newRow("failed") << int(M::NoImages) << QStringList{"", "", "", ""};
    }
    void linkImages()
    {
        QFETCH(int, state);
        QFETCH(QStringList, urls);
        MessageBody body;
        auto *first = body.mutable_text()->add_links();
        first->set_imageurl("https://a/i.png");
        first->set_faviconurl("");
        auto *second = body.mutable_text()->add_links();
        second->set_imageurl("https://b/i.png");
        second->set_faviconurl("https://b/favicon.ico");
        M::rewriteLinkImages(&body, state, "Sg", "m1");
        const auto &links = body.text().links();
        QCOMPARE(QString::fromStdString(links[0].imageurl()), urls[0]);
        QCOMPARE(QString::fromStdString(links[0].faviconurl()), urls[1]);
        QCOMPARE(QString::fromStdString(links[1].imageurl()), urls[2]);
        QCOMPARE(QString::fromStdString(links[1].faviconurl()), urls[3]);
        QVERIFY(links[0].has_imageurl() && links[0].has_faviconurl());
    }
};

QTEST_GUILESS_MAIN(tst_MessageCollectionRules)
#include "tst_MessageCollectionRules.moc"
