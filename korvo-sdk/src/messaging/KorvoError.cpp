#include "messaging/KorvoError.h"

#include "messaging/KorvoMessageSession.h"

#include "crypto/CryptoContextOps.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBCleanup.h"
#include "database/KorvoDBNames.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace KorvoCore {

namespace {

namespace E = KorvoDBNames::Korvo_Error;

QString placeholder(QLatin1String column)
{
    return QLatin1Char(':') + column;
}

const CryptoInterfaceContext *contextOf(const KorvoMessageSession *session)
{
    return session ? session->cryptoContext() : nullptr;
}

} // namespace

KorvoError::KorvoError(const KorvoMessageSession *session, qint32 rowId, QObject *parent)
    : KorvoDBObject(parent)
    , m_session(session)
{
    if (rowId != -1) {
        id = rowId;
        load();
    }
}

KorvoError::KorvoError(const KorvoMessageSession *session, qint32 code, const QString &text,
                       qint32 msgRef, const QString &userRef, QObject *parent)
    : KorvoDBObject(parent)
    , code(code)
    , userRef(userRef)
    , msgRef(msgRef)
    , m_session(session)
    , m_text(text)
{
    activeSessionEncryptErrorString();
    dirty = true;
    save();
}

KorvoError::~KorvoError() = default;

void KorvoError::load()
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("SELECT * FROM Korvo_Error WHERE _id = ?"));
    query.addBindValue(id);
    id = -1;
    if (!query.exec()) {
        KorvoDBAdapter::checkSqlError(query.lastError());
        return;
    }
    if (!query.next())
        return;
    const QSqlRecord record = query.record();
    id = query.value(record.indexOf(E::_id)).toInt();
    stringSec = query.value(record.indexOf(E::stringSec)).toByteArray();
    code = query.value(record.indexOf(E::code)).toInt();
    userRef = query.value(record.indexOf(E::userRef)).toString();
    msgRef = query.value(record.indexOf(E::msgRef)).toInt();
    query.finish();
}

void KorvoError::activeSessionEncryptErrorString()
{
    const CryptoInterfaceContext *context = contextOf(m_session);
    if (!context) {
        qWarning() << "KorvoError::activeSessionEncryptErrorString: crypto context torn down "
                      "(session closing).";
        stringSec.clear();
        return;
    }
    stringSec = ctxEncryptLocalString(context, m_text);
}

QString KorvoError::activeSessionDecryptErrorString()
{
    if (!m_text.isEmpty())
        return m_text;
    const CryptoInterfaceContext *context = contextOf(m_session);
    if (!context) {
        qWarning() << "KorvoError::activeSessionDecryptErrorString: crypto context torn down "
                      "(session closing).";
        return {};
    }
    m_text = ctxDecryptLocalString(stringSec, context);
    return m_text;
}

QString KorvoError::insertStatement()
{
    static const QString statement =
        QStringLiteral("INSERT INTO Korvo_Error( %1, %2, %3, %4, %5 ) VALUES( :%1, :%2, :%3, :%4, :%5 )")
            .arg(E::_id, E::stringSec, E::code, E::userRef, E::msgRef);
    return statement;
}

QString KorvoError::updateStatement()
{
    static const QString statement =
        QStringLiteral("UPDATE Korvo_Error SET %2=:%2, %3=:%3, %4=:%4, %5=:%5 WHERE %1=:%1")
            .arg(E::_id, E::stringSec, E::code, E::userRef, E::msgRef);
    return statement;
}

bool KorvoError::save()
{
    if (msgRef < 1 && userRef.isEmpty()) {
        qWarning() << "KorvoError save failure: incomplete data";
        return false;
    }
    if (!needsSave())
        return false;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    const bool isNew = id == -1;
    const QSqlDatabase db = KorvoDBAdapter::getConnection();
    QSqlQuery query(db);
    if (!query.prepare(isNew ? insertStatement() : updateStatement())) {
        qWarning().noquote().nospace()
            << (isNew ? "ERROR-ENTRY SAVE: Failed, can't prepare insert query, id="
                      : "ERROR-ENTRY SAVE: Failed, can't prepare update query, id=")
            << id << ", lasterror=" << query.lastError().text();
        return false;
    }
    if (isNew)
        id = KorvoDBAdapter::nextRowId(QStringLiteral("Korvo_Error"), db);
    query.bindValue(placeholder(E::_id), id);
    query.bindValue(placeholder(E::stringSec), stringSec);
    query.bindValue(placeholder(E::code), code);
    // An unbound placeholder is written as NULL.
    query.bindValue(placeholder(E::userRef),
                    userRef.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(userRef));
    query.bindValue(placeholder(E::msgRef),
                    msgRef > 0 ? QVariant(msgRef) : QVariant(QMetaType::fromType<int>()));
    if (query.exec()) {
        query.finish();
        dirty = false;
        return true;
    }
    qWarning().noquote().nospace() << (isNew ? "ERROR-ENTRY SAVE: Failed, NOT inserted id="
                                             : "ERROR-ENTRY SAVE: Failed, NOT updated  id=")
                                   << id << ", lasterror=" << query.lastError().text();
    KorvoDBAdapter::checkSqlError(query.lastError());
    // A row that was never written has no _id: keeping the one taken would
    // make the next save update whichever row gets that _id meanwhile.
    if (isNew)
        id = -1;
    return false;
}

bool KorvoError::remove()
{
    const bool removed = KorvoDBCleanup::deleteError(id);
    markDeleted();
    return removed;
}

} // namespace KorvoCore
