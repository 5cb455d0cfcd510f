#pragma once

#include <QString>

namespace KorvoCore {

// Where the registration objects are kept and how to reach them: the bucket,
// its region, the access credentials and the object names. Comes from the
// KOA configuration document at run time; the system holds none of it.
struct KoaDrsConfig
{
    QString bucketName;
    QString bucketRegion;
    QString accessKeyId;
    QString secretAccessKey;
    QString groupKey;
    QString objectName;
    QString customerId;
    int bootstrapMethod = 0;
};

} // namespace KorvoCore
