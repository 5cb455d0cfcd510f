#pragma once

#include <QString>

namespace KorvoCore {

// The human-readable text of an API status code. The messaging model owns
// the full table; the runtime hands it in through
// KorvoStatusTexts::setInstalled. With none installed the transport answers
// the texts of the codes it sets itself (fallbackText).
class KorvoStatusTexts
{
public:
    virtual ~KorvoStatusTexts() = default;
    virtual QString text(int apiCode, const QString &argument) const = 0;

    static void setInstalled(const KorvoStatusTexts *texts);
    // The installed table's text, or fallbackText.
    static QString lookup(int apiCode, const QString &argument = QString());
    static QString fallbackText(int apiCode, const QString &argument = QString());
};

} // namespace KorvoCore
