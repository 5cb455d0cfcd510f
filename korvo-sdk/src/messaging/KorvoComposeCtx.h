#pragma once

#include "database/KorvoManager.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <memory>

class MessageBody;
struct node;

namespace KorvoCore {

class KorvoApp;
class KorvoComposeEnvironment;
class KorvoConvo;
class KorvoMessage;
class KorvoOutbox;
class KorvoSession;
class KorvoUser;

// Everything about one outgoing message between its creation and the
// switchboard upload: the serialised body, the outbox record, the sender
// fields of the upload envelope, the recipient devices, the encrypted packet
// and its hash. Owned by its send context; used by one thread at a time, in
// turn, so it has no lock. Status (KorvoManager): 1 success, -1 empty body or
// null recipient, -34 recipient without devices.
class KorvoComposeCtx : public KorvoManager
{
public:
    static constexpr int resultNoDevices = -34;

    // One device of a recipient as the validation left it.
    struct Device
    {
        std::shared_ptr<node> keyRecord;
        QString appId;
        bool skip = false;
    };
    // One recipient of the send context and its devices.
    struct Recipient
    {
        KorvoUser *user = nullptr;
        QList<Device> devices;
    };
    using Target = QPair<QString, QString>; // (app id, domain)

    KorvoComposeCtx(KorvoSession *session, int msgType, const QString &vGroupID, bool isMls, qint64 ttl,
                    qint64 bor);
    ~KorvoComposeCtx() override;
    KorvoComposeCtx(const KorvoComposeCtx &) = delete;
    KorvoComposeCtx &operator=(const KorvoComposeCtx &) = delete;

    // Installed by the runtime; not owned (null: the fallbacks above).
    static void setEnvironment(const KorvoComposeEnvironment *environment);
    static const KorvoComposeEnvironment *environment();

    // A context for a message that exists already (resend); the message is
    // its outbox record. Null for a null message.
    static std::unique_ptr<KorvoComposeCtx> forMessage(KorvoSession *session, KorvoMessage *msg,
                                                      const QString &vGroupID, bool isMls, qint64 ttl,
                                                      qint64 bor);

    void setTimestampNow();
    int setBody(const QByteArray &body);
    int setTtl(qint64 value);
    int setBor(qint64 value);
    void setVGroupID(const QString &id) { vGroupID = id; }
    // The outbox record, created on first use; later calls return it as is.
    KorvoOutbox *createOutbox(const QByteArray &body, bool isHidden);
    int addRecipient(KorvoUser *user, const QList<KorvoApp *> &apps);
    bool isSelfOnlyMessage() const;
    // Encrypts the body for the devices of the records; runs once, later
    // calls report the first outcome. The records are only read: devices
    // whose app id was not added are left out without marking them.
    bool encode(const QList<Recipient> &records);
    // Stamps the body with the current time, serialises it and creates the
    // outbox record from it.
    void serializeBody(MessageBody &body);
    void addMessageToConvo();
    void setServerInfo(const QString &serverMsgId, quint64 serverTimeUsecs);
    void downgradeToLegacy(const QString &legacyVGroupID);

    KorvoSession *session = nullptr;
    QList<KorvoUser *> recipients; // not owned
    QSet<QString> recipientAppIds;
    QByteArray body;
    KorvoOutbox *outbox = nullptr; // owned by the message caches
    bool addedToConvo = false;
    bool hasCryptoContext = false;
    int msgType = 0;
    QString vGroupID;
    bool isMls = false;
    qint64 ttl = 0;
    qint64 bor = 0;
    QString senderUsernameHash;
    QString senderAppId;
    QString senderDeviceId;
    QString correlationId;
    QByteArray packet;
    QString messageHash;
    QList<Target> recipientTargets;
    QList<Target> outboxTargets;
    bool encoded = false;
    QString errorText;
    bool noNodes = false;
    int timestampSecs = 0;
    int timestampUsecs = 0;

private:
    void attachToConvo(KorvoConvo *convo);
    QString packetVGroupID() const;
    bool failEncode(const QString &text);
};

} // namespace KorvoCore
