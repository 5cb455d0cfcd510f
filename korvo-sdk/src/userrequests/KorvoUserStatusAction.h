#pragma once

#include <QObject>

namespace KorvoCore {

// The kinds of pending user action, as the interface names them. The
// application registers it for QML as an uncreatable type.
class KorvoUserStatusAction : public QObject
{
    Q_OBJECT

public:
    enum Mode { USER_INACTIVE = 0, USER_UNVERIFIED = 1, USER_NETWORK_CHANGE = 2 };
    Q_ENUM(Mode)
};

} // namespace KorvoCore
