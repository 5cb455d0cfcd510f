#pragma once

#include "database/KorvoManager.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

class CryptoInterfaceRootKeys;

namespace KorvoCore {

class KorvoRegistrationFacts;
struct KorvoRegistrationCommit;
struct KorvoRegistrationPasswordKey;
struct KorvoRegistrationRecord;

// One password registration of this device: a new account, an existing
// account on a new device, a re-key, or a password change. The sign-in's
// register-check and register-user requests drive it: set the user name and
// password, copy them into the registration data, apply the register-check
// reply (which makes or restores the keys), commit, send, then save what the
// commit prepared. The status of the manager base is the result code.
class KorvoRegistrationCtx : public KorvoManager
{
public:
    // Status 1 a registration of an account the reply will tell about; the
    // three texts are the caller's e-username, transaction id and challenge.
    KorvoRegistrationCtx(const QString &deviceId, bool newAccount, const QByteArray &deviceSalt,
                         bool existingAccount, bool rekey, bool option4, const QString &eUsername,
                         const QString &transactionId, const QString &challenge,
                         const KorvoRegistrationFacts *facts = nullptr);
    ~KorvoRegistrationCtx() override;
    KorvoRegistrationCtx(const KorvoRegistrationCtx &) = delete;
    KorvoRegistrationCtx &operator=(const KorvoRegistrationCtx &) = delete;

    bool setUserName(const QString &name);
    bool setPassword(const QString &password);
    void setChangePassword(bool changePassword);
    void setDeviceType(const QString &type) { m_deviceType = type; }
    void setDeviceDescription(const QString &description) { m_deviceDescription = description; }
    void setAtoCode(const QString &code) { m_atoCode = code; }
    // Root keys received from elsewhere (not owned; must outlive the keys'
    // generation).
    void setRootKeys(const CryptoInterfaceRootKeys *rootKeys);

    void setRegistrationDetails(int &status, const QString &userName, const QString &password,
                                const QString &deviceType, const QString &description,
                                const QString &atoCode, bool changePassword);
    // The sign-in's salt step: derives the password proof from the
    // account's KDF parameters with the user-name hash as extra input and
    // keeps it as the mask hash. False when nothing could be derived.
    bool setPasswordKeyParameters(const QByteArray &kdfParameters);
    void applyRegisterCheckReply(int &status, const QJsonObject &reply);
    void generateKeys(int &status);
    std::unique_ptr<KorvoRegistrationCommit> commitRegistration(int &status);
    // Replaces the previous result with a new commit; null on failure. The
    // result stays owned by this object.
    KorvoRegistrationCommit *commit();

    // --- accessors ---
    bool newAccount() const { return m_newAccount; }
    bool existingAccount() const { return m_existingAccount; }
    bool rekey() const { return m_rekey; }
    bool option4() const { return m_option4; }
    const QString &userName() const { return m_userName; }
    QString eUsername() const;
    QString transactionId() const;
    QString challenge() const;
    QString serverCommunicationIdHex() const;
    int attemptsRemaining() const;
    // The user-facing text of the current status.
    QString statusText() const;
    QString userNameHash() const;
    QByteArray deviceSalt() const;
    QByteArray passwordBlob() const;
    QByteArray maskHash() const;
    QByteArray passwordProtectedStorageKeys(const QString &password) const;
    const KorvoRegistrationPasswordKey *passwordKey() const { return m_passwordKey.get(); }
    const KorvoRegistrationRecord &registration() const { return *m_registration; }
    KorvoRegistrationCommit *commitResult() const { return m_commitResult.get(); }

private:
    bool makeContext(int rule);
    void keepKeysOfContext();
    void makePasswordBlobs();
    bool isNewDeviceChallenge() const;
    QJsonObject registrationJson(const QByteArray &refreshKey) const;

    bool m_newAccount = false;
    bool m_existingAccount = false;
    bool m_rekey = false;
    bool m_option4 = false;
    bool m_changePassword = false;
    QString m_userName;
    QString m_password;
    QString m_deviceType;
    QString m_deviceDescription;
    QString m_atoCode;
    QByteArray m_deviceSalt;
    std::unique_ptr<KorvoRegistrationCommit> m_commitResult;
    std::unique_ptr<KorvoRegistrationRecord> m_registration;
    std::unique_ptr<KorvoRegistrationPasswordKey> m_passwordKey;
    const KorvoRegistrationFacts *m_facts = nullptr;
};

} // namespace KorvoCore
