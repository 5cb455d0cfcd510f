#pragma once

#include "messageservice/KorvoMsgSubscriber.h"

namespace KorvoCore {

class KorvoEditMessage;
class KorvoMessageTranslationStore;

// The manager on which the facade and the commit thread call the start and
// completion slots of most outgoing kinds (text among them). It claims the
// received edits and reactions (types 9000 and 9100), applies the text and
// link-preview edits to the messages they refer to and deletes the edit
// messages it applied. Edits of other kinds stay stored.
class KorvoEditMgr : public KorvoMsgSubscriber
{
    Q_OBJECT

public:
    // editsDisabled: the runtime's initialisation flag that leaves out edits
    // and reactions; the manager then claims nothing.
    KorvoEditMgr(KorvoSubscriberSendPath *sendPath, KorvoConvoBackupScheduler *backups, bool editsDisabled = false);
    ~KorvoEditMgr() override;

    bool acceptsMessage(int convoType, int msgType, bool isFromSelf) override;
    // On the commit thread. Always true: a refused edit is only logged.
    bool processInbox(KorvoMessage *msg) override;

    // Where stale translations are deleted (not owned; may be null).
    void setTranslationStore(KorvoMessageTranslationStore *store);
    void deleteStoredTranslation(qint32 messageRowId);

signals:
    // A received reaction ready to be applied; the receiver owns the edit.
    void signalEditReactionEvent(KorvoCore::KorvoEditMessage *edit);
    // A link-preview edit changed a message whose link images are to be
    // downloaded.
    void signalDownloadLinkImages(KorvoCore::KorvoMessage *msg);

protected:
    void applySentTextEdit(KorvoOutbox *outbox) override;

private:
    bool m_editsDisabled = false;
    KorvoMessageTranslationStore *m_translations = nullptr;
};

} // namespace KorvoCore
