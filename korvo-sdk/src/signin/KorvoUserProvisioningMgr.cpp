#include "signin/KorvoUserProvisioningMgr.h"

#include "signin/KorvoProvisionUserContext.h"
#include "transport/KorvoTaskSubmitter.h"

#include <QDebug>
#include <QVariantMap>

namespace KorvoCore {

namespace {

constexpr int OnPremBeginStep = 0;
constexpr int RegisteringStep = 20;
constexpr int InvitationsStep = 23;
constexpr int FinishedStep = 24;
constexpr int UserAlreadyExists = 6;
constexpr int UserRejected = 2;

QString key(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

KorvoUserProvisioningMgr::KorvoUserProvisioningMgr(quint32 productNumber, OnPremRegistrar registrar, QObject *parent)
    : QObject(parent)
    , m_productNumber(productNumber)
    , m_registrar(std::move(registrar))
{
    switchToPage(enterEmail);
}

void KorvoUserProvisioningMgr::onPremBegin(const QString &username, const QString &password, const QString &regToken)
{
    // The caller has checked that none of the three is empty.
    internalBegin(OnPremMode, username.trimmed(), password, regToken.trimmed());
}

void KorvoUserProvisioningMgr::internalBegin(int mode, const QString &username, const QString &password,
                                             const QString &regToken)
{
    m_mode = mode;
    m_username = username;
    m_password = password;
    m_regToken = regToken;
    m_currentStep = OnPremBeginStep;
    QVariantMap fields{{key("step"), m_currentStep}, {key("product"), m_productNumber}};
    if (!m_username.isEmpty())
        fields.insert(key("username"), m_username);
    if (!m_regToken.isEmpty())
        fields.insert(key("regtoken"), m_regToken);
    auto *context = new KorvoProvisionUserContext(fields);
    connect(context, &KorvoProvisionUserContext::signalRequestCompleted, this,
            &KorvoUserProvisioningMgr::beginCompleted, Qt::QueuedConnection);
    KorvoTaskSubmitter *submitter = KorvoTaskSubmitter::installed();
    if (!submitter || !submitter->submitRequest(context, false, 0)) {
        qCritical().noquote() << context->typeName() + QStringLiteral(": internalBegin: the request could not be sent");
        delete context;
        emit internalBeginFailed(QJsonObject{{key("errorCode"), key("INTERNAL_BEGIN_MISCELLANEOUS")},
                                             {key("message"), QStringLiteral("The request could not be sent")}});
    }
}

void KorvoUserProvisioningMgr::beginCompleted(KorvoProvisionUserContext *context)
{
    if (!context)
        return;
    if (context->result != 1 || context->apiStatus != 0) {
        beginFailed(context);
        context->deleteLater();
        return;
    }
    const QString name = context->typeName();
    qInfo().noquote() << name + QStringLiteral(": internalBegin succeeded!");
    m_transactionId = context->reply.value(key("transaction_id")).toString();
    qInfo().noquote() << name + QStringLiteral(": Transaction_id = <redacted>");
    m_salt = context->reply.value(key("salt")).toString();
    qInfo().noquote() << name + QStringLiteral(": Provision_Id = <redacted>");
    if (m_salt.isEmpty() && m_mode == OnPremMode) {
        qDebug() << "New registration failed to receive SALT value";
        setRegStatus(2);
        emit internalBeginFailed();
        context->deleteLater();
        return;
    }
    if (context->reply.value(key("canChangePassword")).toInt() != 0)
        m_canChangePassword = true;
    processNextStep(context);
    context->deleteLater();
}

void KorvoUserProvisioningMgr::beginFailed(KorvoProvisionUserContext *context)
{
    const QString name = context->typeName();
    qWarning().noquote() << name + QStringLiteral(": internalBegin failed!");
    qWarning().noquote() << name + QStringLiteral(": getResult() = ") + QString::number(context->result);
    if (context->apiStatus == UserAlreadyExists) {
        // An existing user goes straight on to register this device.
        m_userExists = true;
        registerWithPassword(m_password);
    } else if (context->apiStatus == UserRejected) {
        emit usernameInvalid(QJsonObject{{key("errorCode"), key("INTERNAL_BEGIN_INVALID_USER")},
                                         {key("message"), context->errorText}});
    } else {
        qWarning().noquote() << name + QStringLiteral(": internalBegin: FAILED! ") + QString::number(context->apiStatus);
        emit internalBeginFailed(QJsonObject{{key("errorCode"), key("INTERNAL_BEGIN_MISCELLANEOUS")},
                                             {key("message"), context->errorText}});
    }
}

void KorvoUserProvisioningMgr::processNextStep(KorvoProvisionUserContext *context)
{
    m_currentStep = context->nextStep == -1 ? FinishedStep : context->nextStep;
    switch (m_currentStep) {
    case OnPremBeginStep:
    case RegisteringStep:
    case InvitationsStep:
    case FinishedStep:
        if (m_mode != OnPremMode)
            break;
        if (!m_canChangePassword)
            registerWithPassword(m_password);
        else
            switchToPage(enterPassword);
        break;
    default:
        qDebug().noquote() << QStringLiteral("===== CASE") << m_currentStep << QStringLiteral("WASN'T HANDLED!!!! =====");
        break;
    }
}

void KorvoUserProvisioningMgr::registerWithPassword(const QString &password)
{
    if (password.isEmpty() || m_username.isEmpty()) {
        emit registerWithPasswordFailed(
            QJsonObject{{key("message"), QStringLiteral("Invalid password or missing user information")}});
        return;
    }
    if (!m_registrar) {
        emit registerWithPasswordFailed(
            QJsonObject{{key("message"), QStringLiteral("Internal error: korvoMain instance not available")}});
        return;
    }
    if (m_mode != OnPremMode)
        return;
    m_currentStep = FinishedStep;
    m_registrar(m_username, m_password, password, m_userExists ? QString() : m_salt, m_transactionId, !m_userExists,
                m_userExists);
}

void KorvoUserProvisioningMgr::setRegStatus(int status)
{
    if (m_regStatus == status)
        return;
    m_regStatus = status;
    emit regStatusChanged();
}

void KorvoUserProvisioningMgr::switchToPage(int page)
{
    qDebug() << "KorvoUserProvisioningMgr::switchToPage" << ":" << page;
    if (m_pages.isEmpty() || m_pages.last() != page) {
        const int at = m_pages.indexOf(page);
        if (at >= 0)
            m_pages.erase(m_pages.begin() + at + 1, m_pages.end());
        else
            m_pages.append(page);
        emit pageChanged();
    }
    emit onboardingPageChanged(QJsonObject{{key("page"), page}});
}

} // namespace KorvoCore
