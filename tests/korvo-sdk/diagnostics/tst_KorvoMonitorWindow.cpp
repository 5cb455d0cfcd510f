#include "KorvoMonitorWindow.h"

#include <QHeaderView>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

class tst_KorvoMonitorWindow : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void noWindowInProduction();
    void linesFromThreadsKeepTheirOrder();
    void multiLineReportIsOneTallerRow();
    void screenshot();
};

void tst_KorvoMonitorWindow::layout()
{
    KorvoMonitorWindow window(QStringLiteral("Korvo"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Korvo Diagnostics Log (MENU = CTL + ALT + M)"));
    QCOMPARE(window.size(), QSize(1020, 675));
    QCOMPARE(window.font().family(), QStringLiteral("Courier"));
    QCOMPARE(window.font().pointSize(), 10);
    QTableWidget *table = window.table();
    QCOMPARE(window.centralWidget(), table);
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Timestamp"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("System Message"));
    QVERIFY(table->horizontalHeader()->stretchLastSection());
    QVERIFY(table->verticalHeader()->isHidden());
    QCOMPARE(table->columnWidth(0), 200);
    QCOMPARE(table->rowCount(), 0);
}

void tst_KorvoMonitorWindow::noWindowInProduction()
{
    QVERIFY(!KorvoMonitorWindow::create(QStringLiteral("Korvo"), 3));
    KorvoMonitorWindow::forwardReport(nullptr, 0, QStringLiteral("nowhere to go"));

    const std::unique_ptr<KorvoMonitorWindow> window = KorvoMonitorWindow::create(QStringLiteral("Korvo"), 1);
    QVERIFY(window);
    QSignalSpy spy(window.get(), &KorvoMonitorWindow::updateTable);
    KorvoMonitorWindow::forwardReport(window.get(), 3, QStringLiteral("production report"));
    KorvoMonitorWindow::forwardReport(window.get(), 2, QStringLiteral("gamma report"));
    QCOMPARE(spy.count(), 1);
    QTRY_COMPARE(window->table()->rowCount(), 1);
    QCOMPARE(window->table()->item(0, 1)->text(), QStringLiteral("gamma report"));
}

void tst_KorvoMonitorWindow::linesFromThreadsKeepTheirOrder()
{
    KorvoMonitorWindow window(QStringLiteral("Korvo"));
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(std::unique_ptr<QThread>(QThread::create([&window, t] {
            for (int i = 0; i < 250; ++i)
                emit window.updateTable(QStringLiteral("t%1 n%2").arg(t).arg(i));
        })));
    }
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        QVERIFY(thread->wait(10000));
    QTRY_COMPARE(window.table()->rowCount(), 1000);
    int next[4] = {0, 0, 0, 0};
    static const QRegularExpression time(QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}$"));
    for (int row = 0; row < 1000; ++row) {
        const QString text = window.table()->item(row, 1)->text();
        const int t = text.mid(1, 1).toInt();
        QCOMPARE(text, QStringLiteral("t%1 n%2").arg(t).arg(next[t]));
        ++next[t];
        QVERIFY(time.match(window.table()->item(row, 0)->text()).hasMatch());
    }
}

void tst_KorvoMonitorWindow::multiLineReportIsOneTallerRow()
{
    KorvoMonitorWindow window(QStringLiteral("Korvo"));
    window.show(); // the message column takes its stretched width
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.slotUpdateTable(QStringLiteral("one line"));
    window.slotUpdateTable(QStringLiteral("CACHE STATISTICS:\n\tentries : 12\n\thits : 40\n\tmisses : 3"));
    window.slotUpdateTable(QStringLiteral("another line"));
    QTableWidget *table = window.table();
    QCOMPARE(table->rowCount(), 3);
    QVERIFY(table->item(1, 1)->text().contains(QLatin1Char('\t')));
    QVERIFY2(table->rowHeight(1) > table->rowHeight(0),
             qPrintable(QStringLiteral("%1 vs %2").arg(table->rowHeight(1)).arg(table->rowHeight(0))));
    QCOMPARE(table->rowHeight(2), table->rowHeight(0));
}

void tst_KorvoMonitorWindow::screenshot()
{
    const QString path = qEnvironmentVariable("KORVO_MONITOR_SCREENSHOT");
    if (path.isEmpty())
        QSKIP("runs under the virtual X server only");
    KorvoMonitorWindow window(QStringLiteral("Korvo"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.slotUpdateTable(QStringLiteral("DATABASE STATISTICS:\n\tconversations : 3\n\tmessages : 120"));
    window.slotUpdateTable(QStringLiteral("START-UP TIMES: boot 412 ms, window 655 ms"));
    QTest::qWait(100);
    const QImage image = window.grab().toImage();
    QCOMPARE(image.size(), QSize(1020, 675));
    QVERIFY(image.save(path));
}

QTEST_MAIN(tst_KorvoMonitorWindow)
#include "tst_KorvoMonitorWindow.moc"
