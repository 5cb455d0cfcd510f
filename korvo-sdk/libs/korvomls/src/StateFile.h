#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace KorvoMlsSdk::detail {

struct ClientState;

// The one file that holds a device's state, sealed with AES-256-GCM under a
// key derived from the bootstrap key bytes and replaced atomically.
class StateFile
{
public:
    enum class Status { Missing, Loaded, Damaged };

    StateFile(const QString &directory, const QByteArray &keyBytes);

    Status load(ClientState &state) const;
    bool save(const ClientState &state) const;
    QString path() const { return m_path; }

    static constexpr const char *kFileName = "korvomls.state";

private:
    QString m_path;
    QByteArray m_key;
};

} // namespace KorvoMlsSdk::detail
