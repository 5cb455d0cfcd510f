#include "formats/DeviceLinkReceiver.h"

#include <QDebug>

#include <limits>

#include "DeviceBackup.pb.h"
#include "DeviceToDevice.pb.h"
#include "compression/ZlibStream.h"
#include "formats/DeviceLinkCipher.h"

namespace {

QByteArray bytesOf(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

const QString ParseError = QStringLiteral("Protocol Buffer Parsing Error.");

// libprotobuf takes sizes as int: anything longer is refused before the size
// is narrowed, so the library never sees a wrapped length.
bool fitsProtobuf(const QByteArray &bytes)
{
    return bytes.size() <= qsizetype(std::numeric_limits<int>::max());
}

} // namespace

DeviceLinkReceiver::DeviceLinkReceiver(DeviceLinkCipher *primary, DeviceLinkCipher *alternate)
    : m_primary(primary), m_alternate(alternate)
{
}

DeviceLinkReceiver::~DeviceLinkReceiver() = default;

DeviceLinkReceiver::Step DeviceLinkReceiver::fail(const QString &error)
{
    m_status = Status::Failed;
    qWarning().noquote() << "DEVICE LINK:" << error;
    return Step{Status::Failed, error, false};
}

DeviceLinkReceiver::Step DeviceLinkReceiver::finish(bool hasMore)
{
    m_status = hasMore ? Status::Waiting : Status::Complete;
    return Step{m_status, QString(), false};
}

bool DeviceLinkReceiver::open(const QByteArray &cipherResult, const QByteArray &peerKey,
                              QByteArray *plain)
{
    if (m_kept)
        return m_kept->decrypt(cipherResult, peerKey, plain);
    for (DeviceLinkCipher *candidate : {m_primary, m_alternate}) {
        if (candidate && candidate->decrypt(cipherResult, peerKey, plain)) {
            m_kept = candidate;
            return true;
        }
    }
    return false;
}

DeviceLinkReceiver::Step DeviceLinkReceiver::receive(const QByteArray &bytes)
{
    if (m_status != Status::Waiting)
        return Step{m_status, QString(), false};

    if (!fitsProtobuf(bytes))
        return fail(ParseError);
    DeviceToDevice message;
    if (!message.ParseFromArray(bytes.constData(), int(bytes.size()))) {
        // A keys message without keys may arrive with both fields missing.
        message.Clear();
        const bool partial = message.ParsePartialFromArray(bytes.constData(), int(bytes.size()));
        if (!partial || !message.has_newdevice() || !message.newdevice().pubkey().empty()
            || !message.newdevice().ciphertext().empty())
            return fail(ParseError);
        return finish(message.hasmore());
    }

    switch (message.content_case()) {
    case DeviceToDevice::CONTENT_NOT_SET:
        return finish(message.hasmore());
    case DeviceToDevice::kNewDevice: {
        QByteArray keys;
        m_kept = nullptr;
        if (!open(bytesOf(message.newdevice().ciphertext()), bytesOf(message.newdevice().pubkey()),
                  &keys))
            return fail(QStringLiteral("Could not decrypt device key, auth mismatch."));
        m_rootKeys = keys;
        m_hasRootKeys = true;
        return finish(message.hasmore());
    }
    case DeviceToDevice::kMessageBackup: {
        const auto &sealed = message.messagebackup();
        if (sealed.ciphertext().empty()) {
            qWarning() << "Error - No message backup data received, ignoring.";
            return Step{Status::Waiting, QString(), true};
        }
        QByteArray compressed;
        if (!open(bytesOf(sealed.ciphertext()), bytesOf(sealed.pubkey()), &compressed)) {
            Step step = fail(QStringLiteral("Could not decrypt device backup."));
            step.syncStarted = true;
            return step;
        }
        QByteArray plain;
        auto backup = std::make_unique<DeviceBackup>();
        if (!ZlibStream::inflate(compressed, &plain, MaxBackupBytes) || !fitsProtobuf(plain)
            || !backup->ParseFromArray(plain.constData(), int(plain.size()))) {
            Step step = fail(ParseError);
            step.syncStarted = true;
            return step;
        }
        m_backup = std::move(backup);
        Step step = finish(false);
        step.syncStarted = true;
        return step;
    }
    case DeviceToDevice::kVerify:
        if (message.verify().primarydevicepubkey().empty())
            return fail(QStringLiteral("Primary device key invalid or empty."));
        m_verificationKey = bytesOf(message.verify().primarydevicepubkey());
        m_status = Status::Waiting;
        return Step{Status::Waiting, QString(), false};
    }
    return fail(ParseError);
}
