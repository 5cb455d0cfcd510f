#pragma once

// A uniformly chosen index in [0, count), drawn from the crypto engine's
// random source; 0 when count is 1 or less. Used where a choice among equals
// should not be predictable (a server among several).
int randomIndex(int count);
