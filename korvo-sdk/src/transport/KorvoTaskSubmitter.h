#pragma once

namespace KorvoCore {

class KorvoRequestContext;

// Where a request context sends itself again (a retry, a deferred task):
// the task service. Installed process-wide by the service; with none
// installed a retry is not possible and the request finishes.
class KorvoTaskSubmitter
{
public:
    virtual ~KorvoTaskSubmitter() = default;
    // True while the service is logged in.
    virtual bool isLoggedIn() const = 0;
    virtual bool submitRequest(KorvoRequestContext *context, bool autoDelete, int delayMs) = 0;

    static void setInstalled(KorvoTaskSubmitter *submitter);
    static KorvoTaskSubmitter *installed();
};

} // namespace KorvoCore
