#include "transport/KorvoRegistrationChain.h"

#include "transport/KorvoRequestContext.h"

#include <QDebug>
#include <QMetaMethod>

namespace KorvoCore {

namespace {

// The completion signal declared by the class `level` itself, not inherited.
QMetaMethod levelSignal(const QObject *object, const QString &level)
{
    for (const QMetaObject *meta = object->metaObject(); meta; meta = meta->superClass()) {
        if (QLatin1String(meta->className()) != level)
            continue;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name() == "signalRequestCompleted"
                && method.parameterCount() == 1)
                return method;
        }
        return {};
    }
    return {};
}

} // namespace

KorvoRegistrationChain::KorvoRegistrationChain(Sender send, QObject *parent)
    : KorvoRegistrationChain(std::move(send), QStringLiteral("KorvoCore::KorvoRegisterCheckGetSaltContext"),
                             QStringLiteral("KorvoCore::KorvoRegisterCheckContext"),
                             QStringLiteral("KorvoCore::KorvoRegisterUserContext"), parent)
{
}

KorvoRegistrationChain::KorvoRegistrationChain(Sender send, const QString &saltClass, const QString &checkClass,
                                               const QString &userClass, QObject *parent)
    : QObject(parent)
    , m_send(std::move(send))
    , m_saltClass(saltClass)
    , m_checkClass(checkClass)
    , m_userClass(userClass)
{
}

bool KorvoRegistrationChain::isStage(int requestType)
{
    return requestType == RegisterUser || requestType == RegisterCheck || requestType == RegisterCheckGetSalt;
}

bool KorvoRegistrationChain::stageSucceeded(const KorvoRequestContext *context)
{
    return context->apiStatus == 0 && context->result == 1;
}

bool KorvoRegistrationChain::endsAfterCheck(KorvoRequestContext *context)
{
    const auto *flow = dynamic_cast<const KorvoRegistrationFlow *>(context);
    return flow && flow->endsAfterCheck();
}

bool KorvoRegistrationChain::start(KorvoRequestContext *context)
{
    switch (context->requestType) {
    case RegisterCheckGetSalt:
        connectLevel(context, m_saltClass, SLOT(slotSaltDone(QObject*)));
        Q_FALLTHROUGH();
    case RegisterCheck:
        connectLevel(context, m_checkClass, SLOT(slotCheckDone(QObject*)));
        return m_send(context);
    case RegisterUser:
        if (!stageSucceeded(context) || endsAfterCheck(context))
            return emitLevel(context, m_userClass);
        return m_send(context);
    default:
        return false;
    }
}

void KorvoRegistrationChain::slotSaltDone(QObject *object)
{
    auto *context = qobject_cast<KorvoRequestContext *>(object);
    if (!context)
        return;
    if (stageSucceeded(context))
        m_send(context);
    else
        emitLevel(context, m_checkClass);
}

void KorvoRegistrationChain::slotCheckDone(QObject *object)
{
    auto *context = qobject_cast<KorvoRequestContext *>(object);
    if (!context)
        return;
    if (stageSucceeded(context) && !endsAfterCheck(context))
        m_send(context);
    else
        emitLevel(context, m_userClass);
}

bool KorvoRegistrationChain::connectLevel(KorvoRequestContext *context, const QString &level, const char *slot)
{
    const QMetaMethod signal = levelSignal(context, level);
    // The slot's name without the code digit SLOT() puts in front.
    const int slotIndex = metaObject()->indexOfSlot(QMetaObject::normalizedSignature(slot + 1));
    if (!signal.isValid() || slotIndex < 0) {
        qWarning().noquote() << context->typeName() + QStringLiteral(": registration stage has no completion signal.");
        return false;
    }
    return QMetaObject::connect(context, signal.methodIndex(), this, slotIndex,
                                Qt::QueuedConnection | Qt::UniqueConnection);
}

bool KorvoRegistrationChain::emitLevel(KorvoRequestContext *context, const QString &level)
{
    const QMetaMethod signal = levelSignal(context, level);
    if (!signal.isValid()) {
        qWarning().noquote() << context->typeName() + QStringLiteral(": registration stage has no completion signal.");
        return false;
    }
    void *self = context;
    const QByteArray type = signal.parameterTypes().constFirst();
    signal.invoke(context, Qt::DirectConnection, QGenericArgument(type.constData(), &self));
    return true;
}

} // namespace KorvoCore
