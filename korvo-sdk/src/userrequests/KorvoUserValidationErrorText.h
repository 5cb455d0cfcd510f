#pragma once

#include <QString>

namespace KorvoCore {

class KorvoUserValidationBase;

// The one text the user is shown when members of a room or group could not
// be validated: who must upgrade, who failed, or that there is no permission.
// Empty when every member passed.
QString userValidationErrorText(const KorvoUserValidationBase *context);

} // namespace KorvoCore
