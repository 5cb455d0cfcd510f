#include <QtTest>
class tst_QSQLCipherDriver : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(tst_QSQLCipherDriver)
#include "tst_QSQLCipherDriver.moc"
