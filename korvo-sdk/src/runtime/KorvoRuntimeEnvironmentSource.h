#pragma once

#include <functional>
#include <memory>

class EnvironmentMgr;

// Where a runtime answer finds the environment manager of the signed-in
// network. The runtime's answers read KorvoRuntime::environmentMgr, so they
// follow a manager created, replaced or released later; tests hand in their
// own (or none).
using KorvoRuntimeEnvironmentSource = std::function<std::shared_ptr<EnvironmentMgr>()>;

// The runtime's own manager (empty before start-up and after shut-down).
KorvoRuntimeEnvironmentSource runtimeEnvironmentSource();
