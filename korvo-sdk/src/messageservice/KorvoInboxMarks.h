#pragma once

#include <QtGlobal>

class QObject;

namespace KorvoCore {

// The marks that the receive path puts on an inbox record while it travels
// from the switchboard through the commit worker. They live on the record as
// dynamic properties under fixed names, so the switchboard (which does not
// include this header) sets them by those names: "korvoHeldForSenderValidation",
// "korvoIssuedValidation", "korvoProcessed", "korvoDispatchedFromDownload".
namespace KorvoInboxMarks {

bool heldForSenderValidation(const QObject *message);
void setHeldForSenderValidation(QObject *message, bool value);
bool issuedValidation(const QObject *message);
void setIssuedValidation(QObject *message, bool value);
bool processed(const QObject *message);
void setProcessed(QObject *message, bool value);
bool dispatchedFromDownload(const QObject *message);
void setDispatchedFromDownload(QObject *message, bool value);

} // namespace KorvoInboxMarks

} // namespace KorvoCore
