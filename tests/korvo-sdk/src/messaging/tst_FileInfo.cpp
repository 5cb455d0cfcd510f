// The metadata of a file entry, read from and written to a file body.
#include "FakeUserSession.h"
#include "MessagingTestDatabase.h"

#include "MessageBody.pb.h"
#include "crypto/CryptoHash.h"
#include "messaging/FileInfo.h"
#include "messaging/KorvoUser.h"

#include <QTest>

using KorvoCore::KorvoUser;

class tst_FileInfo : public QObject
{
    Q_OBJECT

private slots:
    void timestamps_data();
    void timestamps();
    void locationNeedsGuidAndKey();
    void fullRoundTrip();
    void imageWinsOverAudio();
    void stampNeedsUserAndTime_data();
    void stampNeedsUserAndTime();
    void unsafeNames_data();
    void unsafeNames();
    void setImageSize_data();
    void setImageSize();
    void derivedNamesAndTimes();
};

void tst_FileInfo::timestamps_data()
{
    QTest::addColumn<quint64>("stored");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("the boundary is seconds") << quint64(1546300800000ULL) << qint64(1546300800000LL);
    QTest::newRow("one above is milliseconds") << quint64(1546300800001ULL) << qint64(1546300800);
    QTest::newRow("plain seconds") << quint64(1700000000) << qint64(1700000000);
    QTest::newRow("milliseconds truncate") << quint64(1700000000999ULL) << qint64(1700000000);
}

void tst_FileInfo::timestamps()
{
    QFETCH(quint64, stored);
    QFETCH(qint64, seconds);
    MessageBody_File file;
    file.mutable_filemetadata()->set_uploadedtimestamp(stored);
    file.mutable_filemetadata()->set_pinnedtimestamp(stored);
    file.mutable_filemetadata()->set_modifiedtimestamp(stored);
    FileInfo info;
    info.fromFileBody(file);
    QCOMPARE(info.uploadedTimestamp, seconds);
    QCOMPARE(info.pinnedTimestamp, seconds);
    QCOMPARE(info.modifiedTimestamp, seconds);
}

void tst_FileInfo::locationNeedsGuidAndKey()
{
    MessageBody_File file;
    file.mutable_filemetadata()->set_guid("g-1");
    file.mutable_filemetadata()->set_domain("d");
    FileInfo info;
    info.fromFileBody(file);
    QVERIFY(info.locations.isEmpty());
    MessageBody_File back;
    info.toFileBody(&back);
    QVERIFY(!back.filemetadata().has_guid());
    QVERIFY(!back.filemetadata().has_domain());
    QVERIFY(!back.filemetadata().has_key());

    file.mutable_filemetadata()->set_key(std::string("\x00\x01", 2));
    FileInfo keyed;
    keyed.fromFileBody(file);
    QCOMPARE(keyed.locations.size(), 1);
    QCOMPARE(keyed.locations.at(0).key, QByteArray("\x00\x01", 2));
    QCOMPARE(keyed.locations.at(0).kind, 1);
}

void tst_FileInfo::fullRoundTrip()
{
    MessageBody_File file;
    auto *m = file.mutable_filemetadata();
    m->set_name("plan.pdf");
    m->set_mimetype("application/pdf");
    m->set_size(1234);
    m->set_comment("draft");
    m->set_guid("g");
    m->set_domain("store.example");
    m->set_key("k");
    m->set_filehash("abc");
    m->set_uploadedbyuser("u1");
    m->set_uploadedtimestamp(1700000000000ULL);
    m->set_modifiedbyuser("u3");
    m->set_modifiedtimestamp(1700000100);
    m->add_tdftags("one");
    m->add_tdftags("two");
    file.mutable_imagemetadata()->set_width(640);
    file.mutable_imagemetadata()->set_height(480);
    file.mutable_imagemetadata()->mutable_screenshotmeta();
    FileInfo info;
    info.fromFileBody(file);
    QVERIFY(info.hasImage && info.hasScreenshot && !info.hasAudio);
    QCOMPARE(info.width, 640);
    QCOMPARE(info.tdfTags.size(), 2);

    MessageBody_File back;
    info.toFileBody(&back);
    const auto &b = back.filemetadata();
    QCOMPARE(b.name(), std::string("plan.pdf"));
    QCOMPARE(b.mimetype(), std::string("application/pdf"));
    QCOMPARE(b.size(), quint64(1234));
    QCOMPARE(b.comment(), std::string("draft"));
    QCOMPARE(b.guid(), std::string("g"));
    QCOMPARE(b.domain(), std::string("store.example"));
    QCOMPARE(b.key(), std::string("k"));
    QCOMPARE(b.filehash(), std::string("abc"));
    QCOMPARE(b.uploadedtimestamp(), quint64(1700000000)); // written back in seconds
    QCOMPARE(b.modifiedbyuser(), std::string("u3"));
    QVERIFY(!b.has_pinnedbyuser());
    QCOMPARE(b.tdftags_size(), 2);
    QCOMPARE(back.imagemetadata().width(), quint64(640));
    QVERIFY(!back.imagemetadata().has_screenshotmeta());
}

void tst_FileInfo::imageWinsOverAudio()
{
    FileInfo info;
    info.hasImage = true;
    info.width = 10;
    info.height = 20;
    info.hasAudio = true;
    info.duration = 3000;
    MessageBody_File file;
    info.toFileBody(&file);
    QVERIFY(file.has_imagemetadata());
    QVERIFY(!file.has_audiometadata());

    info.hasImage = false;
    MessageBody_File audio;
    info.toFileBody(&audio);
    QVERIFY(!audio.has_imagemetadata());
    QCOMPARE(audio.audiometadata().duration(), quint64(3000));
    // The comment is written only when set; hash, type and size always.
    QVERIFY(!audio.filemetadata().has_comment());
    QVERIFY(audio.filemetadata().has_filehash());
    QVERIFY(audio.filemetadata().has_size());
}

void tst_FileInfo::stampNeedsUserAndTime_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<bool>("written");
    QTest::newRow("user and time") << "u" << qint64(5) << true;
    QTest::newRow("user without time") << "u" << qint64(0) << false;
    QTest::newRow("time without user") << "" << qint64(5) << false;
}

void tst_FileInfo::stampNeedsUserAndTime()
{
    QFETCH(QString, user);
    QFETCH(qint64, time);
    QFETCH(bool, written);
    FileInfo info;
    info.pinnedByUser = user;
    info.pinnedTimestamp = time;
    MessageBody_File file;
    info.toFileBody(&file);
    QCOMPARE(file.filemetadata().has_pinnedbyuser(), written);
    QCOMPARE(file.filemetadata().has_pinnedtimestamp(), written);
}

// Names from a body are made safe in both directions: every bidi control,
// not only the right-to-left override, and no path separators or "..".
void tst_FileInfo::unsafeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("override") << QString::fromUtf8("photo\u202Egpj.exe") << "photogpj.exe";
    QTest::newRow("isolate") << QString::fromUtf8("a\u2066b\u2069.txt") << "ab.txt";
    QTest::newRow("embedding and mark") << QString::fromUtf8("x\u202Ay\u200F.txt") << "xy.txt";
    QTest::newRow("path") << "../../etc/passwd" << "etcpasswd";
    QTest::newRow("plain unchanged") << QString::fromUtf8("Grüße (1).txt") << QString::fromUtf8("Grüße (1).txt");
}

void tst_FileInfo::unsafeNames()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    MessageBody_File file;
    file.mutable_filemetadata()->set_name(name.toStdString());
    FileInfo info;
    info.fromFileBody(file);
    QCOMPARE(info.name, safe);
    FileInfo outgoing;
    outgoing.name = name;
    MessageBody_File back;
    outgoing.toFileBody(&back);
    QCOMPARE(QString::fromStdString(back.filemetadata().name()), safe);
}

void tst_FileInfo::setImageSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("image");
    QTest::newRow("both set") << 4 << 3 << true;
    QTest::newRow("zero height") << 4 << 0 << false;
    QTest::newRow("negative") << -1 << 3 << false;
}

void tst_FileInfo::setImageSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, image);
    FileInfo info;
    info.hasImage = true;
    info.width = 1;
    info.height = 1;
    info.setImageSize(width, height);
    QCOMPARE(info.hasImage, image);
    QCOMPARE(info.width, width);
    // Unchanged size: nothing changes, not even the flag.
    info.hasImage = !image;
    info.setImageSize(width, height);
    QCOMPARE(info.hasImage, !image);
}

void tst_FileInfo::derivedNamesAndTimes()
{
    MessagingTestDatabase db;
    QVERIFY(db.isOpen());
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')")));
    FakeUserSession session;
    KorvoUser *bob = KorvoUser::userForUserId(QStringLiteral("bob@example.org"), &session);
    KorvoUser *carol = KorvoUser::userForUserId(QStringLiteral("carol@example.org"), &session);
    QVERIFY(bob && carol);

    FileInfo info;
    info.uploadedByUser = computeIdHash(QStringLiteral("bob@example.org"));
    info.uploadedTimestamp = 1700000000;
    info.pinnedByUser = QStringLiteral("unknown-hash");
    QCOMPARE(info.uploaderUserId(), QStringLiteral("bob@example.org"));
    QCOMPARE(info.uploaderName(), bob->displayName(true));
    QCOMPARE(info.uploadedDateTime(), QDateTime::fromSecsSinceEpoch(1700000000));
    QVERIFY(info.pinnerUserId().isEmpty());
    QVERIFY(info.pinnerName().isEmpty());
    QVERIFY(info.pinnedDateTime().isNull());
    QVERIFY(info.modifierName().isEmpty());
    QCOMPARE(displayNameForServerIdHash(info.uploadedByUser), bob->displayName(true));
    QCOMPARE(userIdForServerIdHash(QString()), QString());

    // A new uploader is named afresh; the old user id stays cached.
    info.setUploadedByUser(computeIdHash(QStringLiteral("carol@example.org")));
    QCOMPARE(info.uploaderName(), carol->displayName(true));
    QCOMPARE(info.uploaderUserId(), QStringLiteral("bob@example.org"));

    info.setUploadedTime(QDateTime::fromSecsSinceEpoch(1800000000));
    QCOMPARE(info.uploadedTimestamp, qint64(1800000000));
    QCOMPARE(info.uploadedDateTime(), QDateTime::fromSecsSinceEpoch(1800000000));
    KorvoUser::clearCache();
}

QTEST_GUILESS_MAIN(tst_FileInfo)
#include "tst_FileInfo.moc"
