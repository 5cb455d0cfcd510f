#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

class ContactBackup;
class ContactBackup_Contact;

namespace KorvoCore {

class KorvoUser;

// The file a contact restore writes for support: the backup's header, each
// contact with its name parts and what became of it, and a footer. It holds
// user ids and names in the clear, so it is written only while the logs may
// carry user data (never in production or while production is emulated)
// and logging is on. Every write does nothing while the file is not open.
class KorvoContactBackupLog
{
public:
    // Opens "<logsDir>/contact-restore_<date>_<time>.txt" for appending when
    // allowed; logsDir empty means logging is off.
    explicit KorvoContactBackupLog(const QString &logsDir);
    ~KorvoContactBackupLog();

    bool isOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_file.fileName(); }

    void writeHeader(const ContactBackup &record);
    void writeNames(const QStringList &parts, KorvoUser *user);
    void writeContact(const ContactBackup_Contact &contact, bool passed);
    // The footer (only for a record with contacts); closes the file.
    void finish(const ContactBackup &record);

private:
    void line(const QString &text);

    QFile m_file;
};

} // namespace KorvoCore
