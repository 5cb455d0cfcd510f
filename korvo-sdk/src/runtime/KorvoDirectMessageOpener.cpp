#include "runtime/KorvoDirectMessageOpener.h"

#include "messageservice/KorvoOneToOneMgr.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"
#include "transport/KorvoTaskSubmitter.h"
#include "userrequests/KorvoContactCreateContext.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QDebug>
#include <QPointer>

using namespace KorvoCore;

namespace {

// What the look-up carries to its completion (parameters of the context).
enum OpenKey { MemberKey = 8, TtlKey = 10, BorKey = 18 };

} // namespace

KorvoDirectMessageOpener::KorvoDirectMessageOpener(KorvoTaskSubmitter *submitter, QObject *parent)
    : QObject(parent), m_submitter(submitter)
{
}

bool KorvoDirectMessageOpener::open(KorvoOneToOneMgr *manager, KorvoSession *session, const QString &member, int ttl,
                                    int bor)
{
    if (!manager || !session || member.isEmpty())
        return false;
    if (KorvoUser::userForAlias(member, KorvoUserValidationBase::userSession()))
        return manager->createOneToOne(session, member, ttl, bor);

    KorvoTaskSubmitter *submitter = m_submitter ? m_submitter : KorvoTaskSubmitter::installed();
    auto *context = new KorvoContactCreateContext(session, member);
    if (!submitter || context->users.isEmpty()) {
        // No user could even be made (no crypto context): the manager
        // refuses the name as unknown, and "open" says so.
        delete context;
        return manager->createOneToOne(session, member, ttl, bor);
    }
    context->setValue(MemberKey, member);
    context->setValue(TtlKey, ttl);
    context->setValue(BorKey, bor);
    // The manager may end (shut-down) while the server answers.
    const QPointer<KorvoOneToOneMgr> guarded(manager);
    connect(context, &KorvoContactCreateContext::signalRequestCompleted, this,
            [this, guarded](KorvoContactCreateContext *done) { contactCreated(done, guarded.data()); });
    if (!submitter->submitRequest(context, false, 0)) {
        qInfo().noquote() << "OPEN DIRECT MESSAGE: contact request could not be submitted.";
        delete context;
        return false;
    }
    qDebug().noquote() << "OPEN DIRECT MESSAGE: looking up " + KorvoLog::userData(member);
    return true;
}

void KorvoDirectMessageOpener::contactCreated(KorvoContactCreateContext *context, KorvoOneToOneMgr *manager)
{
    if (!context)
        return;
    context->deleteLater();
    const QString member = context->value(MemberKey).toString();
    const bool known = context->apiStatus == 0 && context->result == 1 && !context->users.isEmpty();
    if (!known || !manager) {
        qInfo().noquote() << "OPEN DIRECT MESSAGE: no such user " + KorvoLog::userData(member);
        emit signalOpenFailed(member);
        return;
    }
    if (!manager->createOneToOne(context->session(), context->users.first(), member, context->value(TtlKey).toInt(),
                                 context->value(BorKey).toInt()))
        emit signalOpenFailed(member);
}
