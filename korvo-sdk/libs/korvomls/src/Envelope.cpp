#include "KorvoMlsDelivery.h"

#include "ByteText.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

namespace KorvoMlsSdk {

using detail::fromQ;
using detail::text;
using detail::toQ;

namespace {

enum Field : int {
    kChat = 1, kEpoch, kKind, kSender, kSequence, kCipher, kSignature, kRoute, kWelcomes,
    kDedupe, kPrivateUser
};

QCborMap headerMap(const Envelope &e)
{
    QCborMap map;
    map[kChat] = toQ(e.chat_id);
    map[kEpoch] = qint64(e.epoch);
    map[kKind] = qint64(e.kind);
    map[kSender] = toQ(e.sender);
    map[kSequence] = qint64(e.sequence);
    map[kCipher] = toQ(e.ciphertext);
    QCborArray route;
    for (const RouteEntry &r : e.route)
        route.append(QCborArray{toQ(r.client_id), toQ(r.user_id)});
    map[kRoute] = route;
    map[kDedupe] = toQ(e.dedupe);
    map[kPrivateUser] = toQ(e.private_user);
    return map;
}

} // namespace

Bytes Envelope::signedPart() const
{
    return fromQ(headerMap(*this).toCborValue().toCbor());
}

Bytes Envelope::encode() const
{
    QCborMap map = headerMap(*this);
    map[kSignature] = toQ(signature);
    QCborArray welcomeList;
    for (const WelcomeSlot &w : welcomes)
        welcomeList.append(QCborArray{toQ(w.client_id), toQ(w.ciphertext), toQ(w.signature)});
    map[kWelcomes] = welcomeList;
    return fromQ(map.toCborValue().toCbor());
}

std::optional<Envelope> Envelope::decode(const Bytes &bytes)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(toQ(bytes), &error);
    if (error.error != QCborError::NoError || !value.isMap())
        return std::nullopt;
    const QCborMap map = value.toMap();
    Envelope e;
    e.chat_id = text(map[kChat]);
    e.epoch = quint64(map[kEpoch].toInteger());
    e.kind = EnvelopeKind(map[kKind].toInteger());
    e.sender = text(map[kSender]);
    e.sequence = quint64(map[kSequence].toInteger());
    e.ciphertext = fromQ(map[kCipher].toByteArray());
    e.signature = fromQ(map[kSignature].toByteArray());
    for (const QCborValue &r : map[kRoute].toArray())
        e.route.push_back({text(r[0]), text(r[1])});
    for (const QCborValue &w : map[kWelcomes].toArray())
        e.welcomes.push_back({text(w[0]), fromQ(w[1].toByteArray()), fromQ(w[2].toByteArray())});
    e.dedupe = text(map[kDedupe]);
    e.private_user = text(map[kPrivateUser]);
    return e;
}

Bytes Delivery::encode() const
{
    QCborMap map;
    map[1] = qint64(msn);
    map[2] = qint64(time);
    map[3] = toQ(envelope);
    return fromQ(map.toCborValue().toCbor());
}

std::optional<Delivery> Delivery::decode(const Bytes &bytes)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(toQ(bytes), &error);
    if (error.error != QCborError::NoError || !value.isMap())
        return std::nullopt;
    const QCborMap map = value.toMap();
    Delivery d;
    d.msn = quint64(map[1].toInteger());
    d.time = quint64(map[2].toInteger());
    d.envelope = fromQ(map[3].toByteArray());
    return d;
}

} // namespace KorvoMlsSdk
