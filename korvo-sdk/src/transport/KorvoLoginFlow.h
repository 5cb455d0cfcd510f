#pragma once

namespace KorvoCore {

// What a login request (type 4) answers beyond a plain request: its kind,
// the preparation an initial login runs first, and the change-password
// registration it may start instead of posting.
class KorvoLoginFlow
{
public:
    enum Kind : int { Init = 1, ChangePasswordRegister = 2, ChangePasswordLogin = 3, Login = 4 };
    // What the preparation of an initial login answers; anything else is an
    // error the context has already recorded.
    enum Preparation : int { PrepareRegister = 2, PreparePost = 4 };

    virtual ~KorvoLoginFlow() = default;
    virtual int loginKind() const = 0;
    virtual int prepareLogin() = 0;
    virtual void startChangePasswordRegistration() = 0;
};

} // namespace KorvoCore
