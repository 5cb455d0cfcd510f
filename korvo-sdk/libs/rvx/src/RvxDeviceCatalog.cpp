#include "RvxDeviceCatalog.h"

#include "RvxStandInState.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QMediaDevices>

#include <cstdlib>
#include <cstring>

namespace {

void copyText(char *target, size_t size, const QByteArray &text)
{
    std::memset(target, 0, size);
    std::memcpy(target, text.constData(), std::min<size_t>(size - 1, size_t(text.size())));
}

RVXAudioDevice makeAudioRecord(const QByteArray &id, const QString &name, bool isDefault,
                               const std::string &selected, int index)
{
    RVXAudioDevice record;
    std::memset(&record, 0, sizeof record);
    copyText(record.id, sizeof record.id, id);
    copyText(record.name, sizeof record.name, name.toUtf8());
    record.index = index;
    record.isDefault = isDefault ? 1 : 0;
    const bool followsDefault = selected.empty() || selected == "default";
    record.isSelected = (!followsDefault && selected == id.toStdString()) ? 1 : 0;
    record.isSelectedForSystemDefault = (followsDefault && isDefault) ? 1 : 0;
    return record;
}

QList<RVXAudioDevice> audioRecords(const QList<QAudioDevice> &devices, const std::string &selected)
{
    QList<RVXAudioDevice> records;
    for (const QAudioDevice &device : devices) {
        records.append(makeAudioRecord(device.id(), device.description(), device.isDefault(), selected,
                                       int(records.size())));
    }
    return records;
}

} // namespace

bool RvxDeviceCatalog::testDevicesEnabled()
{
    const char *flag = std::getenv("KORVO_RVX_TEST_DEVICES");
    return flag && std::strcmp(flag, "1") == 0;
}

QList<RVXAudioDevice> RvxDeviceCatalog::audioInputs()
{
    const std::string selected = RvxStandInState::instance().selectedInput();
    QList<RVXAudioDevice> records = audioRecords(QMediaDevices::audioInputs(), selected);
    if (testDevicesEnabled()) {
        records.append(makeAudioRecord(kTestTone, QString::fromLatin1(kTestTone), false, selected,
                                       int(records.size())));
    }
    return records;
}

QList<RVXAudioDevice> RvxDeviceCatalog::audioOutputs()
{
    return audioRecords(QMediaDevices::audioOutputs(), RvxStandInState::instance().selectedOutput());
}

QList<RVXCameraDevice> RvxDeviceCatalog::cameras()
{
    QList<RVXCameraDevice> records;
    auto add = [&records](const QByteArray &id, const QString &description) {
        RVXCameraDevice record;
        copyText(record.id, sizeof record.id, id);
        copyText(record.description, sizeof record.description, description.toUtf8());
        records.append(record);
    };
    for (const QCameraDevice &camera : QMediaDevices::videoInputs())
        add(camera.id(), camera.description());
    if (testDevicesEnabled())
        add(kTestPattern, QString::fromLatin1(kTestPattern));
    return records;
}

QByteArray RvxDeviceCatalog::normalizedId(const char *deviceId)
{
    QByteArray id(deviceId ? deviceId : "");
    if (id.startsWith("PortAudio:"))
        id = id.mid(int(std::strlen("PortAudio:")));
    return id == "default" ? QByteArray() : id;
}

bool RvxDeviceCatalog::hasAudioInput(const QByteArray &id)
{
    if (id.isEmpty())
        return true;
    for (const RVXAudioDevice &device : audioInputs()) {
        if (id == device.id || id == device.name)
            return true;
    }
    return false;
}

QAudioDevice RvxDeviceCatalog::audioInputDevice(const QByteArray &id)
{
    if (id.isEmpty())
        return QMediaDevices::defaultAudioInput();
    QAudioDevice found;
    for (const QAudioDevice &candidate : QMediaDevices::audioInputs()) {
        if (candidate.id() == id || candidate.description().toUtf8() == id)
            found = candidate;
    }
    return found;
}

bool RvxDeviceCatalog::hasAudioOutput(const QByteArray &id)
{
    if (id.isEmpty())
        return true;
    for (const RVXAudioDevice &device : audioOutputs()) {
        if (id == device.id || id == device.name)
            return true;
    }
    return false;
}

QByteArray RvxDeviceCatalog::findCamera(const QByteArray &name)
{
    for (const RVXCameraDevice &camera : cameras()) {
        if (name == camera.id || name == camera.description)
            return QByteArray(camera.id);
    }
    return QByteArray();
}
