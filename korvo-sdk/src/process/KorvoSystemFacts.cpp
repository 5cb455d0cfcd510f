#include "process/KorvoSystemFacts.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTime>

namespace {

// Reads "MemTotal" and "MemAvailable" (kB) from the kernel's memory table.
bool readMemory(quint64 *total, quint64 *available)
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool haveTotal = false;
    bool haveAvailable = false;
    const QList<QByteArray> lines = meminfo.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        bool ok = false;
        const quint64 kb = parts.at(1).toULongLong(&ok);
        if (!ok)
            continue;
        if (parts.at(0) == "MemTotal:") {
            *total = kb * 1024;
            haveTotal = true;
        } else if (parts.at(0) == "MemAvailable:") {
            *available = kb * 1024;
            haveAvailable = true;
        }
    }
    return haveTotal && haveAvailable && *total > 0 && *available <= *total;
}

QString replaceAll(QString path, const QString &name, QChar separator)
{
    const QString from = separator + name + separator;
    const QString to = separator + QStringLiteral("<user>") + separator;
    return path.replace(from, to);
}

} // namespace

KorvoSystemFacts KorvoSystemFacts::collect()
{
    KorvoSystemFacts facts;
    facts.productName = QSysInfo::prettyProductName();
    facts.architecture = QSysInfo::currentCpuArchitecture();
    if (QCoreApplication::instance())
        facts.applicationPath = redactUserNameInPath(QCoreApplication::applicationDirPath());
    facts.memoryValid = readMemory(&facts.memoryTotal, &facts.memoryAvailable);
    if (facts.memoryValid)
        facts.memoryUsed = facts.memoryTotal - facts.memoryAvailable;
    const QStorageInfo root = QStorageInfo::root();
    const qint64 total = root.isValid() ? root.bytesTotal() : 0;
    facts.storageValid = total > 0;
    if (facts.storageValid) {
        facts.storageTotal = quint64(total);
        facts.storageAvailable = quint64(qMax<qint64>(0, root.bytesAvailable()));
        facts.storageUsed = quint64(qMax<qint64>(0, total - root.bytesFree()));
    }
    return facts;
}

QString KorvoSystemFacts::humanReadableSize(quint64 bytes)
{
    const double size = double(bytes);
    if (bytes >= 1073741824ULL)
        return QStringLiteral("%1 GB").arg(size / 1073741824.0, 0, 'f', 2);
    if (bytes < 1048576ULL)
        return QStringLiteral("%1 KB").arg(size / 1024.0, 0, 'f', 2);
    return QStringLiteral("%1 MB").arg(size / 1048576.0, 0, 'f', 2);
}

QString KorvoSystemFacts::redactUserNameInPath(const QString &path)
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("USERNAME");
    if (name.isEmpty())
        return path;
    return replaceAll(replaceAll(path, name, QLatin1Char('/')), name, QLatin1Char('\\'));
}

qint64 KorvoSystemFacts::bootTime()
{
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!uptime.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    bool ok = false;
    const double seconds = uptime.readLine().split(' ').value(0).toDouble(&ok);
    if (!ok)
        return 0;
    return QDateTime::currentSecsSinceEpoch() - qint64(seconds);
}

QString KorvoSystemFacts::friendlyDateText(qint64 secondsSinceEpoch)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch);
    const QLocale locale = QLocale::system();
    const QDate today = QDate::currentDate();
    const QString time = locale.toString(when.time(), QLocale::ShortFormat).toLower();
    if (when.date() == today)
        return QStringLiteral("Today, ") + time;
    if (when.date() == today.addDays(-1))
        return QStringLiteral("Yesterday, ") + time;
    QString text = locale.toString(when, QLocale::ShortFormat);
    if (text.endsWith(QLatin1String("AP")))
        text = text.left(text.size() - 2) + QStringLiteral("ap");
    return text;
}
