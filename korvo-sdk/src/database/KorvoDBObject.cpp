#include "database/KorvoDBObject.h"

#include "database/KorvoDBReaper.h"

KorvoDBObject::KorvoDBObject(QObject *parent) : QObject(parent) {}

KorvoDBObject::~KorvoDBObject() = default;

bool KorvoDBObject::save()
{
    return needsSave();
}

bool KorvoDBObject::needsSave() const
{
    return !deleted && (id == -1 || dirty);
}

void KorvoDBObject::markDeleted()
{
    deleted = true;
}

void KorvoDBObject::scheduleReap(KorvoDBObject *object)
{
    KorvoDBReaper::instance().retire(object);
}
