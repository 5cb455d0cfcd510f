#pragma once

#include "RegkeysFetcher.h"
#include "RegkeysFetcherFactory.h"

#include <QPointer>

// A fetcher whose start answer and outcome the test sets; the test makes
// it complete with complete().
class FakeRegkeysFetcher : public RegkeysFetcher
{
    Q_OBJECT

public:
    int startAnswer = 0;
    bool succeeded = false;
    QByteArray text;
    int starts = 0;

    int start() override
    {
        ++starts;
        return startAnswer;
    }
    bool success() const override { return succeeded; }
    QByteArray downloadedText() const override { return text; }
    void complete() { emit signalRequestCompleted(this); }
};

// Hands out one prepared fetcher and remembers the kind asked for.
class FakeRegkeysFetcherFactory : public RegkeysFetcherFactory
{
public:
    int askedKind = -1;
    QPointer<FakeRegkeysFetcher> made;
    int startAnswer = 0;
    bool succeeded = false;
    QByteArray text;

    std::unique_ptr<RegkeysFetcher> createFetcher(int requestKind) override
    {
        askedKind = requestKind;
        auto fetcher = std::make_unique<FakeRegkeysFetcher>();
        fetcher->startAnswer = startAnswer;
        fetcher->succeeded = succeeded;
        fetcher->text = text;
        made = fetcher.get();
        return fetcher;
    }
};
