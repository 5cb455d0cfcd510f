#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace KorvoCore {

class KorvoProvisionUserContext;

// Brings a new user onto a messaging network by the server's provisioning
// steps and hands the final registration to the client. Only the
// on-premises road is built: a user name, the password typed on the first
// page and the network's registration token start it; the begin reply gives
// the transaction id and the salt of the password hash, and the finished
// step registers this device at once or after the user chose a password.
class KorvoUserProvisioningMgr : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int page READ page NOTIFY pageChanged)
    Q_PROPERTY(int regStatus READ regStatus NOTIFY regStatusChanged)

public:
    enum Mode { CloudMode = 0, OnPremMode = 1, ForgotPasswordMode = 2 };
    enum Page { enterEmail = 0, verifyEmail = 1, enterPhone = 2, verifyPhone = 3, enterPassword = 4, askJoinNetwork = 5 };
    Q_ENUM(Page)

    // The client's registration of an on-premises user: user name, first
    // password, chosen password, salt (empty for an existing user),
    // transaction id, new user, existing user.
    using OnPremRegistrar = std::function<void(const QString &, const QString &, const QString &, const QString &,
                                               const QString &, bool, bool)>;

    KorvoUserProvisioningMgr(quint32 productNumber, OnPremRegistrar registrar, QObject *parent = nullptr);

    Q_INVOKABLE void onPremBegin(const QString &username, const QString &password, const QString &regToken);
    Q_INVOKABLE void registerWithPassword(const QString &password);

    int page() const { return m_pages.isEmpty() ? -1 : m_pages.last(); }
    int regStatus() const { return m_regStatus; }
    // Set by the client from the registration result: 0 success, 2 failure.
    void setRegStatus(int status);
    int currentStep() const { return m_currentStep; }
    bool canChangePassword() const { return m_canChangePassword; }
    bool userExists() const { return m_userExists; }

signals:
    void pageChanged();
    void regStatusChanged();
    void onboardingPageChanged(const QJsonObject &result = QJsonObject());
    void usernameInvalid(const QJsonObject &result = QJsonObject());
    void internalBeginFailed(const QJsonObject &result = QJsonObject());
    void registerWithPasswordFailed(const QJsonObject &result = QJsonObject());

private:
    void internalBegin(int mode, const QString &username, const QString &password, const QString &regToken);
    void beginCompleted(KorvoProvisionUserContext *context);
    void beginFailed(KorvoProvisionUserContext *context);
    void processNextStep(KorvoProvisionUserContext *context);
    void switchToPage(int page);

    quint32 m_productNumber = 0;
    OnPremRegistrar m_registrar;
    int m_mode = CloudMode;
    QString m_username;
    QString m_password;
    QString m_regToken;
    QString m_transactionId;
    QString m_salt;
    bool m_canChangePassword = false;
    bool m_userExists = false;
    int m_currentStep = 0;
    int m_regStatus = 0;
    QList<int> m_pages;
};

} // namespace KorvoCore
