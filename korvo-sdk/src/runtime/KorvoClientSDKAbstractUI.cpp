#include "runtime/KorvoClientSDKAbstractUI.h"

KorvoClientSDKAbstractUI::~KorvoClientSDKAbstractUI() = default;
