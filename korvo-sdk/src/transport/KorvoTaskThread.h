#pragma once

#include "transport/KorvoTaskExecutor.h"

namespace KorvoCore {

class KorvoJobContext;
class KorvoTaskService;

// The task service's worker, on its own thread; it learns of requests,
// login and logout only through the service's queued signals.
class KorvoTaskThread : public KorvoTaskExecutor
{
    Q_OBJECT

public:
    KorvoTaskThread(KorvoTaskService *service, int configuredNam);
    ~KorvoTaskThread() override;

public slots:
    // Runs a job now, or after its delay; the thread runs profile jobs only.
    void slotMakeJob(KorvoCore::KorvoJobContext *job);

protected:
    void afterLogin() override;
    void afterLogout() override;

private:
    KorvoTaskService *m_service = nullptr;
};

} // namespace KorvoCore
