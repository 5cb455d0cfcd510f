#include "EmailValidator.h"

#include "validation/EmailAddressCheck.h"
#include "EnvironmentSource.h"

#include "environment/EnvironmentMgr.h"

#include <QRegularExpression>

namespace {
const EnvironmentSource *g_environmentSource = nullptr;
}

EmailValidator::EmailValidator(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void EmailValidator::setEnvironmentSource(const EnvironmentSource *source)
{
    g_environmentSource = source;
}

void EmailValidator::setEmail(const QString &text)
{
    if (text == m_email)
        return;
    m_email = text;
    const bool verdict = verdictFor(text);
    if (verdict != m_valid) {
        m_valid = verdict;
        emit validChanged();
    }
    emit emailChanged();
}

void EmailValidator::setForceEmailCheck(bool force)
{
    m_forceEmailCheck = force;
}

bool EmailValidator::verdictFor(const QString &text) const
{
    const EnvironmentMgr *env = g_environmentSource ? g_environmentSource->environmentMgr() : nullptr;
    if (!env)
        return false;
    if (env->emailAsUserIdMode() || m_forceEmailCheck)
        return isValidEmailAddress(text);
    // An invalid rule text matches nothing.
    const QRegularExpression rules(env->userNameRules());
    return rules.isValid() && rules.match(text).hasMatch();
}
