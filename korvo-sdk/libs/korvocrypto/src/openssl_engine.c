/* Obtaining the crypto engine, and preparing libcrypto for it once. */

#include "crypto_engine.h"
#include "crypto_file.h"
#include "ec_key.h"
#include "kdf.h"

#include <stdlib.h>

#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

/* libcrypto's providers and default properties are process-wide, so the
 * outcome of preparing them is kept process-wide too, written once. */
static CRYPTO_ONCE init_once = CRYPTO_ONCE_STATIC_INIT;
static bool init_succeeded = false;
static bool fips_enabled = false;

/* AES-256-GCM can be fetched under the current default properties. */
static bool fips_cipher_available(void)
{
    EVP_CIPHER *gcm = EVP_CIPHER_fetch(NULL, "AES-256-GCM", NULL);
    EVP_CIPHER_free(gcm);
    return gcm != NULL;
}

/* Whether the FIPS module can be loaded at all, tried in a library context
 * of its own: a failed load in the default context would stop libcrypto from
 * falling back to its default provider there. */
static bool fips_module_loads(void)
{
    OSSL_LIB_CTX *probe = OSSL_LIB_CTX_new();
    if (probe == NULL) {
        return false;
    }
    char *config = CONF_get1_default_config_file();
    if (config != NULL) {
        /* The module's own settings are reached through the system configuration. */
        OSSL_LIB_CTX_load_config(probe, config);
        OPENSSL_free(config);
    }
    OSSL_PROVIDER *fips = OSSL_PROVIDER_load(probe, "fips");
    const bool loads = fips != NULL;
    if (fips != NULL) {
        OSSL_PROVIDER_unload(fips);
    }
    OSSL_LIB_CTX_free(probe);
    return loads;
}

/* Loads the FIPS provider (and the base provider for key encodings) into the
 * default library context and makes FIPS the default property. Once a
 * provider was loaded by hand libcrypto no longer loads its default provider
 * by itself, so a failure after that point loads it explicitly. */
static bool switch_fips_on(void)
{
    if (!fips_module_loads()) {
        return false;
    }
    OSSL_PROVIDER *fips = OSSL_PROVIDER_load(NULL, "fips");
    OSSL_PROVIDER *base = fips != NULL ? OSSL_PROVIDER_load(NULL, "base") : NULL;
    if (base != NULL && EVP_default_properties_enable_fips(NULL, 1) && fips_cipher_available()) {
        return true;
    }
    EVP_default_properties_enable_fips(NULL, 0);
    if (base != NULL) {
        OSSL_PROVIDER_unload(base);
    }
    if (fips != NULL) {
        OSSL_PROVIDER_unload(fips);
    }
#if !(defined(KORVO_REQUIRE_FIPS) && KORVO_REQUIRE_FIPS)
    OSSL_PROVIDER_load(NULL, "default");
#endif
    return false;
}

static void crypto_init_once(void)
{
    fips_enabled = EVP_default_properties_is_fips_enabled(NULL) || switch_fips_on();
#if defined(KORVO_REQUIRE_FIPS) && KORVO_REQUIRE_FIPS
    init_succeeded = fips_enabled;
#else
    /* Without FIPS mode libcrypto's default provider serves. */
    init_succeeded = fips_enabled || fips_cipher_available();
#endif
    /* A missing FIPS module leaves errors behind that are not the caller's. */
    ERR_clear_error();
}

bool openssl_crypto_init(void)
{
    if (!CRYPTO_THREAD_run_once(&init_once, crypto_init_once)) {
        return false;
    }
    return init_succeeded;
}

bool openssl_crypto_fips_enabled(void)
{
    return openssl_crypto_init() && fips_enabled;
}

crypto_engine openssl_crypto_engine(void)
{
    if (!openssl_crypto_init()) {
        abort();
    }
    crypto_engine engine = {
        .default_curve = { EC_CURVE_P521, 143, 132, 134 },
        .default_cipher = *cipher_find(CIPHER_AES256_GCM),

        .random_bytes = openssl_random_bytes,
        .random_key = openssl_random_key,
        .encrypt_data = openssl_encrypt_data,
        .decrypt_data = openssl_decrypt_data,
        .hash_data = openssl_hash_data,
        .hmac_compute = openssl_hmac_compute,
        .hmac_check = openssl_hmac_check,

        /* File and stream encryption. */
        .encrypt_file = openssl_encrypt_file_path,
        .decrypt_file = openssl_decrypt_file_path,
        .encrypt_stream = openssl_encrypt_file,
        .decrypt_stream = openssl_decrypt_file,
        .hash_stream = openssl_hash_file,

        /* EC keys and signatures. */
        .ec_generate = openssl_ec_generate,
        .ec_import = openssl_ec_import,
        .ecdsa_sign = openssl_ecdsa_sign,
        .ecdsa_verify = openssl_ecdsa_verify,
        .signature_to_raw = openssl_signature_to_raw,
        .signature_from_raw = openssl_signature_from_raw,
        .ecdh_shared_secret = openssl_ecdh_shared_secret,

        /* Key derivation. */
        .kdf_new_salt = kdf_new_salt,
        .kdf_with_params = kdf_with_params,
    };
    return engine;
}
