#include "userrequests/KorvoContactBackupLog.h"

#include "ContactBackup.pb.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"

#include <QDateTime>
#include <QDir>
#include <QtDebug>

namespace KorvoCore {

namespace {

const QString separator(70, QLatin1Char('*'));

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

} // namespace

KorvoContactBackupLog::KorvoContactBackupLog(const QString &logsDir)
{
    if (logsDir.isEmpty() || KorvoLog::redactUserData())
        return;
    QDir dir(logsDir);
    if (!dir.exists() && !QDir().mkpath(dir.absolutePath()))
        return;
    const QDateTime now = QDateTime::currentDateTime();
    m_file.setFileName(QStringLiteral("%1/contact-restore_%2_%3.txt")
                           .arg(dir.absolutePath(), now.date().toString(Qt::ISODate),
                                now.time().toString(QStringLiteral("hh-mm-ss"))));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        qDebug().noquote() << QStringLiteral("Error:  File failed to open contact backup log... %1").arg(m_file.fileName());
}

KorvoContactBackupLog::~KorvoContactBackupLog() = default;

void KorvoContactBackupLog::line(const QString &value)
{
    if (!m_file.isOpen())
        return;
    m_file.write(value.toLocal8Bit());
    m_file.write("\n");
}

void KorvoContactBackupLog::writeHeader(const ContactBackup &record)
{
    line(separator);
    line(QStringLiteral("Contact Backup Restoration"));
    line(QStringLiteral("Source        : %1").arg(text(record.platformname())));
    line(QStringLiteral("Device Version: %1").arg(text(record.platformversion())));
    line(QStringLiteral("Backup Version: %1").arg(record.version()));
    line(QStringLiteral("Total Contacts: %1").arg(record.contacts_size()));
    line(separator);
    line(QString());
}

void KorvoContactBackupLog::writeNames(const QStringList &parts, KorvoUser *user)
{
    if (!m_file.isOpen())
        return;
    for (int i = 0; i < parts.size(); ++i)
        line(QStringLiteral("Contact User Name Part #%1: %2").arg(i).arg(parts.at(i)));
    line(QStringLiteral("Contact First   Name: %1").arg(user->firstName.trimmed()));
    line(QStringLiteral("Contact Last    Name: %1").arg(user->lastName.trimmed()));
    line(QStringLiteral("Contact Full    Name: %1").arg(user->fullName()));
    line(QStringLiteral("Contact Display Name: %1").arg(user->displayName(false)));
}

void KorvoContactBackupLog::writeContact(const ContactBackup_Contact &contact, bool passed)
{
    line(QStringLiteral("Backup UserId       : %1").arg(text(contact.id())));
    line(QStringLiteral("Backup UserId Hash  : %1").arg(text(contact.idhash())));
    line(QStringLiteral("Backup Display Name : %1").arg(text(contact.name())));
    line(QStringLiteral("Backup Custom Name  : %1").arg(text(contact.customname())));
    line(QStringLiteral("Backup Validation Passed : %1").arg(passed ? QStringLiteral("true") : QStringLiteral("false")));
    line(QString());
    line(QString());
}

void KorvoContactBackupLog::finish(const ContactBackup &record)
{
    if (!m_file.isOpen())
        return;
    if (record.contacts_size() > 0) {
        line(QStringLiteral("Total Contacts: %1").arg(record.contacts_size()));
        line(separator);
        line(QString());
    }
    m_file.flush();
    m_file.close();
}

} // namespace KorvoCore
