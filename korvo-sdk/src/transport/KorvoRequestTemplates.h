#pragma once

#include <QNetworkRequest>
#include <QString>

#include <array>

namespace KorvoCore {

class KorvoRequestContext;

// The four request templates of a task worker and the choice among them:
// 0 and 1 trust only the network's pinned certificates while pinning is
// active (1 for raw JSON bodies), 2 trusts the system store, 3 takes the
// request's own pins.
class KorvoRequestTemplates
{
public:
    enum Index : int { Network = 0, NetworkRawBody = 1, SystemStore = 2, OwnPins = 3 };
    static constexpr int transferTimeoutMs = 25000;

    // `tag` names the owner in the environment's logs ("TaskSvc", "TaskMaster").
    explicit KorvoRequestTemplates(const QString &tag);

    // Builds the templates afresh with the network pins in force now.
    void rebuild();
    // The index of the template `context` goes out on; template 3 takes the
    // context's own pins on the way.
    int select(const KorvoRequestContext *context, bool rawBody);
    const QNetworkRequest &at(int index) const { return m_templates.at(size_t(index)); }

private:
    QString m_tag;
    std::array<QNetworkRequest, 4> m_templates;
};

} // namespace KorvoCore
