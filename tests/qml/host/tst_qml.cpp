#include "QmlTestHost.h"

#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

// Runs the QML tests of one folder (-input) inside the test host.
class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { m_host = std::make_unique<QmlTestHost>(); }
    void qmlEngineAvailable(QQmlEngine *engine) { m_host->publish(engine); }
    void cleanupTestCase() { m_host.reset(); }

private:
    std::unique_ptr<QmlTestHost> m_host;
};

QUICK_TEST_MAIN_WITH_SETUP(korvo_qml, Setup)
#include "tst_qml.moc"
