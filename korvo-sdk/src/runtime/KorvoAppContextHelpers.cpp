#include "runtime/KorvoAppContextHelpers.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "database/KorvoDBFilesTable.h"
#include "process/KorvoAppContext.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/platform/KorvoApplication.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QImageWriter>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

#include <atomic>
#include <cstring>
#include <unistd.h>

namespace KorvoAppContext {

namespace {

std::atomic<bool> g_profileLogging{false};

qint64 roundUpToBlocks(qint64 length)
{
    return ((length + SecureDeleteBlock - 1) / SecureDeleteBlock) * SecureDeleteBlock;
}

qint64 ageSeconds(const QFileInfo &info)
{
    QDateTime created = info.birthTime();
    if (!created.isValid())
        created = info.metadataChangeTime();
    return created.secsTo(QDateTime::currentDateTime());
}

} // namespace

bool deleteFile(const QString &path)
{
    QFile file(path);
    const qint64 size = file.size();
    // Read-write, so the old bytes are overwritten in place instead of the
    // file being emptied first.
    const bool opened = file.open(QIODevice::ReadWrite);
    if (size < 1) {
        qWarning() << "Warning: KorvoAppContext::deleteFile(), size=" << size
                   << ", and thus not overwriting file=" << "<redacted>";
    } else if (opened) {
        qint64 remaining = size;
        while (remaining > 0) {
            const QByteArray block = cryptoRandomBytes(int(SecureDeleteBlock));
            if (block.size() != SecureDeleteBlock) {
                qWarning() << "the openssl is not seeded enough.  Using fallback; ie. rand()";
                deleteFileOnWin2(file, remaining);
                break;
            }
            if (file.write(block) != SecureDeleteBlock)
                break;
            remaining -= SecureDeleteBlock;
        }
        file.flush();
        fsync(file.handle());
    }
    file.close();
    return QFile::remove(path);
}

void deleteFileOnWin2(QFile &file, qint64 length)
{
    qWarning() << "In KorvoAppContext::deleteFileOnWin2";
    if (length < 1)
        return;
    const QByteArray block(int(SecureDeleteBlock), '\0');
    for (qint64 written = 0; written < roundUpToBlocks(length); written += SecureDeleteBlock) {
        if (file.write(block) != SecureDeleteBlock)
            return;
    }
}

void wipeBytes(QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // constData() points at the shared buffer: every copy sees the zeros.
    std::memset(const_cast<char *>(bytes.constData()), 0, size_t(bytes.size()));
}

void cleanupFiles(const QDir &directory, const QStringList &nameFilters, bool includeDirectories,
                  qint64 maxAgeSeconds)
{
    QDir::Filters filters = QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot;
    if (includeDirectories)
        filters |= QDir::Dirs;
    const QFileInfoList entries = directory.entryInfoList(nameFilters, filters, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (ageSeconds(entry) <= maxAgeSeconds)
            continue;
        if (entry.isDir()) {
            if (QDir(entry.absoluteFilePath()).removeRecursively())
                qInfo() << "DIRECTORY CLEANUP: Removing directory - " << "<redacted>";
            continue;
        }
        if (!QFile::remove(entry.absoluteFilePath())) {
            qInfo() << "FILE CLEANUP: Failed removing file: " << "<redacted>";
            KorvoDBFilesTable::addEntry(entry.absoluteFilePath(), 0);
        }
    }
}

void clearMlsDirectory()
{
    cleanupFiles(mlsDir(), {QStringLiteral("*")}, false, 2);
}

QStringList keptAccountFiles()
{
    return {QStringLiteral("settings"), QStringLiteral("servers"), QStringLiteral("bootstrap"),
            QStringLiteral("bootstrap.default"), QStringLiteral("ds.kor"),
            KorvoApplication::lockFileName()};
}

void deleteAccountFiles()
{
    QStringList names = dataFileNames();
    for (const QString &kept : keptAccountFiles())
        names.removeAll(kept);
    for (const QString &name : names)
        deleteFile(dataPath(name));
    clearMlsDirectory();
    qInfo() << "METRICS DATABASE: deleteMetricsFiles";
    // The metric service closes and deletes its database once it exists.
    for (const QDir &dir : {tempDir(), attachmentsDir(), previewDir()})
        cleanupFiles(dir, {QStringLiteral("*")}, false, 2);
}

QString deviceDescriptionFor(const QString &hostName)
{
    static const QRegularExpression localSuffix(QStringLiteral("\\.local$"));
    QString name = hostName;
    name.remove(localSuffix);
    return QStringLiteral("Desktop ") + name;
}

QString deviceDescription()
{
    return deviceDescriptionFor(QHostInfo::localHostName());
}

QString filterIllegalCharacters(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c == QChar(0x202E)) {
            qDebug() << "FILTERING ILLEGAL CHARACTER: RLO (U+202E)";
            continue;
        }
        result += c;
    }
    return result;
}

void writeJpeg(const QImage &image, QIODevice *device)
{
    QImageWriter writer(device, QByteArrayLiteral("JPEG"));
    writer.setCompression(9);
    writer.write(image);
}

QString dateText(qint64 seconds)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds);
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    QString prefix;
    QString format;
    if (when.date() == now.date()) {
        prefix = QCoreApplication::translate("KorvoUtil", "Today, ");
        format = locale.timeFormat(QLocale::ShortFormat).toLower();
    } else if (when.date() == now.date().addDays(-1)) {
        prefix = QCoreApplication::translate("KorvoUtil", "Yesterday, ");
        format = locale.timeFormat(QLocale::ShortFormat).toLower();
    } else {
        format = locale.dateTimeFormat(QLocale::ShortFormat);
        if (format.endsWith(QLatin1String("AP")))
            format.replace(format.size() - 2, 2, QStringLiteral("ap"));
    }
    return prefix + when.toString(format);
}

QString timestampText(quint64 microseconds)
{
    return QString::asprintf("%lld.%06lld", static_cast<long long>(microseconds / 1000000),
                             static_cast<long long>(microseconds % 1000000));
}

QString elapsedText(qint64 ms)
{
    return QString::asprintf("%02d:%02d:%02d.%03d", int(ms / 3600000), int((ms / 60000) % 60),
                             int((ms / 1000) % 60), int(ms % 1000));
}

QString byteSizeText(qint64 bytes)
{
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = -1;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    if (unit < 0)
        return QString::number(value, 'g', 6) + QStringLiteral(" bytes");
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

bool isValidGuid(const QString &text)
{
    const bool braced = text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}'));
    const QUuid uuid(braced ? text : QLatin1Char('{') + text + QLatin1Char('}'));
    if (uuid.isNull()) {
        qInfo() << "Invalid GUID" << text;
        return false;
    }
    return true;
}

bool isHexIdentifier(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[a-fA-F0-9]+$"));
    return (text.size() == 32 || text.size() == 64) && hex.match(text).hasMatch();
}

bool hasMinimumLength(const QString &text)
{
    return text.size() > 3;
}

bool isValidPhoneNumber(const QString &text)
{
    static const QRegularExpression phone(QStringLiteral("^\\+[0-9]{10,15}$"));
    return phone.match(text).hasMatch();
}

QString phoneNumberDigits(const QString &text)
{
    if (text.isEmpty())
        return text;
    static const QRegularExpression removed(QStringLiteral("[- ()]"));
    QString digits = text;
    digits.remove(removed);
    if (!digits.startsWith(QLatin1Char('+'))) {
        if (!digits.startsWith(QLatin1Char('1')))
            digits.prepend(QLatin1Char('1'));
        digits.prepend(QLatin1Char('+'));
    }
    return digits;
}

bool isComplianceBotName(const QString &name)
{
    return name.startsWith(QLatin1String("compliance_")) && name.endsWith(QLatin1String("_bot"));
}

bool isValidUsername(const QString &name)
{
    if (KorvoCore::KorvoRuntime::clientType() == 2) {
        static const QRegularExpression enterprise(
            QStringLiteral("^[\\p{L}\\p{M}\\p{N}][\\p{L}\\p{M}\\p{N}\\.\\-_]{0,126}[\\p{L}\\p{M}\\p{N}]$"));
        return enterprise.match(name).hasMatch();
    }
    if (isComplianceBotName(name))
        return true;
    static const QString domain = QStringLiteral("@korvo");
    const qsizetype counted = name.endsWith(domain, Qt::CaseInsensitive) ? name.size() - domain.size()
                                                                         : name.size();
    if (counted < 4 || counted > 15)
        return false;
    const QChar first = name.at(0);
    if (!first.isLetter() && !first.isMark())
        return false;
    for (qsizetype i = 1; i < counted; ++i) {
        const QChar c = name.at(i);
        if (!c.isLetter() && !c.isDigit() && !c.isMark())
            return false;
    }
    return true;
}

QByteArray hashData(const QString &text)
{
    return computeIdHash(text).toUtf8();
}

QByteArray encryptLocalInt(int value, bool *ok, const CryptoInterfaceContext *context)
{
    const QByteArray sealed = ctxEncryptLocalString(context, QString::number(value));
    if (ok && !sealed.isEmpty())
        *ok = true;
    return sealed;
}

int decryptLocalInt(const QByteArray &encrypted, int defaultValue, bool *ok,
                    const CryptoInterfaceContext *context)
{
    bool parsed = false;
    const int value = ctxDecryptLocalString(encrypted, context).toInt(&parsed, 10);
    if (!parsed)
        return defaultValue;
    if (ok)
        *ok = true;
    return value;
}

QString serverUrl(const QString &path)
{
    // The configured base URL belongs to the request transport; until it
    // exists the default one is the only one.
    return KorvoCore::KorvoRuntime::defaultBaseUrl() + path;
}

QString adminConsoleUrl(const QString &applicationId, const QString &token)
{
    QString base = serverUrl(QString());
    base.remove(QStringLiteral("/117/src"));
    return base + QStringLiteral("/admin/v2/#/open?appid=") + applicationId + QStringLiteral("&token=")
        + token;
}

void setProfileLoggingEnabled(bool enabled)
{
    g_profileLogging = enabled;
}

bool profileLoggingEnabled()
{
    return g_profileLogging;
}

qint64 profileTime(ProfileTimer &timer, const QString &label, int kind, bool log)
{
    if (!g_profileLogging)
        return 0;
    const QString head = QStringLiteral("PROFILE TIME (") + label + QStringLiteral("): ");
    auto appTime = [&timer] { return elapsedText(timer.application.isValid() ? timer.application.elapsed() : 0); };
    switch (kind) {
    case ProfileStart: {
        static const char *const clocks[] = {"SYSTEM", "MONOTONIC", "TICK", "MACH", "PERFORMANCE"};
        const int type = int(QElapsedTimer::clockType());
        qInfo().noquote() << head + QStringLiteral("using ")
                + QLatin1String(type >= 0 && type < 5 ? clocks[type] : "SYSTEM") + QStringLiteral(" CLOCK.");
        timer.application.start();
        timer.segment.start();
        if (log)
            qInfo().noquote() << head + QStringLiteral(" Total App Time = ") + elapsedText(0)
                    + QStringLiteral(", Segment Time = (Application Start)");
        return 0;
    }
    case ProfileSegmentStart:
        if (log)
            qInfo().noquote() << head + QStringLiteral(" App Elapsed Time = ") + appTime()
                    + QStringLiteral(", Segment Total Time = (Segment Start)");
        timer.segment.start();
        return 0;
    case ProfileCheck: {
        const qint64 segment = timer.segment.isValid() ? timer.segment.elapsed() : 0;
        if (log)
            qInfo().noquote() << head + QStringLiteral(" App Elapsed Time = ") + appTime()
                    + QStringLiteral(", Segment Elapsed Time = ") + elapsedText(segment);
        return segment;
    }
    case ProfileSegmentEnd: {
        const qint64 segment = timer.segment.isValid() ? timer.segment.restart() : 0;
        if (!timer.segment.isValid())
            timer.segment.start();
        if (log)
            qInfo().noquote() << head + QStringLiteral(" App Elapsed Time = ") + appTime()
                    + QStringLiteral(", Segment Total Time = ") + elapsedText(segment);
        return segment;
    }
    default:
        return 0;
    }
}

} // namespace KorvoAppContext
