#pragma once

// The validation marks of the metrics schemas: a field-option, a oneof-option
// and an enum-value-option extension.
class ValidationOptions
{
public:
    // Makes the three extensions known to the runtime so that reflection over
    // the metrics descriptors returns the marks. Called once at start-up; true
    // when all three are registered.
    static bool registerExtensions();
};
