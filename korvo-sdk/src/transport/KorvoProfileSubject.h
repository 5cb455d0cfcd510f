#pragma once

#include <QString>

namespace KorvoCore {

// What a profile job needs to know of a user. The user model lives on a
// floor above the transport and answers through this.
class KorvoProfileSubject
{
public:
    virtual ~KorvoProfileSubject() = default;
    virtual QString userId() const = 0;
    virtual bool isMarkedDeleted() const = 0;
    virtual bool isActive() const = 0;
    virtual bool isBlocked() const = 0;
    virtual bool hasSigningKey() const = 0;
};

} // namespace KorvoCore
