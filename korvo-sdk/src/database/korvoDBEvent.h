#pragma once

// Told when a long database job (a schema migration) starts and ends, so that
// whoever opened the database can show progress.
class korvoDBEvent
{
public:
    virtual ~korvoDBEvent() = default;
    virtual void dbEvent(bool started) = 0;
};
