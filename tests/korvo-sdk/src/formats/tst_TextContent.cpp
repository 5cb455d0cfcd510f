// Text content: cuts, mentions in UTF-16 positions, the length cap, buttons,
// tables, links and which button URLs may be opened.
#include "formats/TextContent.h"

#include "MessageBody.pb.h"

#include <QtTest>

using namespace TextContent;

Q_DECLARE_METATYPE(QVector<TextContent::Cut>)

class tst_TextContent : public QObject
{
    Q_OBJECT

private slots:
    void cuts_data();
    void cuts();
    void mentionLabels_data();
    void mentionLabels();
    void readMentions();
    void lengthCap_data();
    void lengthCap();
    void writeButtons_data();
    void writeButtons();
    void buttonsRoundTrip();
    void writeTable_data();
    void writeTable();
    void mentionsOnlyInRooms_data();
    void mentionsOnlyInRooms();
    void contentEdit();
    void readLinksAndDefaults();
    void buttonUrls_data();
    void buttonUrls();
};

void tst_TextContent::cuts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<Cut>>("cuts");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two cuts, highest first") << "abcdefghij" << QVector<Cut>{{2, 4}, {7, 7}} << "abfgij";
    QTest::newRow("order in body does not matter") << "abcdefghij" << QVector<Cut>{{7, 7}, {2, 4}} << "abfgij";
    QTest::newRow("end equal to length is valid") << "abcdefghij" << QVector<Cut>{{8, 10}} << "abcdefgh";
    QTest::newRow("start beyond end is ignored") << "abcdefghij" << QVector<Cut>{{5, 4}, {0, 0}} << "bcdefghij";
    QTest::newRow("end beyond length is ignored") << "abc" << QVector<Cut>{{1, 4}} << "abc";
    QTest::newRow("whole text") << "abc" << QVector<Cut>{{0, 2}} << "";
    // A non-BMP character is two code units; a cut over both removes it.
    QTest::newRow("surrogate pair counts two units") << QStringLiteral("a\U0001F600b") << QVector<Cut>{{1, 2}} << "ab";
    QTest::newRow("huge indices do not wrap") << "abc" << QVector<Cut>{{0, ~quint64(0)}} << "abc";
}

void tst_TextContent::cuts()
{
    QFETCH(QString, text);
    QFETCH(QVector<Cut>, cuts);
    QFETCH(QString, expected);
    QCOMPARE(applyCuts(text, cuts), expected);
}

void tst_TextContent::mentionLabels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("start");
    QTest::addColumn<quint64>("end");
    QTest::addColumn<QString>("label");
    QTest::newRow("ascii") << "hi @bob!" << quint64(3) << quint64(7) << "@bob";
    QTest::newRow("after an emoji") << QStringLiteral("\U0001F600 @bob") << quint64(3) << quint64(7) << "@bob";
    QTest::newRow("label with an emoji") << QStringLiteral("@b\U0001F600b x") << quint64(0) << quint64(5)
                                         << QStringLiteral("@b\U0001F600b");
    QTest::newRow("after two emoji and accents") << QStringLiteral("\U0001F44D\U0001F3FD é @all") << quint64(7)
                                                 << quint64(11) << "@all";
    QTest::newRow("empty range") << "@bob" << quint64(2) << quint64(2) << "";
    QTest::newRow("past the end") << "@bob" << quint64(0) << quint64(5) << "";
}

void tst_TextContent::mentionLabels()
{
    QFETCH(QString, text);
    QFETCH(quint64, start);
    QFETCH(quint64, end);
    QFETCH(QString, label);
    QCOMPARE(mentionLabel(text, Mention{start, end, QStringLiteral("h"), false}), label);
}

void tst_TextContent::readMentions()
{
    MessageBody_Text text;
    text.set_text("@a @b @all @c");
    auto add = [&](quint64 s, quint64 e, const char *user) {
        auto *m = text.add_mentionlist();
        m->set_startindex(s);
        m->set_endindex(e);
        m->set_userid(user);
    };
    add(0, 2, "known");
    add(3, 5, "stranger");
    add(6, 10, "@all");
    add(11, 13, "all");
    const View view = read(text, [](const QString &h) { return h == QLatin1String("known"); });
    QCOMPARE(view.mentions.size(), 3);
    QCOMPARE(view.mentions[0].idHash, QStringLiteral("known"));
    QVERIFY(view.mentions[1].everyone);
    QVERIFY(view.mentions[2].everyone);

    QVector<Mention> list{{0, 2, "x", false}, {0, 2, "x", false}, {3, 3, "y", false}, {3, 5, "y", false}};
    const QVector<Mention> shown = listMentions(QStringLiteral("@a @b"), list);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[1].start, quint64(3));
}

void tst_TextContent::lengthCap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::newRow("10000 kept") << QString(10000, QLatin1Char('a')) << 10000;
    QTest::newRow("10001 cut to 10000") << QString(10001, QLatin1Char('a')) << 10000;
    QTest::newRow("pair across the cap is not split")
        << QString(9999, QLatin1Char('a')) + QStringLiteral("\U0001F600") << 9999;
    QTest::newRow("pair ending at the cap kept")
        << QString(9998, QLatin1Char('a')) + QStringLiteral("\U0001F600") + QLatin1Char('b') << 10000;
}

void tst_TextContent::lengthCap()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    MessageBody_Text t;
    t.set_text(text.toStdString());
    QCOMPARE(read(t, {}).displayText.size(), length);
}

void tst_TextContent::writeButtons_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("contentCase");
    QTest::newRow("url") << "url" << int(MessageBody_Text_ButtonMsg_Button::kUrlButton);
    QTest::newRow("message") << "message" << int(MessageBody_Text_ButtonMsg_Button::kMsgButton);
    QTest::newRow("location") << "location" << int(MessageBody_Text_ButtonMsg_Button::kLocationButton);
    QTest::newRow("dm") << "dm" << int(MessageBody_Text_ButtonMsg_Button::kDmButton);
    QTest::newRow("kind words are case-sensitive") << "URL" << -1;
    QTest::newRow("unknown kind") << "call" << -1;
}

void tst_TextContent::writeButtons()
{
    QFETCH(QString, kind);
    QFETCH(int, contentCase);
    Fields f;
    f.text = QStringLiteral("pick");
    Button b;
    b.kind = kind;
    b.value = QStringLiteral("v");
    b.idHash = QStringLiteral("h");
    b.userAlias = QStringLiteral("u@x");
    f.buttons << b;
    MessageBody body;
    write(&body, f, QStringLiteral("Sroom"));
    const auto &buttons = body.text().buttons().button();
    if (contentCase < 0) {
        QCOMPARE(buttons.size(), 0);
        return;
    }
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(int(buttons[0].content_case()), contentCase);
    QVERIFY(!buttons[0].has_preferred());
    // An empty label is not written.
    QVERIFY(!buttons[0].urlbutton().has_text() && !buttons[0].msgbutton().has_text());
    QVERIFY(!buttons[0].dmbutton().has_msgtodm() && !buttons[0].dmbutton().has_msgtosend());
}

void tst_TextContent::buttonsRoundTrip()
{
    Fields f;
    f.text = QStringLiteral("t");
    f.buttons << Button{"dm", "Talk", "", 0, true, "h1", "u@x", "hello", "ack"}
              << Button{"location", "", "", 1, false, {}, {}, {}, {}};
    MessageBody body;
    write(&body, f, QStringLiteral("abc"));
    MessageBody_Text_ButtonMsg_Button unset;
    *body.mutable_text()->mutable_buttons()->add_button() = unset;
    const View v = read(body.text(), {});
    QCOMPARE(v.buttons.size(), 2);
    QCOMPARE(v.buttons[0].kind, QStringLiteral("dm"));
    QVERIFY(v.buttons[0].preferred);
    QCOMPARE(v.buttons[0].msgToDM, QStringLiteral("hello"));
    QCOMPARE(v.buttons[0].msgToSend, QStringLiteral("ack"));
    QCOMPARE(v.buttons[1].locationType, 1);
}

void tst_TextContent::writeTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("written");
    QTest::newRow("complete") << "T" << "Col" << 2 << true;
    QTest::newRow("empty first column name") << "T" << "" << 2 << false;
    QTest::newRow("empty name") << "" << "Col" << 2 << false;
    QTest::newRow("no rows") << "T" << "Col" << 0 << false;
}

void tst_TextContent::writeTable()
{
    QFETCH(QString, name);
    QFETCH(QString, first);
    QFETCH(int, rows);
    QFETCH(bool, written);
    Fields f;
    f.table.name = name;
    f.table.firstColumnName = first;
    for (int i = 0; i < rows; ++i)
        f.table.rows << TableRow{i == 0 ? QString() : QStringLiteral("v"), QString(), QStringLiteral("r")};
    MessageBody body;
    write(&body, f, QStringLiteral("Sroom"));
    QCOMPARE(body.text().has_tablemeta(), written);
    if (written) {
        const auto &meta = body.text().tablemeta();
        QVERIFY(!meta.has_secondcolumnname() && !meta.has_actioncolumnname());
        QVERIFY(!meta.items(0).has_firstcolumnvalue());
        QVERIFY(meta.items(0).has_response());
        QVERIFY(meta.IsInitialized());
    }
}

void tst_TextContent::mentionsOnlyInRooms_data()
{
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<bool>("everyone");
    QTest::addColumn<QStringList>("users");
    QTest::newRow("room, user and everyone") << "Sr" << true << QStringList{"h1", "@all"};
    QTest::newRow("group, user; userless dropped") << "Gr" << false << QStringList{"h1"};
    QTest::newRow("one-to-one carries none") << "dm" << true << QStringList{};
}

void tst_TextContent::mentionsOnlyInRooms()
{
    QFETCH(QString, vGroupID);
    QFETCH(bool, everyone);
    QFETCH(QStringList, users);
    Fields f;
    f.text = QStringLiteral("@x @all");
    f.mentions << Mention{0, 2, QStringLiteral("h1"), false} << Mention{3, 7, QString(), false};
    f.mentionsEveryone = everyone;
    MessageBody body;
    write(&body, f, vGroupID);
    QStringList got;
    for (const auto &m : body.text().mentionlist())
        got << QString::fromStdString(m.userid());
    QCOMPARE(got, users);
}

void tst_TextContent::contentEdit()
{
    Fields f;
    f.text = QStringLiteral("fixed");
    f.editedMessageId = QStringLiteral("m9");
    f.inReplyTo = QStringLiteral("m1");
    f.isFileCaption = true;
    f.captionForMsgId = QStringLiteral("f1");
    MessageBody body;
    write(&body, f, QStringLiteral("abc"));
    QCOMPARE(body.content_case(), MessageBody::kEditContent);
    QCOMPARE(body.editcontent().messageid(), std::string("m9"));
    QCOMPARE(body.editcontent().text().text(), std::string("fixed"));
    QVERIFY(body.has_edittimestamp() && body.edittimestamp() == 0);
    QVERIFY(body.iscontentedited());
    QCOMPARE(body.inreplyto(), std::string("m1"));
    QVERIFY(body.isfilecaption());
    QCOMPARE(body.captionformsgid(), std::string("f1"));
    QVERIFY(body.editcontent().text().has_markdownversion());
}

void tst_TextContent::readLinksAndDefaults()
{
    MessageBody_Text text;
    QCOMPARE(read(text, {}).displayText, QStringLiteral("Error"));
    text.set_text("see https://a.example/x and more");
    text.add_links()->set_url("https://a.example/x");
    text.add_links()->set_url("https://A.example/x");
    text.add_links()->set_url("https://gone.example");
    auto *meta = text.mutable_linkimagemeta();
    meta->set_guid("G");
    meta->set_key(std::string("\x00\x01", 2));
    const View v = read(text, {});
    QCOMPARE(v.links.size(), 1);
    QCOMPARE(v.links[0].url, QStringLiteral("https://a.example/x"));
    QVERIFY(v.linkImage);
    QCOMPARE(v.linkImage->key, QByteArray("\x00\x01", 2));
}

void tst_TextContent::buttonUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("openable");
    QTest::newRow("https") << "https://example.org/a?b=c" << true;
    QTest::newRow("http") << "http://example.org" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://example.org" << true;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
    QTest::newRow("custom scheme") << "korvoweb://settings" << false;
    QTest::newRow("relative") << "/path/only" << false;
    QTest::newRow("no host") << "https:///path" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_TextContent::buttonUrls()
{
    QFETCH(QString, url);
    QFETCH(bool, openable);
    const auto parsed = openableButtonUrl(url);
    QCOMPARE(parsed.has_value(), openable);
    if (openable) {
        Button b{"url", "Click me", url, 0, false, {}, {}, {}, {}};
        QVERIFY(buttonNeedsConfirmation(b));
        QVERIFY(buttonConfirmationText(*parsed).contains(parsed->host()));
    }
}

QTEST_GUILESS_MAIN(tst_TextContent)
#include "tst_TextContent.moc"
