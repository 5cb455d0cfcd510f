#include "KorvoMonitorWindow.h"

#include <QDateTime>
#include <QFont>
#include <QHeaderView>
#include <QTableWidget>
#include <QTableWidgetItem>

KorvoMonitorWindow::KorvoMonitorWindow(const QString &name, QWidget *parent) : QMainWindow(parent)
{
    setFont(QFont(QStringLiteral("Courier"), 10, QFont::Normal));
    m_table = new QTableWidget(0, 2, this); // owned by the window once set as central widget
    setCentralWidget(m_table);
    setWindowTitle(tr("%1 Diagnostics Log (MENU = %2 + ALT + M)").arg(name, QStringLiteral("CTL")));
    resize(1020, 675);

    m_table->setHorizontalHeaderLabels({QStringLiteral("Timestamp"), QStringLiteral("System Message")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(true);
    m_table->setColumnWidth(0, 200);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, m_table,
            &QTableWidget::resizeRowsToContents);
    connect(this, &KorvoMonitorWindow::updateTable, this, &KorvoMonitorWindow::slotUpdateTable,
            Qt::QueuedConnection);
}

namespace {
constexpr int kProduction = 3;
}

std::unique_ptr<KorvoMonitorWindow> KorvoMonitorWindow::create(const QString &name, int environment)
{
    if (environment == kProduction)
        return nullptr;
    return std::make_unique<KorvoMonitorWindow>(name);
}

void KorvoMonitorWindow::forwardReport(KorvoMonitorWindow *window, int environment, const QString &msg)
{
    if (environment != kProduction && window)
        emit window->updateTable(msg);
}

void KorvoMonitorWindow::slotUpdateTable(const QString &msg)
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"));
    m_table->insertRow(m_rows);
    m_table->setItem(m_rows, 0, new QTableWidgetItem(time)); // owned by the table
    m_table->setItem(m_rows, 1, new QTableWidgetItem(msg));  // owned by the table
    // Only the new row needs sizing: the others keep their text, and a
    // change of column width resizes every row through the header.
    m_table->resizeRowToContents(m_rows);
    ++m_rows;
}
