#include "settings/KorvoSettingsSecrets.h"

#include "crypto/SecretBytes.h"
#include "crypto/SecretTextCipher.h"
#include "keystorage/KeyStorageSecretNames.h"
#include "keystorage/KorvoKeyStorage.h"
#include "process/KorvoAppContext.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsStore.h"

#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>


namespace {

const QString kPrefix = QStringLiteral("kse1:");
const QString kLegacyCacheKeyFile = QStringLiteral("pcc.kor");
const QString kLegacyWrappedFile = QStringLiteral("pcd.kor");
constexpr int kKeyBytes = SecretTextCipher::KeyBytes;

// ---------------------------------------------------------------------------
// Secret backend: the process's key storage when one is installed, else a
// map that lasts for this run only.

struct MemoryBackend
{
    QMutex mutex;
    QHash<QString, QByteArray> entries;
};

MemoryBackend &memory()
{
    static MemoryBackend backend;
    return backend;
}

KorvoKeyStorage *keyStorage()
{
    KorvoKeyStorage *store = KorvoKeyStorage::instance();
    return (store && store->isAvailable()) ? store : nullptr;
}

bool backendIsPersistent()
{
    return keyStorage() != nullptr;
}

// `missing` (may be null) tells a name that is not stored apart from one that
// could not be read (a denied, slow or failing store).
QByteArray secretRead(const QString &name, bool *missing = nullptr)
{
    if (KorvoKeyStorage *store = keyStorage()) {
        KorvoKeyStorage::Error error = KorvoKeyStorage::NoError;
        QByteArray data = store->readSecret(name, &error);
        if (missing)
            *missing = data.isEmpty() && error == KorvoKeyStorage::EntryNotFound;
        return data;
    }
    QMutexLocker lock(&memory().mutex);
    QByteArray data = memory().entries.value(name);
    if (missing)
        *missing = data.isEmpty();
    return data;
}

bool secretWrite(const QString &name, const QByteArray &data)
{
    if (KorvoKeyStorage *store = keyStorage())
        return store->writeSecret(name, data);
    QMutexLocker lock(&memory().mutex);
    memory().entries.insert(name, data);
    return true;
}

void secretDelete(const QString &name)
{
    if (KorvoKeyStorage *store = keyStorage())
        store->deleteSecret(name);
    QMutexLocker lock(&memory().mutex);
    memory().entries.remove(name);
}

// ---------------------------------------------------------------------------
// The settings secrets key, read from the key storage once per session and
// then held here: protected preferences are read on the GUI thread by
// bindings, and a keychain round trip on each read costs milliseconds (up to
// the keychain's time-out when it hangs). The key is dropped when another
// key storage (or none) is installed, and wiped when the session ends.

enum class KeyState { Ready, Missing, Unavailable };

struct KeyCache
{
    QMutex mutex;
    QByteArray key;
    quint64 generation = 0;
    bool held = false;

    void forget()
    {
        SecretBytes::wipe(key);
        key.clear();
        held = false;
    }
    ~KeyCache() { forget(); }
};

KeyCache &keyCache()
{
    static KeyCache cache;
    return cache;
}

// Fills the cache from the key storage, making the key when it is missing
// and `create` is set. Called with the cache's mutex held.
KeyState loadSecretsKey(KeyCache &cache, bool create)
{
    const quint64 generation = KorvoKeyStorage::instanceGeneration();
    if (cache.held && cache.generation == generation)
        return KeyState::Ready;
    cache.forget();
    bool missing = false;
    QByteArray key = secretRead(KeyStorageSecretNames::SettingsSecretsKey, &missing);
    if (key.size() != kKeyBytes) {
        SecretBytes::wipe(key);
        if (!missing) {
            // A key that exists but cannot be read now must not be replaced:
            // every value sealed under it would be lost.
            qWarning() << "SETTINGS SECRETS: the settings key cannot be read now; nothing is protected";
            return KeyState::Unavailable;
        }
        if (!create)
            return KeyState::Missing;
        key = SecretTextCipher::newKey();
        if (key.size() != kKeyBytes)
            return KeyState::Unavailable;
        if (!backendIsPersistent())
            qWarning() << "SETTINGS SECRETS: no key storage; protected settings last for this run only";
        if (!secretWrite(KeyStorageSecretNames::SettingsSecretsKey, key)) {
            SecretBytes::wipe(key);
            return KeyState::Unavailable;
        }
    }
    cache.key = std::move(key);
    cache.generation = generation;
    cache.held = true;
    return KeyState::Ready;
}

// Runs `use` with the settings key while the cache is locked, so the key is
// never copied out of it.
template<typename Use>
KeyState withSecretsKey(bool create, Use use)
{
    KeyCache &cache = keyCache();
    QMutexLocker lock(&cache.mutex);
    const KeyState state = loadSecretsKey(cache, create);
    if (state == KeyState::Ready)
        use(cache.key);
    return state;
}

// ---------------------------------------------------------------------------
// The legacy remembered-password pair.

bool readWhole(const QString &name, QByteArray *bytes)
{
    QFile file(KorvoAppContext::dataPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

// Overwrites a legacy file before removing it, so the pair does not linger
// in freed blocks.
void destroyLegacyFile(const QString &name)
{
    const QString path = KorvoAppContext::dataPath(name);
    QFile file(path);
    if (!file.exists())
        return;
    const qint64 size = file.size();
    if (size > 0 && file.open(QIODevice::ReadWrite)) {
        file.write(QByteArray(int(size), '\0'));
        file.flush();
        file.close();
    }
    QFile::remove(path);
}

void destroyLegacyPair()
{
    destroyLegacyFile(kLegacyCacheKeyFile);
    destroyLegacyFile(kLegacyWrappedFile);
}

QString migrateLegacyPair()
{
    QByteArray cacheKey;
    QByteArray wrapped;
    if (!readWhole(kLegacyCacheKeyFile, &cacheKey) || !readWhole(kLegacyWrappedFile, &wrapped))
        return QString();
    const KorvoSettingsQueries &session = KorvoSettings::mainQueries();
    if (!session.hasSessionCodec()) {
        // Without the codec the pair can be neither read nor judged; keep it.
        qWarning() << "SETTINGS SECRETS: legacy remembered password cannot be decoded yet";
        return QString();
    }
    const std::optional<QString> text = session.legacyPasswordFromPair(cacheKey, wrapped);
    SecretBytes::wipe(cacheKey);
    SecretBytes::wipe(wrapped);
    if (!text.has_value() || text->isEmpty()) {
        KorvoSettingsSecrets::clearRememberedPassword();
        return QString();
    }
    if (KorvoSettingsSecrets::storeRememberedPassword(*text) && backendIsPersistent())
        destroyLegacyPair();
    else
        qWarning() << "SETTINGS SECRETS: remembered password kept in its legacy files";
    return *text;
}

} // namespace

QString KorvoSettingsSecrets::protect(const QString &plain)
{
    QString stored;
    tryProtect(plain, &stored);
    return stored;
}

bool KorvoSettingsSecrets::tryProtect(const QString &plain, QString *stored)
{
    stored->clear();
    if (plain.isEmpty())
        return true;
    QByteArray sealed;
    withSecretsKey(true, [&](const QByteArray &key) { sealed = SecretTextCipher::seal(key, plain.toUtf8()); });
    if (sealed.isEmpty()) {
        // Never fall back to the clear text, and never store an empty text in
        // place of the value: the caller keeps what it had.
        qWarning() << "SETTINGS SECRETS: could not protect a value; it is not stored";
        return false;
    }
    *stored = kPrefix + QString::fromLatin1(sealed.toBase64());
    return true;
}

QString KorvoSettingsSecrets::reveal(const QString &stored)
{
    QString text;
    open(stored, &text);
    return text;
}

KorvoSettingsSecrets::Opened KorvoSettingsSecrets::open(const QString &stored, QString *text)
{
    text->clear();
    if (!isProtected(stored)) {
        *text = stored;
        return Opened::Revealed;
    }
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    bool ok = false;
    QByteArray plain;
    const KeyState state =
        withSecretsKey(false, [&](const QByteArray &key) { plain = SecretTextCipher::open(key, sealed, &ok); });
    if (state != KeyState::Ready)
        return Opened::KeyUnavailable;
    if (!ok)
        return Opened::Damaged;
    *text = QString::fromUtf8(plain);
    SecretBytes::wipe(plain);
    return Opened::Revealed;
}

void KorvoSettingsSecrets::forgetSettingsKey()
{
    KeyCache &cache = keyCache();
    QMutexLocker lock(&cache.mutex);
    cache.forget();
}

bool KorvoSettingsSecrets::isProtected(const QString &stored)
{
    return stored.startsWith(kPrefix);
}

void KorvoSettingsSecrets::protectStoredSecrets(QSettings *store)
{
    // Before the key storage is installed nothing can be judged: a key made
    // now would not outlive the run, and a missing key may only be unreachable.
    if (!store || !backendIsPersistent())
        return;
    KorvoSettingsStore::Locker lock(store);
    bool changed = false;
    for (const char *name : {"proxycfgV1", "cloudToken", "cloudToken2"}) {
        const QString key = QString::fromLatin1(name);
        const QString stored = store->QSettings::value(key).toString();
        if (stored.isEmpty())
            continue;
        if (!isProtected(stored)) {
            QString sealed;
            if (tryProtect(stored, &sealed)) {
                store->QSettings::setValue(key, sealed);
                changed = true;
            }
            continue;
        }
        QString text;
        const Opened opened = open(stored, &text);
        text.fill(QLatin1Char('\0'));
        if (opened == Opened::Damaged) {
            // It fails its check under the key in hand, so it can never be
            // read: forget the value, and let the next network configuration
            // bring the KOA configuration again. A key that merely cannot be
            // read now (a refused or slow keychain) drops nothing.
            store->QSettings::remove(key);
            if (key == QLatin1String("proxycfgV1"))
                store->QSettings::setValue(QStringLiteral("lastProxyModified"), qint64(0));
            changed = true;
        }
    }
    if (changed)
        KorvoSettingsStore::syncStore(store);
}

QString KorvoSettingsSecrets::readRememberedPassword()
{
    QByteArray stored = secretRead(KeyStorageSecretNames::RememberedPassword);
    if (!stored.isEmpty()) {
        const QString text = QString::fromUtf8(stored);
        SecretBytes::wipe(stored);
        return text;
    }
    return migrateLegacyPair();
}

bool KorvoSettingsSecrets::storeRememberedPassword(const QString &password)
{
    if (password.isEmpty()) {
        secretDelete(KeyStorageSecretNames::RememberedPassword);
        return true;
    }
    QByteArray bytes = password.toUtf8();
    const bool ok = secretWrite(KeyStorageSecretNames::RememberedPassword, bytes);
    SecretBytes::wipe(bytes);
    return ok;
}

void KorvoSettingsSecrets::clearRememberedPassword()
{
    secretDelete(KeyStorageSecretNames::RememberedPassword);
    destroyLegacyPair();
    KorvoSettings::requestClearRememberedCredentials();
}
