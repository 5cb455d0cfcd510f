#include "telemetry/KorvoDebuggerOutput.h"

#include <QString>

void KorvoDebuggerOutput::write(const QString &text)
{
    Q_UNUSED(text);
}
