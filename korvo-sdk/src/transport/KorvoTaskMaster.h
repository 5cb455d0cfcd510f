#pragma once

#include "transport/KorvoTaskExecutor.h"

namespace KorvoCore {

// Runs the login-time requests on its owner's thread before the task
// service is logged in. Its owner calls slotLogin and slotMakeRequest
// directly.
class KorvoTaskMaster : public KorvoTaskExecutor
{
    Q_OBJECT

public:
    explicit KorvoTaskMaster(int configuredNam, QObject *parent = nullptr);
};

} // namespace KorvoCore
