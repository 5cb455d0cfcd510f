#pragma once

// Starts the media library as the call engine does, for the given user id.

#include "RVX.h"

#include <cstring>

namespace rvxtest {

inline int initialize(const char *userId)
{
    // The library may keep the arguments: they live as long as the program.
    static const char *argv[3] = {"KorvoRVX", "--userId", nullptr};
    argv[2] = userId;
    RVXInitParams params;
    std::memset(&params, 0, sizeof params);
    params.version = 3;
    params.buildKey = "0a1b2c3d";
    params.argc = 3;
    params.argv = argv;
    params.one = 1;
    return RVXInitialize(&params);
}

} // namespace rvxtest
