#include "onboarding/KorvoRegistrationCommit.h"

#include "crypto/CryptoOwned.h"
#include "messaging/KorvoAccount.h"
#include "onboarding/KorvoCoreRegistrationECKey.h"
#include "session/KorvoKeyPair.h"

namespace KorvoCore {

KorvoRegistrationRequestData::KorvoRegistrationRequestData() = default;

KorvoRegistrationRequestData::~KorvoRegistrationRequestData()
{
    CryptoOwned::wipe(json);
    CryptoOwned::wipe(key);
    CryptoOwned::wipe(refreshKey);
    CryptoOwned::wipe(storageKeys);
}

KorvoRegistrationCommit::KorvoRegistrationCommit() = default;

KorvoRegistrationCommit::~KorvoRegistrationCommit()
{
    KorvoDBObject::scheduleReap(account);
    KorvoDBObject::scheduleReap(keyPair);
}

} // namespace KorvoCore
