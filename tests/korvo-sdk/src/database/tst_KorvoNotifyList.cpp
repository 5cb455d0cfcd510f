#include <QtTest>
class tst_KorvoNotifyList : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(tst_KorvoNotifyList)
#include "tst_KorvoNotifyList.moc"
