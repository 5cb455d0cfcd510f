#include "signin/KorvoDeviceSaltStage.h"

#include "process/KorvoAppContext.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdio>

namespace KorvoCore {

namespace {

QString saltPath()
{
    return KorvoAppContext::dataPath(QStringLiteral("ds.kor"));
}

QString stagedPath()
{
    return KorvoAppContext::dataPath(QStringLiteral("ds.kor.staged"));
}

} // namespace

bool KorvoDeviceSaltStage::stage(const QByteArray &salt)
{
    QSaveFile file(stagedPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Restricted before a byte is written.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    if (file.write(salt) != salt.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool KorvoDeviceSaltStage::commit()
{
    if (!QFile::exists(stagedPath()))
        return false;
    // rename(2) replaces the old file in one step, so a crash leaves either.
    return std::rename(QFile::encodeName(stagedPath()).constData(), QFile::encodeName(saltPath()).constData()) == 0;
}

void KorvoDeviceSaltStage::discard()
{
    QFile::remove(stagedPath());
}

bool KorvoDeviceSaltStage::isStaged()
{
    return QFile::exists(stagedPath());
}

} // namespace KorvoCore
