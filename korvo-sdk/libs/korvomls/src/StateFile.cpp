#include "StateFile.h"

#include "ClientState.h"
#include "GroupCrypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace KorvoMlsSdk::detail {

namespace {

const QByteArray kMagic("KMLS\x01", 5);

} // namespace

StateFile::StateFile(const QString &directory, const QByteArray &keyBytes)
    : m_path(QDir(directory).filePath(QString::fromLatin1(kFileName))),
      m_key(GroupCrypto::hkdf(keyBytes, QByteArrayLiteral("korvomls state"),
                              QByteArrayLiteral("state seal v1"), GroupCrypto::kKeyLength))
{
}

StateFile::Status StateFile::load(ClientState &state) const
{
    QFile file(m_path);
    if (!file.exists())
        return Status::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return Status::Damaged;
    const QByteArray sealed = file.readAll();
    if (!sealed.startsWith(kMagic))
        return Status::Damaged;
    const std::optional<QByteArray> plain =
        GroupCrypto::openWithNonce(m_key, kMagic, sealed.mid(kMagic.size()));
    if (!plain)
        return Status::Damaged;
    std::optional<ClientState> decoded = ClientState::decode(*plain);
    if (!decoded)
        return Status::Damaged;
    state = std::move(*decoded);
    return Status::Loaded;
}

bool StateFile::save(const ClientState &state) const
{
    const QByteArray sealed = GroupCrypto::sealWithNonce(m_key, kMagic, state.encode());
    if (sealed.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(kMagic + sealed);
    return file.commit();
}

} // namespace KorvoMlsSdk::detail
