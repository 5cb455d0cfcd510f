#pragma once

#include "transport/KorvoProfileSubject.h"

#include <QObject>

namespace KorvoCore {

class KorvoUser;

// A stored user as a profile job sees it. Made per job and parented to it,
// so it lives exactly as long as the job that reads it.
class KorvoUserProfileSubject : public QObject, public KorvoProfileSubject
{
    Q_OBJECT

public:
    KorvoUserProfileSubject(KorvoUser *user, QObject *parent);

    KorvoUser *user() const { return m_user; }

    QString userId() const override;
    bool isMarkedDeleted() const override;
    bool isActive() const override;
    bool isBlocked() const override;
    bool hasSigningKey() const override;

private:
    KorvoUser *m_user;
};

} // namespace KorvoCore
