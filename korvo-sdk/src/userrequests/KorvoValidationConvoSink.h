#pragma once

#include <QSet>
#include <QString>

namespace KorvoCore {

// Where a validation for a conversation hands what it learnt about the
// room's members: the users without data-tag entitlement and whether the
// room's tag refresh time is to be touched. Answered by the conversation
// layer; installed through KorvoUserValidationBase::setConvoSink.
class KorvoValidationConvoSink
{
public:
    virtual ~KorvoValidationConvoSink() = default;
    virtual void applyValidation(const QString &vGroupID, const QSet<QString> &unentitled,
                                 bool updateUnentitledUsers, bool touchTdfRefreshTime, bool tdfEnabled) = 0;
};

} // namespace KorvoCore
