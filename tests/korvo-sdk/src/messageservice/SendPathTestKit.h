#pragma once

#include "ConvoTestSupport.h"
#include "FakeComposeEnvironment.h"
#include "FakeSendEnvironment.h"

#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoOutbox.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QList>
#include <QPointer>
#include <QSet>

// The set-up and tear-down every send-path test shares: fresh fakes
// installed for the fixture's session, and afterwards the contexts a test
// made freed with their outbox records.
namespace SendPathTestKit {

inline void install(ConvoTestFixture &fx, FakeComposeEnvironment &compose, FakeSendEnvironment &env)
{
    KorvoCore::KorvoUserValidationBase::setUserSession(fx.session.get());
    compose = FakeComposeEnvironment();
    compose.self = fx.self;
    KorvoCore::KorvoComposeCtx::setEnvironment(&compose);
    env = FakeSendEnvironment();
    KorvoCore::KorvoSendContext::setEnvironment(&env);
}

// Outbox records belong to the message caches, which these tests do not
// run: free them with their contexts, and `orphans` (records of contexts a
// test deleted itself) beside them.
inline void release(QList<QPointer<KorvoCore::KorvoSendContext>> &made,
                    QSet<KorvoCore::KorvoOutbox *> orphans = {})
{
    for (const QPointer<KorvoCore::KorvoSendContext> &context : std::as_const(made)) {
        if (context && context->outbox())
            orphans.insert(context->outbox());
    }
    for (const QPointer<KorvoCore::KorvoSendContext> &context : std::as_const(made))
        delete context.data();
    made.clear();
    qDeleteAll(orphans);
    KorvoCore::KorvoSendContext::setEnvironment(nullptr);
    KorvoCore::KorvoComposeCtx::setEnvironment(nullptr);
    KorvoCore::KorvoUserValidationBase::setUserSession(nullptr);
}

} // namespace SendPathTestKit
