#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

class CryptoInterfaceContext;
class QDir;
class QFile;
class QIODevice;
class QImage;

// Small helpers the whole program shares, beside the data-path functions of
// the same name space: secure deletion, clean-ups, text helpers, validators,
// local-number encryption, server URLs and the profiling timer. They keep no
// state of their own and run on the calling thread.
namespace KorvoAppContext {

constexpr qint64 SecureDeleteBlock = 16384;

// Overwrites the file in place (its old length rounded up to whole 16 KiB
// blocks of random bytes), flushes it to the disk and removes it. True when
// the file was removed.
bool deleteFile(const QString &path);
// Overwrites `length` bytes of an open file, rounded up to whole blocks, when
// random bytes cannot be had (zeros).
void deleteFileOnWin2(QFile &file, qint64 length);
// Writes zeros over every byte in place, in every copy sharing the data.
void wipeBytes(QByteArray &bytes);

// Removes the matching entries older than maxAgeSeconds (by creation time);
// a file that cannot be removed is recorded for a later attempt.
void cleanupFiles(const QDir &directory, const QStringList &nameFilters, bool includeDirectories,
                  qint64 maxAgeSeconds);
void clearMlsDirectory();
// The account-reset clean-up of the data directory.
void deleteAccountFiles();
// The files an account reset keeps in the data directory.
QStringList keptAccountFiles();

// "Desktop " and the host name without a trailing ".local".
QString deviceDescription();
QString deviceDescriptionFor(const QString &hostName);
// The text without any right-to-left override (U+202E).
QString filterIllegalCharacters(const QString &text);
void writeJpeg(const QImage &image, QIODevice *device);

QString dateText(qint64 seconds);
QString timestampText(quint64 microseconds);
QString elapsedText(qint64 milliseconds);
QString byteSizeText(qint64 bytes);

bool isValidGuid(const QString &text);
bool isHexIdentifier(const QString &text);
bool hasMinimumLength(const QString &text);
bool isValidPhoneNumber(const QString &text);
QString phoneNumberDigits(const QString &text);
bool isComplianceBotName(const QString &name);
bool isValidUsername(const QString &name);
QByteArray hashData(const QString &text);

QByteArray encryptLocalInt(int value, bool *ok, const CryptoInterfaceContext *context);
int decryptLocalInt(const QByteArray &encrypted, int defaultValue, bool *ok,
                    const CryptoInterfaceContext *context);

// The configured server base (else the default one) followed by the path.
QString serverUrl(const QString &path);
QString adminConsoleUrl(const QString &applicationId, const QString &token);

// The profiling timer of the logs (outside production only).
struct ProfileTimer
{
    QElapsedTimer application;
    QElapsedTimer segment;
};
enum ProfileKind { ProfileStart = 1, ProfileSegmentStart = 2, ProfileCheck = 3, ProfileSegmentEnd = 4 };
void setProfileLoggingEnabled(bool enabled);
bool profileLoggingEnabled();
qint64 profileTime(ProfileTimer &timer, const QString &label, int kind, bool log);

} // namespace KorvoAppContext
