#pragma once

#include "userrequests/KorvoUserValidationResult.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace KorvoCore {

class KorvoApp;
class KorvoSession;
class KorvoUser;
class KorvoUserSession;

using KorvoSigningKeyOverrides = QMap<KorvoUser *, QByteArray>;

// One reply entry of a user validation and what validating it produced. A
// value: copied into the concurrent map and out of it; the entry map and the
// override map are implicitly shared, not copied deeply.
struct KorvoUserValidationResponseAndResult
{
    int trackingStamp = -1;
    KorvoUser *user = nullptr;
    QList<KorvoApp *> newApps;
    QList<KorvoApp *> validApps;
    QVariantMap entry;
    QString requestedName;
    QSharedPointer<const KorvoSigningKeyOverrides> signingKeyOverrides;
    KorvoUserValidationResult result;
    int validationMode = 0;
    KorvoSession *session = nullptr;
    const KorvoUserSession *userSession = nullptr;
    QSet<KorvoApp *> appsAdded;
    QSet<KorvoApp *> appsResumed;
    QSet<KorvoApp *> appsSuspended;
    QStringList listedAppIds;
};

} // namespace KorvoCore
