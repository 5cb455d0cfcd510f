#pragma once

#include "database/KorvoDBObject.h"

#include <QList>
#include <QPointer>
#include <QString>

class QJsonArray;

namespace KorvoCore {

class KorvoMessageSession;

// One mention in a message's text: [start, stop) in UTF-16 code units.
struct KorvoMessageMention
{
    QPointer<KorvoDBObject> user; // the mentioned user, null for none
    qint32 start = -1;
    qint32 stop = -1;
    bool isSelf = false;
    bool mentionAll = false;
};

// The values taken from a message's body for display. The body decoding
// fills it; the record keeps its mentions and the two flags the message row
// stores as its "mention" column.
class KorvoMessageFieldRecord
{
public:
    // Appends one mention; sets the flags, never clears them.
    void addMention(const KorvoMessageMention &mention);
    // Adds the mentions a JSON array describes (objects with "userId",
    // "userHash", "mentionAll", "start", "stop"); elements whose range does
    // not lie inside text are skipped.
    void addMentionsFromJson(const QString &text, const QJsonArray &mentions,
                             const KorvoMessageSession *session);
    // Back to the empty state.
    void reset();

    // True when the message mentions the signed-in user or everyone.
    bool mentionsAnyone() const { return mentionsSelf || mentionsAll; }

    QList<KorvoMessageMention> mentions;
    bool mentionsSelf = false;
    bool mentionsAll = false;
};

} // namespace KorvoCore
