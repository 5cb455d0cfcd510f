#pragma once

// A user interface that answers nothing: every operation the private part
// requires is empty. Tests that only drive the private part use it as is.

#include "runtime/KorvoClientSDKAbstractUI.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

class QuietUI : public KorvoClientSDKAbstractUI
{
public:
    void appUI_initUI() override {}
    void appUI_loadMainWindow(bool) override {}
    void appUI_configureSleepHandler() override {}
    QString appUI_appDisplayName() const override { return QString(); }
    QString appUI_brandedIconPath(int) const override { return QString(); }
    void appUI_showPopupMessageBox(const QString &, const QString &) override {}
    void appUI_hidePopupMessageBox() override {}
    void appUI_showMessageBox(const QString &, const QString &, const QStringList &, ButtonCallback, bool,
                              const QJsonObject &) override
    {
    }
    void appUI_hideNewMessageBox() override {}
    void appUI_setCrashReportClientState(const QString &, const QString &) override {}
    void appUI_showToast(const QString &, const QString &, bool) override {}
    void appUI_pushNotification(const QString &, const QString &) override {}
};
