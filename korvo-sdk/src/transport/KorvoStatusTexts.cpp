#include "transport/KorvoStatusTexts.h"

#include <atomic>

namespace KorvoCore {

namespace {
std::atomic<const KorvoStatusTexts *> installedTexts{nullptr};
}

void KorvoStatusTexts::setInstalled(const KorvoStatusTexts *texts)
{
    installedTexts.store(texts);
}

QString KorvoStatusTexts::lookup(int apiCode, const QString &argument)
{
    const KorvoStatusTexts *texts = installedTexts.load();
    return texts ? texts->text(apiCode, argument) : fallbackText(apiCode, argument);
}

QString KorvoStatusTexts::fallbackText(int apiCode, const QString &argument)
{
    QString text;
    switch (apiCode) {
    case 0: text = QStringLiteral("Korvo status OK."); break;
    case -100: text = QStringLiteral("Request aborted due to network error, or service unavailable."); break;
    case 9: text = QStringLiteral("Validation Error"); break;
    case -2: text = QStringLiteral("Korvo status unknown."); break;
    case 77: text = QStringLiteral("The session has expired."); break;
    default:
        text = QStringLiteral("An unknown error has occurred [%1]. \nIf you continue to see this "
                              "message please contact Korvo support.")
                   .arg(apiCode);
        return text;
    }
    return argument.isEmpty() ? text : text.replace(QStringLiteral("%1"), argument);
}

} // namespace KorvoCore
