#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QJsonArray;
class QSqlQuery;

// The local search of the message list: one statement per search kind,
// and the reading of its rows into result objects.
class KorvoDBSearch
{
public:
    KorvoDBSearch() = delete;

    enum Kind {
        Messages = 1,
        Files = 2,
        RecentStarred = 3,
        StarredMessages = 4,
        StarredFiles = 5,
        RecentConvos = 6,
        RecentFiles = 7,
    };

    // What the reading needs from the conversation, user and file layers.
    struct Lookups
    {
        // The display title of a loaded, ready conversation; false otherwise.
        std::function<bool(const QString &vGroupID, QString *title)> convoTitle;
        // The display name of a cached user; false when unknown.
        std::function<bool(const QString &userIdHash, QString *name)> userDisplayName;
        // The short upper-case type name of a MIME type (the default entry
        // for an unknown one).
        std::function<QString(const QString &mimeType)> fileTypeName;
    };

    // The search text is matched literally: '%', '_' and the escape
    // character in it are escaped. selfUserIdHash is the signed-in user's
    // hash (kinds 6 and 7). An unknown kind leaves the query cleared.
    static bool buildSearchQuery(const QString &selfUserIdHash, QSqlQuery &query, const QString &text,
                                 int kind, int limit, int offset, const QString &vGroupID,
                                 const QStringList &senders);
    static void parseSearchActionQuery(QJsonArray &results, QSqlQuery &query, int kind,
                                       const QString &tag, const Lookups &lookups);

    // The LIKE pattern matching the text anywhere, escaped with '\'.
    static QString likePattern(const QString &text);
    // "m:ss" of a duration in milliseconds.
    static QString voiceMemoName(quint64 durationMs);
};
