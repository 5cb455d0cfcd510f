#include "crypto/CryptoInterfaceDevInfo.h"

#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoOwned.h"

CryptoInterfaceDevInfo::CryptoInterfaceDevInfo(const QString &deviceId, const QByteArray &salt)
{
    const QByteArray id = deviceId.toUtf8();
    if (id.isEmpty()) {
        return;
    }
    const crypto_engine engine = cryptoEngine();
    const crypto_buffer idView = CryptoOwned::view(id);
    if (salt.isEmpty()) {
        attach(dev_info_create_random(&engine, &idView));
        return;
    }
    CryptoOwned::Buffer saltBuffer(byteArrayToBuffer(salt));
    dev_info *info = dev_info_create(&engine, saltBuffer.get(), &idView);
    if (info != nullptr) {
        saltBuffer.release(); // owned by info now
    }
    attach(info);
}

CryptoInterfaceDevInfo::CryptoInterfaceDevInfo(dev_info *info)
{
    attach(info);
}

CryptoInterfaceDevInfo::~CryptoInterfaceDevInfo()
{
    CryptoOwned::wipe(systemKey);
    dev_info_destroy(&devInfo);
}

void CryptoInterfaceDevInfo::attach(dev_info *info)
{
    devInfo = info;
    if (devInfo == nullptr) {
        return;
    }
    devSalt = bufferToByteArray(devInfo->dev_salt);
    systemIdHash = bufferToByteArray(devInfo->system_id_hash);
    msgDeviceId = bufferToByteArray(devInfo->msg_device_id);
    srvCommId = bufferToByteArray(devInfo->srv_comm_id);
    systemKey = rawKeyToCipherKey(systemIdHash);
}
