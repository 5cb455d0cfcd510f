#include "dbservice/KorvoDatabaseGapFailContext.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBMessageQueries.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessage.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace KorvoCore {

namespace {

constexpr int kDeliveryFailure = 2002;
constexpr qint32 kCreateRoom = 4001;
constexpr qint32 kStateFailed = 3;

} // namespace

KorvoDatabaseGapFailContext::KorvoDatabaseGapFailContext(KorvoSession *session)
    : KorvoRequestContext(type, 0, session, 0)
{
    isLocal = true;
}

bool KorvoDatabaseGapFailContext::handleNetworkError(bool)
{
    emit signalRequestCompleted(this);
    return true;
}

bool KorvoDatabaseGapFailContext::runLocalTask()
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.setForwardOnly(true);
    if (!KorvoDBMessageQueries::buildOutboxMsnRangeQuery(query, beginGapMSN, endGapMSN)) {
        emit signalRequestCompleted(this);
        return false;
    }
    qCritical().noquote() << QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (start): started gap fail "
                                            "job for outbox messages.")
                                 + QStringLiteral(", beginGapMSN = ") + QString::number(beginGapMSN);
    if (query.exec()) {
        // Rows first: failing a message writes to the table being read.
        QList<QPair<QString, qint64>> rows;
        while (query.next())
            rows.append({query.value(1).toString(), query.value(2).toLongLong()});
        query.finish();
        for (const auto &[vGroupID, clientMSN] : rows)
            failRow(vGroupID, clientMSN);
    } else {
        KorvoDBAdapter::checkSqlError(query.lastError());
    }
    qCritical().noquote() << QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (end): completed gap fail "
                                            "job for outbox requests.")
                                 + QStringLiteral(", endGapMSN = ") + QString::number(endGapMSN);
    emit signalRequestCompleted(this);
    return true;
}

void KorvoDatabaseGapFailContext::failRow(const QString &vGroupID, qint64 clientMSN)
{
    if (vGroupID.isEmpty())
        return;
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
    if (!convo)
        return;
    KorvoMessage *message = convo->messageForClientMSN(quint64(clientMSN));
    if (!message)
        return;
    qCritical().noquote() << QStringLiteral("SWITCHBOARD SEND CONFIRMATION (outbox lookup): Forced failure from "
                                            "gap detection, confirmation not received for clientMSN = ")
                                 + QString::number(clientMSN) + QStringLiteral(", MsgType_SendConfirmation (")
                                 + KorvoMessage::msgTypeToString(message->type) + QStringLiteral(")")
                                 + QStringLiteral(", client error = ")
                                 + KorvoAPICodeStrings::messageForCode(kDeliveryFailure);
    if (message->type == kCreateRoom) {
        // The room never reached the server: it goes, and its creation with it.
        KorvoConvo::deleteConvo(convo.data(), 0, false);
        message->purge(true);
        return;
    }
    failMessage(convo.data(), message);
}

void KorvoDatabaseGapFailContext::failMessage(KorvoConvo *convo, KorvoMessage *message)
{
    if (message->state != kStateFailed) {
        message->state = kStateFailed;
        message->dirty = true;
        message->notifyChanged();
    }
    const QChar kind = convo->vGroupID.at(0);
    const bool roomOrGroup = kind == QLatin1Char('S') || kind == QLatin1Char('G');
    message->clearUploadErrors(!roomOrGroup);
    message->addGeneralUploadError(QStringLiteral("Send confirmation not received from server."),
                                   KorvoAPICodeStrings::messageForCode(kDeliveryFailure));
}

} // namespace KorvoCore
