#pragma once

#include <QString>

// A critical message box before any window exists (start-up errors). The
// stand-in logs it at critical level and writes it to standard error.
class KorvoCriticalMessage
{
public:
    static void show(const QString &title, const QString &text);
};
