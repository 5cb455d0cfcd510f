#pragma once

#include <memory>

class RegkeysFetcher;

// Makes registration-keys fetchers. Request kind 2 fetches the current
// environment's branding document.
class RegkeysFetcherFactory
{
public:
    static constexpr int kBrandingDocument = 2;

    virtual ~RegkeysFetcherFactory() = default;
    virtual std::unique_ptr<RegkeysFetcher> createFetcher(int requestKind) = 0;
};
