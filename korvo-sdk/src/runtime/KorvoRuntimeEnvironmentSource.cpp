#include "runtime/KorvoRuntimeEnvironmentSource.h"

#include "environment/EnvironmentMgr.h"
#include "runtime/KorvoRuntime.h"

KorvoRuntimeEnvironmentSource runtimeEnvironmentSource()
{
    return [] { return KorvoCore::KorvoRuntime::environmentMgr(); };
}
