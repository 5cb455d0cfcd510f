#pragma once

#include <QByteArray>
#include <QString>

namespace KorvoCore {

// Helpers of the session key cache. The session key pair is the account's
// serialised storage keys sealed under a fresh cache key, sealed again under
// the device key (made of the device identifier alone, so it is the same on
// every run of this installation).

// Unwraps a session key pair into the serialised storage keys; empty on
// failure, with the failure's name in *failureName (may be null).
QByteArray activeSessionGetCachedKeysWithCache(const QByteArray &cacheKey,
                                               const QByteArray &encLocalData,
                                               QString *failureName);
// The UTF-8 text a pair of this construction wraps; empty on any failure.
QString cachedTextFromPair(const QByteArray &cacheKey, const QByteArray &encLocalData);
// The database key text: lower-case hex of the serialised local storage key
// of a serialised storage-keys record; empty on any failure.
QString storageKeysLocalKeyHex(const QByteArray &storageKeys);

// "resolve:session:unrecovered:<reason>".
QString unrecoveredLabel(const QString &reason);
// One key-storage resolution event on the session notifier.
void reportKeyResolution(const QString &label, bool success);
void reportKeyResolutionFailed(const QString &label);

} // namespace KorvoCore
