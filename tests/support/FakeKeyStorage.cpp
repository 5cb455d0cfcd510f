#include "support/FakeKeyStorage.h"
