#include "transport/KorvoTaskMaster.h"

namespace KorvoCore {

KorvoTaskMaster::KorvoTaskMaster(int configuredNam, QObject *parent)
    : KorvoTaskExecutor(QStringLiteral("TASK MASTER"), configuredNam, parent)
{
}

} // namespace KorvoCore
