// File attachments (safe names, vault times, download locations), call
// messages and key-verification kinds.
#include "formats/CallContent.h"
#include "formats/FileAttachment.h"
#include "formats/KeyVerification.h"

#include "MessageBody.pb.h"

#include <QtTest>

class tst_FileAndCall : public QObject
{
    Q_OBJECT

private slots:
    void safeNames_data();
    void safeNames();
    void vaultTimes_data();
    void vaultTimes();
    void writeFile();
    void readFile();
    void callRoundTrip();
    void callDefaults();
    void callSubTypes_data();
    void callSubTypes();
    void ringWindow_data();
    void ringWindow();
    void keyVerifyClassify_data();
    void keyVerifyClassify();
    void keyVerifyWritten_data();
    void keyVerifyWritten();
};

void tst_FileAndCall::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "report.pdf" << "report.pdf";
    QTest::newRow("RLO") << QStringLiteral("report\u202Etxt.exe") << "reporttxt.exe";
    QTest::newRow("LRO, PDF, isolates, marks")
        << QStringLiteral("\u202Da\u202Cb\u2066c\u2067d\u2068e\u2069f\u200Eg\u200Fh\u061Ci\u202Aj\u202Bk.txt")
        << "abcdefghijk.txt";
    QTest::newRow("slash") << "../../etc/passwd" << "etcpasswd";
    QTest::newRow("backslash") << "..\\..\\boot.ini" << "boot.ini";
    QTest::newRow("dots only") << ".." << "file";
    QTest::newRow("four dots") << "...." << "file";
    QTest::newRow("three dots leave one") << "..." << "file";
    QTest::newRow("dots hidden by a bidi control") << QStringLiteral(".\u202E./x") << "x";
    QTest::newRow("control characters") << QStringLiteral("a\nb\tc\x01.txt") << "abc.txt";
    QTest::newRow("empty") << "" << "file";
    QTest::newRow("leading dot kept") << ".profile" << ".profile";
    QTest::newRow("non-BMP kept") << QStringLiteral("\U0001F600.png") << QStringLiteral("\U0001F600.png");
}

void tst_FileAndCall::safeNames()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(FileAttachment::safeFileName(name), safe);
    MessageBody_File file;
    file.mutable_filemetadata()->set_name(name.toStdString());
    QCOMPARE(FileAttachment::read(file).name, safe);
}

void tst_FileAndCall::vaultTimes_data()
{
    QTest::addColumn<quint64>("stored");
    QTest::addColumn<quint64>("seconds");
    QTest::newRow("seconds unchanged") << quint64(1700000000) << quint64(1700000000);
    QTest::newRow("threshold itself unchanged") << quint64(1546300800000ULL) << quint64(1546300800000ULL);
    QTest::newRow("milliseconds divided") << quint64(1546300800001ULL) << quint64(1546300800);
    QTest::newRow("recent milliseconds") << quint64(1700000000123ULL) << quint64(1700000000);
}

void tst_FileAndCall::vaultTimes()
{
    QFETCH(quint64, stored);
    QFETCH(quint64, seconds);
    QCOMPARE(FileAttachment::vaultSeconds(stored), seconds);
    MessageBody_File file;
    file.mutable_filemetadata()->set_uploadedbyuser("u");
    file.mutable_filemetadata()->set_uploadedtimestamp(stored);
    QCOMPARE(FileAttachment::read(file).uploaded->timestamp, seconds);
}

void tst_FileAndCall::writeFile()
{
    FileAttachment::Attachment a;
    a.name = "memo.m4a";
    a.isImage = true;  // size unknown: sent as a plain file, then audio
    a.width = 0;
    a.height = 480;
    a.isAudio = true;
    a.durationMs = 4200;
    a.uploaded = FileAttachment::VaultStamp{"", 5};
    a.pinned = FileAttachment::VaultStamp{"p", 6};
    a.parentFolder = QByteArray(16, '\0');
    MessageBody body;
    QVERIFY(FileAttachment::write(&body, a, "me@x", "Sroom", std::nullopt));
    const auto &f = body.file();
    QVERIFY(!f.has_imagemetadata());
    QCOMPARE(f.audiometadata().duration(), quint64(4200));
    QVERIFY(!f.filemetadata().has_comment());
    QVERIFY(!f.filemetadata().has_guid() && !f.filemetadata().has_key());
    QVERIFY(f.filemetadata().has_filehash() && f.filemetadata().has_size() && f.filemetadata().has_mimetype());
    QVERIFY(!f.filemetadata().has_uploadedbyuser() && !f.filemetadata().has_uploadedtimestamp());
    QCOMPARE(f.filemetadata().pinnedtimestamp(), quint64(6));
    QVERIFY(!f.filemetadata().has_parentfolder());
    QCOMPARE(body.targetusers_size(), 0);

    MessageBody dm;
    QVERIFY(!FileAttachment::write(&dm, a, "me@x", "dm", std::nullopt));
}

void tst_FileAndCall::readFile()
{
    MessageBody_File file;
    auto *m = file.mutable_filemetadata();
    m->set_guid("g");
    QVERIFY(!FileAttachment::read(file).location);
    m->set_key(std::string("\x00k", 2));
    const auto withKey = FileAttachment::read(file);
    QVERIFY(withKey.location);
    QCOMPARE(withKey.location->key, QByteArray("\x00k", 2));
    QVERIFY(withKey.location->domain.isEmpty());

    file.mutable_imagemetadata()->mutable_screenshotmeta();
    file.mutable_audiometadata()->set_duration(9);
    file.mutable_previewdata()->set_guid("ignored");
    m->set_modifiedtimestamp(1700000000);
    const auto both = FileAttachment::read(file);
    QVERIFY(both.isImage && both.isAudio && both.isScreenshot);
    QCOMPARE(both.modified->timestamp, quint64(1700000000));
    QVERIFY(FileAttachment::isTopLevelFolder(QByteArray()));
    QVERIFY(FileAttachment::isTopLevelFolder(QByteArray(16, '\0')));
    QVERIFY(!FileAttachment::isTopLevelFolder(QByteArray(15, '\0') + '\1'));
}

void tst_FileAndCall::callRoundTrip()
{
    CallContent::CallStart start;
    start.callId = "c1";
    start.callKey = QByteArray(32, 'k');
    start.host = "call.example";
    start.participants << "b" << "me";
    start.vGroupID = "Sroom";
    start.tcpPort = 443;
    MessageBody body;
    CallContent::writeStart(&body, start);
    const auto &wire = body.callmessage().startinfo();
    QVERIFY(wire.has_status() && wire.status() == MessageBody_CallMessage::START);
    QCOMPARE(wire.version(), quint64(2));
    QVERIFY(wire.has_hostipvsix() && wire.has_ingressuri() && wire.has_isfederated() && wire.has_ingresstcpport());
    QVERIFY(!wire.has_invitemsgid() && !wire.has_domain() && !wire.has_callduration() && !wire.has_broadcast());
    const auto read = CallContent::readStart(body.callmessage());
    QCOMPARE(read.participants, (QStringList{"b", "me"}));
    QCOMPARE(read.tcpPort, quint32(443));
    QCOMPARE(CallContent::kind(body), CallContent::Kind::Start);
}

void tst_FileAndCall::callDefaults()
{
    MessageBody_CallMessage call;
    call.mutable_startinfo();
    QCOMPARE(CallContent::readStart(call).version, quint64(1));
    QCOMPARE(CallContent::readStart(call).ingressTcpPort, quint32(0));
    call.mutable_summary();
    QCOMPARE(CallContent::readSummary(call).status, int(CallContent::Completed));
    QCOMPARE(CallContent::readSummary(call).durationSecs, quint64(0));
    MessageBody empty;
    empty.mutable_callmessage();
    QCOMPARE(CallContent::kind(empty), CallContent::Kind::None);
}

void tst_FileAndCall::callSubTypes_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("subType");  // 0: none
    QTest::newRow("start") << 0 << 7001;
    QTest::newRow("completed summary") << 1 << 7002;
    QTest::newRow("silent ring") << 2 << 7003;
    QTest::newRow("missed summary") << 3 << 0;
    QTest::newRow("canceled summary") << 4 << 0;
}

void tst_FileAndCall::callSubTypes()
{
    QFETCH(int, which);
    QFETCH(int, subType);
    MessageBody body;
    switch (which) {
    case 0: CallContent::writeStart(&body, {}); break;
    case 1: CallContent::writeSummary(&body, {"m", 61, CallContent::Completed, "c"}); break;
    case 2: CallContent::writeSilentRing(&body, "m"); break;
    case 3: CallContent::writeSummary(&body, {"m", 0, CallContent::Missed, "c"}); break;
    default: CallContent::writeSummary(&body, {"m", 0, CallContent::Canceled, "c"}); break;
    }
    QCOMPARE(CallContent::sendSubType(body).value_or(0), subType);
}

void tst_FileAndCall::ringWindow_data()
{
    QTest::addColumn<qint64>("delay");
    QTest::addColumn<bool>("rings");
    QTest::newRow("immediately") << qint64(0) << true;
    QTest::newRow("exactly 30 s") << qint64(30) << true;
    QTest::newRow("31 s") << qint64(31) << false;
    QTest::newRow("clock behind") << qint64(-5) << true;
}

void tst_FileAndCall::ringWindow()
{
    QFETCH(qint64, delay);
    QFETCH(bool, rings);
    QCOMPARE(CallContent::shouldRing(1700000000, 1700000000 + delay), rings);
}

void tst_FileAndCall::keyVerifyClassify_data()
{
    // Presence: -1 absent, 0 false, 1 true. key and the manual pair: present or not.
    QTest::addColumn<int>("reply");
    QTest::addColumn<int>("accept");
    QTest::addColumn<bool>("key");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<int>("kind");
    QTest::newRow("request") << 1 << -1 << true << false << 1;
    QTest::newRow("request without key: invalid") << 1 << -1 << false << false << 0;
    QTest::newRow("accepted with empty key present") << 1 << 1 << true << false << 2;
    QTest::newRow("reply+accept without key falls to manual") << 1 << 1 << false << true << 5;
    QTest::newRow("reply+accept without key, no manual: invalid") << 1 << 1 << false << false << 0;
    QTest::newRow("reply true, accept false") << 1 << 0 << true << false << 4;
    QTest::newRow("marked verified") << 0 << 1 << false << false << 3;
    QTest::newRow("reply false, accept false") << 0 << 0 << false << false << 4;
    QTest::newRow("only accept false") << -1 << 0 << false << false << 4;
    QTest::newRow("only accept true") << -1 << 1 << false << false << 0;
    QTest::newRow("manual state") << -1 << -1 << false << true << 5;
    QTest::newRow("reply false alone") << 0 << -1 << false << false << 0;
    QTest::newRow("empty") << -1 << -1 << false << false << 0;
}

void tst_FileAndCall::keyVerifyClassify()
{
    QFETCH(int, reply);
    QFETCH(int, accept);
    QFETCH(bool, key);
    QFETCH(bool, manual);
    QFETCH(int, kind);
    MessageBody_KeyVerify v;
    if (reply >= 0)
        v.set_reply(reply == 1);
    if (accept >= 0)
        v.set_accept(accept == 1);
    if (key)
        v.set_key(std::string());
    if (manual) {
        v.set_postponedidhash("h");
        v.set_verifiedkey("k");
    }
    QCOMPARE(int(KeyVerification::classify(v)), kind);
}

void tst_FileAndCall::keyVerifyWritten_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("ownDevicesOnly");
    QTest::addColumn<bool>("recordsKey");
    QTest::newRow("1 request") << 1 << false << false;
    QTest::newRow("2 accepted") << 2 << false << true;
    QTest::newRow("3 marked verified") << 3 << true << true;
    QTest::newRow("4 declined") << 4 << false << false;
    QTest::newRow("5 manual state") << 5 << true << true;
}

void tst_FileAndCall::keyVerifyWritten()
{
    QFETCH(int, kind);
    QFETCH(bool, ownDevicesOnly);
    QFETCH(bool, recordsKey);
    const auto k = static_cast<KeyVerification::Kind>(kind);
    MessageBody body;
    KeyVerification::write(&body, k, "identity-key", "h", false);
    // What this client writes classifies back as the same kind.
    QCOMPARE(int(KeyVerification::classify(body.keyverify())), kind);
    QCOMPARE(KeyVerification::ownDevicesOnly(k), ownDevicesOnly);
    QCOMPARE(KeyVerification::recordsVerifiedKey(k), recordsKey);
    QVERIFY(KeyVerification::acceptFrom(k, true));
    // Own-device kinds from the other member are refused.
    QCOMPARE(KeyVerification::acceptFrom(k, false), !ownDevicesOnly);
    QVERIFY(!KeyVerification::acceptFrom(KeyVerification::Invalid, true));
    QVERIFY(KeyVerification::appliesIn("dm", 1));
    QVERIFY(!KeyVerification::appliesIn("dm", 2));
    QVERIFY(!KeyVerification::appliesIn("dm", 0));
    QVERIFY(!KeyVerification::appliesIn("Sroom", 1));
}

QTEST_GUILESS_MAIN(tst_FileAndCall)
#include "tst_FileAndCall.moc"
