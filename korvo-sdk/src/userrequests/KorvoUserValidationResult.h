#pragma once

#include <QList>
#include <QString>

#include <memory>

struct node;

namespace KorvoCore {

class KorvoUser;

// One user's outcome of a validation, as creators read it. Results are
// copied freely (out of the concurrent map, by the send pipeline); the ECC
// identity nodes inside are shared, so a node lives until its last copy goes,
// whoever releases first.
class KorvoUserValidationResult
{
public:
    struct EccIdentity
    {
        std::shared_ptr<node> eccNode;
        QString id; // lower-case hex of the node's device identifier
        int mark = 0;
    };

    // Takes ownership of the node (null is ignored).
    void addEccIdentity(struct node *eccNode);
    // Lets go of this result's share of every node and empties the list.
    void releaseEccIdentities();
    void markEccIdentityUsed(int index);
    void logResult() const;

    KorvoUser *user = nullptr;
    QList<KorvoUser *> users;
    QList<EccIdentity> eccIdentities;
    int apiErrorCode = 0;
};

} // namespace KorvoCore
