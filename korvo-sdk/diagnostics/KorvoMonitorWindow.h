#pragma once

#include <QMainWindow>
#include <QString>

#include <memory>

class QTableWidget;

// The diagnostics window: a two-column table of the report lines (cache,
// backup, key, resend, database, start-up and service statistics) that the
// main controller produces on keyboard commands, each with the time it
// arrived. It exists only outside the production environment.
//
// updateTable may be emitted on any thread; the row is added on the
// window's thread. Rows are never removed.
class KorvoMonitorWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit KorvoMonitorWindow(const QString &name, QWidget *parent = nullptr);

    // The window of the client's start-up: none in the production
    // environment (value 3).
    static std::unique_ptr<KorvoMonitorWindow> create(const QString &name, int environment);
    // Emits updateTable with the line, unless the environment is production
    // or there is no window.
    static void forwardReport(KorvoMonitorWindow *window, int environment, const QString &msg);

    QTableWidget *table() const { return m_table; }

signals:
    void updateTable(const QString &msg);

public slots:
    void slotUpdateTable(const QString &msg);

private:
    QTableWidget *m_table = nullptr; // owned: the central widget
    int m_rows = 0;
};
