#pragma once

#include <QString>

// The process-wide switches every log site reads: whether user data must be
// replaced by "<redacted>" and whether extra detail may be logged. They live
// on the bottom floor so that any floor can read them; the logger and the
// client facade set them. Every function is safe on any thread.
//
// Until the facade has said whether the environment is production, the
// environment counts as production: an early line never carries user data.
class KorvoLog
{
public:
    // True in the production environment or while production is emulated.
    static bool redactUserData();
    // "<redacted>" while redactUserData() holds, else the value itself.
    static QString userData(const QString &value);

    // The environment is production (unset: true).
    static bool production();
    static void setProduction(bool production);
    // Forgets what setProduction() said: production() reads true again.
    static void resetProduction();

    // The "logging_emulate_prod" setting.
    static bool emulateProduction();
    static void setEmulateProduction(bool emulate);

    // The "logging_extended_enabled" setting: log sites may add detail.
    static bool extendedLogging();
    static void setExtendedLogging(bool extended);
};
