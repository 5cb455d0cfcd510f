#include "messageservice/KorvoInboxMarks.h"

#include <QObject>
#include <QVariant>

namespace KorvoCore {
namespace KorvoInboxMarks {

namespace {

bool read(const QObject *message, const char *name)
{
    return message && message->property(name).toBool();
}

void write(QObject *message, const char *name, bool value)
{
    if (message)
        message->setProperty(name, value);
}

} // namespace

bool heldForSenderValidation(const QObject *message)
{
    return read(message, "korvoHeldForSenderValidation");
}

void setHeldForSenderValidation(QObject *message, bool value)
{
    write(message, "korvoHeldForSenderValidation", value);
}

bool issuedValidation(const QObject *message)
{
    return read(message, "korvoIssuedValidation");
}

void setIssuedValidation(QObject *message, bool value)
{
    write(message, "korvoIssuedValidation", value);
}

bool processed(const QObject *message)
{
    return read(message, "korvoProcessed");
}

void setProcessed(QObject *message, bool value)
{
    write(message, "korvoProcessed", value);
}

bool dispatchedFromDownload(const QObject *message)
{
    return read(message, "korvoDispatchedFromDownload");
}

void setDispatchedFromDownload(QObject *message, bool value)
{
    write(message, "korvoDispatchedFromDownload", value);
}

} // namespace KorvoInboxMarks
} // namespace KorvoCore
