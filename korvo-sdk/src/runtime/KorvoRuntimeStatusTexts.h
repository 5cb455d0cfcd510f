#pragma once

#include "transport/KorvoStatusTexts.h"

// The transport's status texts, answered from the messaging model's table
// of user texts for server and program status codes.
class KorvoRuntimeStatusTexts : public KorvoCore::KorvoStatusTexts
{
public:
    QString text(int apiCode, const QString &argument) const override;
};
