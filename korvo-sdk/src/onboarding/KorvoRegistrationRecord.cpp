#include "onboarding/KorvoRegistrationRecord.h"

#include "crypto/CryptoInterfaceContextGen.h"
#include "crypto/CryptoInterfaceDevInfo.h"
#include "crypto/CryptoInterfaceECCKeyPair.h"
#include "crypto/CryptoOwned.h"

namespace KorvoCore {

void wipeText(QString &text)
{
    if (text.isDetached())
        text.fill(QChar(0));
    text.clear();
}

KorvoRegistrationRecord::KorvoRegistrationRecord(const QString &id, const QByteArray &deviceSalt)
    : deviceInfo(std::make_unique<CryptoInterfaceDevInfo>(id, deviceSalt)), deviceId(id)
{
}

KorvoRegistrationRecord::~KorvoRegistrationRecord()
{
    wipeText(password);
    wipeText(maskText);
    wipeText(deviceId);
    CryptoOwned::wipe(maskHash);
    CryptoOwned::wipe(passwordStorageKeys);
    CryptoOwned::wipe(blobt);
}

KorvoRegistrationPasswordKey::~KorvoRegistrationPasswordKey()
{
    CryptoOwned::wipe(derivedKey);
}

} // namespace KorvoCore
