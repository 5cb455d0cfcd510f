#pragma once

// The generated account database the database benchmarks share: one file in
// a temporary folder, keyed as an account database is (x'<66 hex digits>'
// from a fresh cipher key) unless KORVO_BENCH_PLAIN is set, opened by the
// program's own layer and a second time through SQLCipher's C interface for
// the baseline.

#include "crypto/CryptoInterface.h"
#include "database/KorvoConvoList.h"
#include "database/KorvoDBCaches.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessage.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

#include <sqlite3.h>

namespace bench {

inline bool keyed()
{
    static const bool on = qEnvironmentVariableIsEmpty("KORVO_BENCH_PLAIN");
    return on;
}

// The database key text, as the key file holds it.
inline const QString &keyText()
{
    static const QString key = QString::fromLatin1(generateCipherKey().toHex());
    return key;
}

inline QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A positive size from the environment, else the fallback.
inline int sizeFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The baseline's connection to the file the program's layer created; opened
// on first use, closed by closeDirect().
inline sqlite3 *&directHandle()
{
    static sqlite3 *handle = nullptr;
    return handle;
}

inline sqlite3 *direct()
{
    sqlite3 *&handle = directHandle();
    if (handle)
        return handle;
    const QByteArray path = (tempDir().path() + QStringLiteral("/korvo_db.sqlite")).toUtf8();
    if (sqlite3_open_v2(path.constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(handle);
        handle = nullptr;
        return nullptr;
    }
    if (keyed()) {
        const QByteArray text = "x'" + keyText().toLatin1() + "'";
        sqlite3_key_v2(handle, "main", text.constData(), int(text.size()));
        sqlite3_exec(handle, "PRAGMA cipher_compatibility = 3", nullptr, nullptr, nullptr);
    }
    sqlite3_busy_timeout(handle, 5000);
    return handle;
}

inline void closeDirect()
{
    sqlite3 *&handle = directHandle();
    if (handle)
        sqlite3_close_v2(handle);
    handle = nullptr;
}

// Qt values of every column of the current row, as a row reader takes them.
inline void readRow(sqlite3_stmt *stmt, QVariantList &values)
{
    values.clear();
    const int columns = sqlite3_column_count(stmt);
    for (int i = 0; i < columns; ++i) {
        switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            values.append(QVariant(qint64(sqlite3_column_int64(stmt, i))));
            break;
        case SQLITE_TEXT:
            values.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)),
                                            sqlite3_column_bytes(stmt, i)));
            break;
        case SQLITE_BLOB:
            values.append(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, i)),
                                     sqlite3_column_bytes(stmt, i)));
            break;
        case SQLITE_FLOAT:
            values.append(sqlite3_column_double(stmt, i));
            break;
        default:
            values.append(QVariant());
            break;
        }
    }
}

// Drops every loaded conversation and live message, so the next iteration
// loads the list from the database as a fresh sign-in does.
inline void forgetLoadedConvoList()
{
    KorvoConvoList *list = KorvoDBCaches::convoList();
    for (const QString &key : list->keys()) {
        auto *convo = qobject_cast<KorvoCore::KorvoConvo *>(list->findItem(key));
        if (convo)
            convo->messageList.clear();
        delete KorvoCore::KorvoConvo::removeFromConvoList(key);
    }
    KorvoCore::KorvoMessage::clearLiveMessages();
}

} // namespace bench
