#pragma once

#include <QMap>
#include <QObject>
#include <QString>

namespace KorvoCore {

// The user text of a server or program status code. One immutable table per
// process, built on first use; its class name is the translation context.
class KorvoAPICodeStrings : public QObject
{
    Q_OBJECT

public:
    // The text of `code` with "%1" replaced by `argument` when one is given;
    // a code not in the table takes the default text.
    static QString messageForCode(int code, const QString &argument = QString());

    // The support e-mail address of the deployment, appended to the texts
    // that ask the user to write to support. Empty until the runtime sets it.
    static void setSupportAddress(const QString &address);
    static QString supportAddress();

private:
    struct Entry
    {
        const char *text;
        bool endsWithSupportAddress;
    };

    KorvoAPICodeStrings();
    static const KorvoAPICodeStrings &table();

    QMap<int, Entry> m_codes;
};

} // namespace KorvoCore
