#pragma once

class EnvironmentMgr;

// Answers which network-policy manager the runtime holds right now. The
// runtime hands one in; with none, helpers behave as before login (no
// manager).
class EnvironmentSource
{
public:
    virtual ~EnvironmentSource() = default;

    // The current manager, or null before the runtime made one.
    virtual EnvironmentMgr *environmentMgr() const = 0;
};
