#pragma once

#include <QQuickItem>
#include <QString>

class EnvironmentSource;

// Checks the user id typed into a sign-in, registration or invitation field:
// an e-mail address, or a user name under the network's rules. Draws nothing.
class EmailValidator : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(bool forceEmailCheck READ forceEmailCheck WRITE setForceEmailCheck NOTIFY forceEmailCheckChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY validChanged)

public:
    explicit EmailValidator(QQuickItem *parent = nullptr);

    // Where validators created by QML ask for the network policy; set once by
    // whoever wires the application. Null: no manager, every text invalid.
    static void setEnvironmentSource(const EnvironmentSource *source);

    QString email() const { return m_email; }
    void setEmail(const QString &text);
    bool forceEmailCheck() const { return m_forceEmailCheck; }
    // Stores the flag only; the next change of the text uses it.
    void setForceEmailCheck(bool force);
    bool valid() const { return m_valid; }

signals:
    void emailChanged();
    void forceEmailCheckChanged();
    void validChanged();
    void userIdModeChanged();

private:
    bool verdictFor(const QString &text) const;

    bool m_forceEmailCheck = false;
    QString m_email;
    bool m_valid = false;
};
