#include "userrequests/KorvoUserProfileRequestFactory.h"

#include "session/KorvoSessionState.h"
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
    KorvoSession *session = m_session ? m_session : KorvoSessionState::activeSession();
    auto *request = new KorvoUserProfileGetContext(session, subject->user(), requestId + 1);
    request->job = job;
    return request;
}

} // namespace KorvoCore
