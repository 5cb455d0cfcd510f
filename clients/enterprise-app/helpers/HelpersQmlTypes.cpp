#include "HelpersQmlTypes.h"

#include "EmailValidator.h"
#include "ModalMessageCallbackWrapper.h"
#include "ModalMessageCallbackWrapperMap.h"
#include "ScrollRectangle.h"
#include "StandardIconImageProvider.h"
#include "SwitchState.h"
#include "TransientItem.h"
#include "VoiceMemoRecorder.h"

#include <QQmlEngine>

void HelpersQmlTypes::registerTypes()
{
    qmlRegisterType<EmailValidator>("Validators", 1, 0, "EmailValidator");
    qmlRegisterType<ScrollRectangle>("com.korvo.widgets", 1, 0, "ScrollRectangle");
    qmlRegisterType<TransientItem>("com.korvo.widgets", 1, 0, "TransientItem");
    qmlRegisterType<SwitchState>("com.korvo.widgets", 1, 0, "SwitchState");
    qmlRegisterUncreatableType<VoiceMemoRecorder>("com.korvo.interfaces", 1, 0, "VoiceMemoRecorder",
                                                  QStringLiteral("Not creatable as it is an enum type"));
    qRegisterMetaType<ModalMessageCallbackWrapper *>();
    qRegisterMetaType<ModalMessageCallbackWrapperMap *>();
    qRegisterMetaType<FileSharePrepareItem>();
}

void HelpersQmlTypes::addIconProvider(QQmlEngine *engine)
{
    engine->addImageProvider(QStringLiteral("standardiconprovider"), new StandardIconImageProvider());
}
