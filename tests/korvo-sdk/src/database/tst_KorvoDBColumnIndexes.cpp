#include <QtTest>
class tst_KorvoDBColumnIndexes : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(tst_KorvoDBColumnIndexes)
#include "tst_KorvoDBColumnIndexes.moc"
