#include "BrandingQmlTypes.h"

#include "ButtonBase.h"
#include "CoachMarkMgr.h"
#include "IconTextButton.h"
#include "StyleHelper.h"

#include <QtQml>

void BrandingQmlTypes::registerTypes()
{
    qmlRegisterType<ButtonBase>("com.korvo.widgets", 1, 0, "ButtonBase");
    qmlRegisterType<IconTextButton>("com.korvo.widgets", 1, 0, "IconTextButton");
    qmlRegisterType<StyleHelper>("com.korvo.widgets", 1, 0, "StyleHelper");
    qmlRegisterUncreatableType<CoachMarkMgr>("com.korvo.interfaces", 1, 0, "CoachMark",
                                             QStringLiteral("Not creatable as it is an enum type"));
    qRegisterMetaType<ButtonBase::ButtonState>("ButtonBase::ButtonState");
}
