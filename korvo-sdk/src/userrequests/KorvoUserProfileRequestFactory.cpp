#include "userrequests/KorvoUserProfileRequestFactory.h"

#include "transport/KorvoProfileJobContext.h"
#include "userrequests/KorvoUserProfileGetContext.h"
#include "userrequests/KorvoUserProfileSubject.h"

namespace KorvoCore {

KorvoRequestContext *KorvoUserProfileRequestFactory::makeProfileRequest(KorvoProfileSubject *user, qint64 requestId,
                                                                        KorvoProfileJobContext *job)
{
    auto *subject = dynamic_cast<KorvoUserProfileSubject *>(user);
    if (!subject || !subject->user())
        return nullptr;
    auto *request = new KorvoUserProfileGetContext(m_session, subject->user(), requestId + 1);
    request->job = job;
    return request;
}

} // namespace KorvoCore
