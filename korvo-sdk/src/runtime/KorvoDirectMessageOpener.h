#pragma once

#include <QObject>
#include <QString>

namespace KorvoCore {
class KorvoContactCreateContext;
class KorvoOneToOneMgr;
class KorvoSession;
class KorvoTaskSubmitter;
}

// The road from a user name to a direct message. A name with a local user
// goes straight to the one-to-one manager. Any other name is first made a
// contact (the contact create request loads the user from the server); once
// the server knows the user, the manager creates or finds the conversation.
// The manager reports the outcome ("opened" or its refusal); a name the
// server does not know ends in one signalOpenFailed and never reaches the
// manager. Lives on the GUI thread.
class KorvoDirectMessageOpener : public QObject
{
    Q_OBJECT
public:
    // submitter: where the contact request goes; null: the process's
    // installed task submitter.
    explicit KorvoDirectMessageOpener(KorvoCore::KorvoTaskSubmitter *submitter = nullptr, QObject *parent = nullptr);

    // True once the creation or the contact look-up has started; false when
    // nothing started (no manager, no session, no user could be made).
    bool open(KorvoCore::KorvoOneToOneMgr *manager, KorvoCore::KorvoSession *session, const QString &member, int ttl,
              int bor);

signals:
    void signalOpenFailed(const QString &member);

private:
    void contactCreated(KorvoCore::KorvoContactCreateContext *context, KorvoCore::KorvoOneToOneMgr *manager);

    KorvoCore::KorvoTaskSubmitter *m_submitter;
};
