#pragma once

// Stands where the task service would: records resubmissions.

#include "transport/KorvoTaskSubmitter.h"

#include <QList>

struct FakeTaskSubmitter : KorvoCore::KorvoTaskSubmitter
{
    FakeTaskSubmitter() { setInstalled(this); }
    ~FakeTaskSubmitter() override { setInstalled(nullptr); }

    bool isLoggedIn() const override { return loggedIn; }
    bool submitRequest(KorvoCore::KorvoRequestContext *context, bool autoDelete, int delayMs) override
    {
        submitted.append({context, autoDelete, delayMs});
        return accept;
    }

    struct Submission
    {
        KorvoCore::KorvoRequestContext *context;
        bool autoDelete;
        int delayMs;
    };
    bool loggedIn = true;
    bool accept = true;
    QList<Submission> submitted;
};
