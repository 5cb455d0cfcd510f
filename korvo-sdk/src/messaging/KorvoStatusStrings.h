#pragma once

#include <QObject>
#include <QString>

namespace KorvoCore {

// The user text of a core status code: the result status that request
// contexts, the session and the login and registration flows keep, 1 meaning
// success. The texts are translated in the context "KorvoStatusStrings".
// Holds no state, so lookups may run on any thread.
class KorvoStatusStrings : public QObject
{
    Q_OBJECT

public:
    KorvoStatusStrings() = default;

    // The text of `code`; a code without an entry gives "Unknown error "
    // followed by the code in decimal.
    static QString statusText(int code);

    // The table lookup itself.
    QString textForCode(int code) const;
};

} // namespace KorvoCore
