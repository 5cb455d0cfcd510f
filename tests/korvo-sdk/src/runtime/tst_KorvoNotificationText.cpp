#include "runtime/KorvoNotificationText.h"
#include "runtime/KorvoUnreadBadge.h"

#include <QtTest>

namespace {

using Facts = KorvoNotificationText::Facts;

constexpr int kText = KorvoNotificationText::textType;
constexpr int kFile = KorvoNotificationText::fileType;
constexpr int kLocation = KorvoNotificationText::locationType;

enum Marks { None = 0, Forwarded = 1, MentionsAll = 2, MentionsSelf = 4, Screenshot = 8 };
enum Settings { Defaults = 0, NoFiles = 1, NoLocation = 2, OnlyOneToOne = 4 };

Facts facts(int convoType, quint64 flags, int msgType, int marks, int settings, const QString &text = QString())
{
    Facts f;
    f.convoType = convoType;
    f.convoFlags = flags;
    f.msgType = msgType;
    f.forwarded = marks & Forwarded;
    f.mentionsAll = marks & MentionsAll;
    f.mentionsSelf = marks & MentionsSelf;
    f.screenshot = marks & Screenshot;
    f.messageText = text;
    f.mentionTokens = {QStringLiteral("@ann"), QStringLiteral("@annlee"), QStringLiteral("@all")};
    f.senderName = QStringLiteral("Bob");
    f.convoName = QStringLiteral("Ops");
    f.filesEnabled = !(settings & NoFiles);
    f.locationEnabled = !(settings & NoLocation);
    f.onlyOneToOne = settings & OnlyOneToOne;
    return f;
}

QColor pixel(const QImage &image, int x, int y)
{
    return QColor::fromRgba(image.pixel(x, y));
}

} // namespace

Q_DECLARE_METATYPE(KorvoNotificationText::Facts)

// The notification texts by conversation kind, message kind, the
// conversation's notification flags and the user's settings, and the unread
// badge's pixels.
class tst_KorvoNotificationText : public QObject
{
    Q_OBJECT

private slots:
    void messageTexts_data();
    void messageTexts();
    void anonymousTexts_data();
    void anonymousTexts();
    void countTexts();
    void badgeImage();
};

void tst_KorvoNotificationText::messageTexts_data()
{
    QTest::addColumn<Facts>("facts");
    QTest::addColumn<QString>("text");

    const int room = 1;
    const int group = 2;
    // flags: bit 0 mentions only, bit 1 mute "@you", bit 2 mute "@all"
    QTest::newRow("room forwarded") << facts(room, 0, kText, Forwarded, Defaults)
                                    << "Bob has forwarded a message in Ops";
    QTest::newRow("room forwarded, mentions only") << facts(room, 1, kText, Forwarded, Defaults) << "";
    QTest::newRow("room @all") << facts(room, 0, kText, MentionsAll, Defaults) << "Bob mentioned everyone in Ops";
    QTest::newRow("room @all, mentions only, @all muted")
        << facts(room, 1 | 4, kText, MentionsAll, Defaults, "hi @all") << "";
    QTest::newRow("room @all, @all muted without mentions only")
        << facts(room, 4, kText, MentionsAll, Defaults) << "Bob mentioned everyone in Ops";
    QTest::newRow("group @you") << facts(group, 0, kText, MentionsSelf, Defaults) << "Bob mentioned you in Ops";
    QTest::newRow("group @you, mentions only, @you muted")
        << facts(group, 1 | 2, kText, MentionsSelf, Defaults, "hi @ann") << "";
    QTest::newRow("room plain text") << facts(room, 0, kText, None, Defaults) << "Bob sent a message in Ops";
    QTest::newRow("group plain text, mentions only, no token") << facts(group, 1, kText, None, Defaults, "hello")
                                                               << "";
    QTest::newRow("room typed @ANN, mentions only")
        << facts(room, 1, kText, None, Defaults, "ping @ANN please") << "Bob mentioned you in Ops";
    QTest::newRow("room typed @all, mentions only")
        << facts(room, 1, kText, None, Defaults, "to @All") << "Bob mentioned everyone in Ops";
    QTest::newRow("room typed @all, mentions only, @all muted")
        << facts(room, 1 | 4, kText, None, Defaults, "to @all") << "";
    QTest::newRow("room file") << facts(room, 0, kFile, None, Defaults) << "Bob sent a file in Ops";
    QTest::newRow("room screenshot") << facts(room, 0, kFile, Screenshot, Defaults)
                                     << "Bob took a screenshot in Ops";
    QTest::newRow("room file, files off") << facts(room, 0, kFile, None, NoFiles) << "";
    QTest::newRow("room file, mentions only") << facts(room, 1, kFile, None, Defaults) << "";
    QTest::newRow("room location") << facts(room, 0, kLocation, None, Defaults)
                                   << "Bob has shared their location in Ops";
    QTest::newRow("room location, location off") << facts(room, 0, kLocation, None, NoLocation) << "";
    QTest::newRow("room, only one-to-one shown") << facts(room, 0, kText, MentionsAll, OnlyOneToOne) << "";
    QTest::newRow("room, unknown kind") << facts(room, 0, 4001, None, Defaults) << "";

    QTest::newRow("1:1 forwarded") << facts(0, 0, kText, Forwarded, Defaults) << "Bob has forwarded a message";
    QTest::newRow("1:1 text") << facts(0, 0, kText, None, OnlyOneToOne) << "You have a message from Bob";
    QTest::newRow("1:1 file") << facts(0, 0, kFile, None, Defaults) << "You have a file from Bob";
    QTest::newRow("1:1 screenshot") << facts(0, 0, kFile, Screenshot, Defaults) << "Bob took a screenshot";
    QTest::newRow("1:1 file, files off") << facts(0, 0, kFile, None, NoFiles) << "";
    QTest::newRow("1:1 location") << facts(0, 0, kLocation, None, Defaults) << "Bob has shared their location.";
    QTest::newRow("1:1 location, location off") << facts(0, 0, kLocation, None, NoLocation) << "";
    // Bit 0 on a one-to-one conversation takes the room road.
    QTest::newRow("1:1 with mentions only, plain text") << facts(0, 1, kText, None, Defaults, "hello") << "";
    QTest::newRow("1:1 with mentions only, only one-to-one shown")
        << facts(0, 1, kText, MentionsSelf, OnlyOneToOne) << "";
}

void tst_KorvoNotificationText::messageTexts()
{
    QFETCH(Facts, facts);
    QTEST(KorvoNotificationText::forMessage(facts), "text");
}

void tst_KorvoNotificationText::anonymousTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("senderInfoAllowed");
    QTest::addColumn<bool>("anonymous");
    QTest::addColumn<QString>("shown");

    const QString text = QStringLiteral("You have a message from Bob");
    QTest::newRow("shown as it is") << text << true << false << text;
    QTest::newRow("anonymous setting") << text << true << true << "You have a new message";
    QTest::newRow("policy forbids the sender") << text << false << false << "You have a new message";
    QTest::newRow("no text stays none") << QString() << false << true << QString();
}

void tst_KorvoNotificationText::anonymousTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, senderInfoAllowed);
    QFETCH(bool, anonymous);
    QTEST(KorvoNotificationText::anonymized(text, senderInfoAllowed, anonymous), "shown");
}

void tst_KorvoNotificationText::countTexts()
{
    QCOMPARE(KorvoNotificationText::forCount(1), QStringLiteral("You have 1 new message"));
    QCOMPARE(KorvoNotificationText::forCount(7), QStringLiteral("You have 7 new messages"));
}

void tst_KorvoNotificationText::badgeImage()
{
    QVERIFY(KorvoUnreadBadge::draw(0).isNull());

    const QImage ninetyNine = KorvoUnreadBadge::draw(99);
    const QImage hundred = KorvoUnreadBadge::draw(100);
    const QImage huge = KorvoUnreadBadge::draw(5000);
    for (const QImage &badge : {ninetyNine, hundred}) {
        QCOMPARE(badge.size(), QSize(32, 32));
        // Transparent corners, a red disc of radius 15.36 about (16, 16).
        QCOMPARE(pixel(badge, 0, 0).alpha(), 0);
        QCOMPARE(pixel(badge, 31, 31).alpha(), 0);
        const QColor rim = pixel(badge, 16, 2);
        QCOMPARE(rim.alpha(), 255);
        QCOMPARE(rim.red(), 255);
        QCOMPARE(rim.green(), 0);
        int white = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                white += pixel(badge, x, y).green() > 200 ? 1 : 0;
        QVERIFY2(white > 10, "the count is drawn in white");
    }
    // "99" at 22 pixels and "99+" at 16 differ; any count from 100 on draws
    // the same "99+".
    QVERIFY(ninetyNine != hundred);
    QCOMPARE(huge, hundred);
    QCOMPARE(KorvoUnreadBadge::draw(120), hundred);
}

QTEST_MAIN(tst_KorvoNotificationText)
#include "tst_KorvoNotificationText.moc"
