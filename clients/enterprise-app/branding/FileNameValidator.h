#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>

// Decides whether a text can be used as the name of a file that the user
// saves. Keeps no state; published to QML as "fileNameValidator".
class FileNameValidator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)

public:
    using QObject::QObject;

    static constexpr int kMaxLength = 256;
    int maxLength() const { return kMaxLength; }

    // False for an empty name, one longer than maxLength UTF-16 units, one
    // holding a character that file systems or displays misuse, or one that
    // names no ordinary file ("." and "..", control characters, trailing dots
    // or blanks, device names). A JS object given as reason receives `valid`
    // and the first failing rule: `empty`, `exceedsMaxLength` with
    // `maxLength`, `unsupportedChars` (the offending characters) or
    // `reservedName`.
    Q_INVOKABLE bool validateFileName(const QString &name, QJSValue reason = QJSValue()) const;

    // The characters of the name that are not accepted, in the order of the
    // list of refused characters, each once.
    static QStringList unsupportedChars(const QString &name);
    // Whether the name is refused though all its characters are accepted.
    static bool isReservedName(const QString &name);

private:
    QJSValue charList(const QStringList &chars) const;
};
