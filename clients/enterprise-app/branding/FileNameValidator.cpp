#include "FileNameValidator.h"

#include <QJSEngine>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Tested in this order; the reason lists them in the same order.
const QList<QChar> &refusedChars()
{
    static const QList<QChar> chars = [] {
        QList<QChar> list;
        for (char16_t c : {u'<', u'>', u':', u';', u',', u'?', u'"', u'*', u'/', u'|', u'\\', u'\u2028', u'\u2029',
                           u'\u061C', u'\u200F', u'\u202B', u'\u202E', u'\u2067', u'\u200E', u'\u202A', u'\u202D',
                           u'\u2066'})
            list << QChar(c);
        for (char16_t c = 0xFFF9; c != 0; ++c) // up to and including U+FFFF
            list << QChar(c);
        return list;
    }();
    return chars;
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

} // namespace

// The engine that called in makes the list; without one (a native caller
// passing a reason) the characters come as one text.
QJSValue FileNameValidator::charList(const QStringList &chars) const
{
    QJSEngine *engine = qjsEngine(this);
    if (!engine)
        return QJSValue(chars.join(QString()));
    QJSValue list = engine->newArray(uint(chars.size()));
    for (int i = 0; i < chars.size(); ++i)
        list.setProperty(quint32(i), chars.at(i));
    return list;
}

bool FileNameValidator::validateFileName(const QString &name, QJSValue reason) const
{
    const bool report = reason.isObject();
    if (name.isEmpty()) {
        if (report) {
            reason.setProperty(QStringLiteral("valid"), false);
            reason.setProperty(QStringLiteral("empty"), true);
        }
        return false;
    }
    if (name.size() > kMaxLength) {
        if (report) {
            reason.setProperty(QStringLiteral("valid"), false);
            reason.setProperty(QStringLiteral("exceedsMaxLength"), true);
            reason.setProperty(QStringLiteral("maxLength"), kMaxLength);
        }
        return false;
    }
    const QStringList bad = unsupportedChars(name);
    if (!bad.isEmpty()) {
        if (report) {
            reason.setProperty(QStringLiteral("valid"), false);
            reason.setProperty(QStringLiteral("unsupportedChars"), charList(bad));
        }
        return false;
    }
    if (isReservedName(name)) {
        if (report) {
            reason.setProperty(QStringLiteral("valid"), false);
            reason.setProperty(QStringLiteral("reservedName"), true);
        }
        return false;
    }
    if (report)
        reason.setProperty(QStringLiteral("valid"), true);
    return true;
}

QStringList FileNameValidator::unsupportedChars(const QString &name)
{
    QStringList found;
    for (QChar c : refusedChars()) {
        if (name.contains(c))
            found << QString(c);
    }
    return found;
}

bool FileNameValidator::isReservedName(const QString &name)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return true;
    for (QChar c : name) {
        if (isControl(c))
            return true;
    }
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return true;
    // Device names stay devices with any extension ("nul.txt") and trailing blanks.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9]) *(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return device.match(name).hasMatch();
}
