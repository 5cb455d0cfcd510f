#include <QtTest>
class tst_KorvoDBSchema : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(tst_KorvoDBSchema)
#include "tst_KorvoDBSchema.moc"
