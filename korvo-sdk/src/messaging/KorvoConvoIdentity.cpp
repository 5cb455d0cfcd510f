// Conversation titles at rest and conversation identifiers.
#include "messaging/KorvoConvo.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "database/KorvoConvoList.h"
#include "database/KorvoDBCaches.h"
#include "messaging/KorvoMemberIdSalt.h"
#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserSession.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QSet>

namespace KorvoCore {

namespace {

constexpr int kMemberHashRounds = 11759;
constexpr int kRandomIdBytes = 64;

} // namespace

QString KorvoConvo::decodeVGroupTag(const QByteArray &sealed) const
{
    const CryptoInterfaceContext *context = m_session ? m_session->cryptoContext() : nullptr;
    if (!context) {
        qWarning() << "DECODE VGROUP TAG: Aborting, crypto context torn down (session closing).";
        return {};
    }
    return QString::fromUtf8(ctxDecryptRemoteData(context, sealed));
}

QByteArray KorvoConvo::encodeVGroupTag(const QString &text) const
{
    const CryptoInterfaceContext *context = m_session ? m_session->cryptoContext() : nullptr;
    if (!context) {
        qWarning() << "ENCODE VGROUP TAG: Aborting, crypto context torn down (session closing).";
        return {};
    }
    return ctxEncryptRemoteData(context, text.toUtf8());
}

QString KorvoConvo::memberVGroupID(QStringList serverIdHashes)
{
    static const QByteArray salt = QByteArray::fromHex(KORVO_MEMBER_ID_SALT_HEX);
    std::sort(serverIdHashes.begin(), serverIdHashes.end()); // code-unit order
    const QString text = QString::fromLatin1(serverIdHashes.join(QString()).toLatin1());
    return hashStringToHex(text, kMemberHashRounds, salt);
}

// The random bytes are hashed as they are: read as text first, invalid
// sequences would all collapse to the same replacement character and
// throw away most of the randomness.
QString KorvoConvo::randomVGroupID(bool isRoom)
{
    const QByteArray bytes = cryptoRandomBytes(kRandomIdBytes);
    QString id = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    id[0] = isRoom ? QLatin1Char('S') : QLatin1Char('G');
    return id;
}

QString KorvoConvo::computeVGroupID(const KorvoUserSession *session, const QList<KorvoUser *> &members,
                                    bool isRoom)
{
    if (members.isEmpty())
        return randomVGroupID(isRoom);
    QStringList hashes;
    KorvoUser *self = KorvoUser::selfUser(session);
    hashes.append(self ? self->serverIdHash() : QString());
    for (KorvoUser *member : members)
        hashes.append(member ? member->serverIdHash() : QString());
    return memberVGroupID(hashes);
}

QString KorvoConvo::setDmVGroupTag(const KorvoUserSession *session, const QList<KorvoUser *> &members, int kind)
{
    return computeVGroupID(session, members, kind == 1);
}

QList<KorvoUser *> KorvoConvo::membersWithoutSigningKey()
{
    QList<KorvoNotifyList::Item> convos;
    KorvoDBCaches::convoList()->getAllItems(convos, true);
    QList<KorvoUser *> found;
    QSet<QString> seen;
    for (const KorvoNotifyList::Item &item : std::as_const(convos)) {
        auto *convo = qobject_cast<KorvoConvo *>(item.data());
        if (!convo)
            continue;
        for (KorvoUser *member : convo->memberList()) {
            if (!member || !member->userSigningKey.isEmpty())
                continue;
            const QString hash = member->serverIdHash();
            if (seen.contains(hash))
                continue;
            seen.insert(hash);
            found.append(member);
        }
    }
    return found;
}

} // namespace KorvoCore
