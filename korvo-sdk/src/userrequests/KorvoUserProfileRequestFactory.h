#pragma once

#include "transport/KorvoProfileRequestFactory.h"

namespace KorvoCore {

class KorvoSession;

// Makes the real profile request for each user of a profile job, in the
// given session or else the active one.
class KorvoUserProfileRequestFactory : public KorvoProfileRequestFactory
{
public:
    explicit KorvoUserProfileRequestFactory(KorvoSession *session = nullptr) : m_session(session) {}
    void setSession(KorvoSession *session) { m_session = session; }

    KorvoRequestContext *makeProfileRequest(KorvoProfileSubject *user, qint64 requestId,
                                            KorvoProfileJobContext *job) override;

private:
    KorvoSession *m_session;
};

} // namespace KorvoCore
