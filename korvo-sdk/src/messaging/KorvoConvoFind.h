#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace KorvoCore {

class KorvoConvo;
class KorvoRequestContext;
class KorvoUser;
class KorvoUserSession;

// Finds the one-to-one conversation with a user: the existing one, a new
// legacy one made on the spot, or none with the identifier an MLS
// conversation should migrate from. Short-lived: one lookup per object.
class KorvoConvoFind : public QObject
{
    Q_OBJECT

public:
    KorvoConvoFind(const QString &username, qint64 destructTime, qint64 bor, const KorvoUserSession *session);
    ~KorvoConvoFind() override;

    // The conversation, or null. Null with migrateFrom set: the MLS service
    // should create the conversation, migrating from migrateFrom.
    KorvoConvo *get(bool preferMls, QString &migrateFrom);
    // Clears the member's verification and returns the not-now
    // verification request for the caller to submit; null when there is no
    // one-to-one conversation.
    KorvoRequestContext *setUpNotNowVerificationByUsername(bool isUserAction, KorvoUser *&user);
    // Starts the key verification of the conversation; true with the member
    // handed out.
    bool getUserByUsername(KorvoUser *&user);

    QList<KorvoUser *> members;
    KorvoConvo *convo = nullptr;

private:
    const KorvoUserSession *m_session;
    qint64 m_destructTime;
    qint64 m_bor;
};

} // namespace KorvoCore
