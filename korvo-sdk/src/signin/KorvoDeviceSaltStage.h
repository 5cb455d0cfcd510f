#pragma once

#include <QByteArray>

namespace KorvoCore {

// The device salt file "ds.kor" written aside while a password change is
// unconfirmed: the current file stays valid until commit() replaces it in
// one rename; discard() drops the staged copy. Owner-only from the start.
class KorvoDeviceSaltStage
{
public:
    KorvoDeviceSaltStage() = delete;

    static bool stage(const QByteArray &salt);
    static bool commit();
    static void discard();
    static bool isStaged();
};

} // namespace KorvoCore
