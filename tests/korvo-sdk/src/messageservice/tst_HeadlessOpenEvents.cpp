#include "headless/KorvoHeadlessUI.h"
#include "messageservice/KorvoOneToOneMgr.h"

#include <QJsonObject>
#include <QtTest>

using namespace KorvoCore;

// The headless program's lines for "open <name>": the conversation once it
// exists, the server's refusals with their codes.
class tst_HeadlessOpenEvents : public QObject
{
    Q_OBJECT

private slots:
    void outcomesOfOpen();
};

void tst_HeadlessOpenEvents::outcomesOfOpen()
{
    QString text;
    QTextStream events(&text);
    KorvoHeadlessUI ui(&events);
    KorvoOneToOneMgr mgr(nullptr, nullptr, nullptr);
    ui.watchOneToOne(&mgr);

    emit mgr.oneToOneCreated(QStringLiteral("0a1b"));
    emit mgr.signalCreationFailure(51, QStringLiteral("bob@example.com"), QJsonObject());
    emit mgr.signalCreationFailure(2009, QString(), QJsonObject());
    // No local user: "open" itself reported it.
    emit mgr.signalCreationFailure(2010, QStringLiteral("nobody"), QJsonObject());
    emit mgr.signalError(QStringLiteral("failed"), QString(), QJsonObject{{"errorCode", "DELETE_CONVO_FAILED"}});
    QCOMPARE(text.split('\n', Qt::SkipEmptyParts),
             (QStringList{"EVENT opened 0a1b", "EVENT open-failed bob@example.com 51", "EVENT open-failed - 2009",
                          "EVENT error DELETE_CONVO_FAILED"}));
}

QTEST_GUILESS_MAIN(tst_HeadlessOpenEvents)
#include "tst_HeadlessOpenEvents.moc"
