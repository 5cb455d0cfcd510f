/* Obtains the crypto engine from a build that insists on FIPS mode. Exits 0
 * when it got one; the engine stops the process when FIPS mode is missing. */

#include <stdio.h>

#include "crypto_engine.h"

int main(void)
{
    const crypto_engine engine = openssl_crypto_engine();
    printf("engine obtained, FIPS mode %s\n", openssl_crypto_fips_enabled() ? "on" : "off");
    return engine.encrypt_data != NULL ? 0 : 1;
}
