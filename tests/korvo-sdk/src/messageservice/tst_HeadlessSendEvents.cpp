#include "SubscriberTestDoubles.h"

#include "headless/KorvoHeadlessUI.h"
#include "messageservice/KorvoEditMgr.h"
#include "messaging/KorvoOutbox.h"

#include <QJsonObject>
#include <QThread>
#include <QtTest>

using namespace KorvoCore;

// The headless program's lines for outgoing messages: one per completion,
// whichever thread the completion ran on.
class tst_HeadlessSendEvents : public QObject
{
    Q_OBJECT

private slots:
    void oneLinePerCompletion();
};

void tst_HeadlessSendEvents::oneLinePerCompletion()
{
    QString text;
    QTextStream events(&text);
    KorvoHeadlessUI ui(&events);
    KorvoEditMgr mgr(nullptr, nullptr);
    ui.watchMessages(&mgr);
    KorvoOutbox outbox(4, 1700000000, 0, 1000, QByteArray(), QStringLiteral("m-1"), 0, 0, QString(), QString(), 0,
                       nullptr);

    // A server confirmation completes on the commit thread.
    std::unique_ptr<QThread> commit(QThread::create(
        [&] { mgr.textOutboxComplete(&outbox, true, QString(), QStringLiteral("tag-1")); }));
    commit->start();
    QVERIFY(commit->wait(5000));
    emit mgr.signalOutboxSendComplete(&outbox, KorvoSendContext::ContentEdit, false, QStringLiteral("offline"),
                                      QString());
    emit mgr.signalError(QStringLiteral("failed"), QString(), QJsonObject{{"errorCode", "MODIFY_PROPERTY_FAILED"}});
    QTRY_COMPARE(text.count('\n'), 3);
    QCOMPARE(text.split('\n', Qt::SkipEmptyParts),
             (QStringList{"EVENT error MODIFY_PROPERTY_FAILED", "EVENT sent 6 tag-1", "EVENT send-failed 5 -"}));
}

QTEST_GUILESS_MAIN(tst_HeadlessSendEvents)
#include "tst_HeadlessSendEvents.moc"
