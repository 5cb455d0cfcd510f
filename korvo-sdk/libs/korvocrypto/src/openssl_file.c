/* Stream and file encryption and stream digests over libcrypto. */

#define _GNU_SOURCE /* renameat2 */

#include "crypto_file.h"
#include "crypto_engine.h"
#include "openssl_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <openssl/crypto.h>

/* Output block: one input block plus one cipher block of slack. */
#define OUT_BLOCK_LEN (CRYPTO_FILE_BLOCK_LEN + 16u)

/* Larger stdio buffers for the files opened here; the 4096-byte blocks
 * stay the unit of work. */
#define STDIO_BUFFER_LEN (1u << 16)

static bool key_length_fits(const cipher_key *key, const cipher *c)
{
    return key->key_data != NULL && key->key_data->bytes != NULL
           && key->key_data->length == c->key_len;
}

static bool write_all(FILE *out, const uint8_t *bytes, size_t length)
{
    return length == 0 || fwrite(bytes, 1, length, out) == length;
}

/* Writes the serialised header of result at out's current position. */
static bool write_header(const cipher_result *result, FILE *out)
{
    crypto_buffer *header = cipher_result_serialize(result);
    const bool ok = header != NULL && write_all(out, header->bytes, (size_t)header->length);
    crypto_buffer_destroy(&header);
    return ok;
}

/* Reads in through the cipher into out until a short read; false on a read,
 * cipher or write failure. */
static bool pump(EVP_CIPHER_CTX *ctx, FILE *in, FILE *out)
{
    uint8_t in_block[CRYPTO_FILE_BLOCK_LEN];
    uint8_t out_block[OUT_BLOCK_LEN];
    bool ok = true;
    size_t got = 0;
    do {
        got = fread(in_block, 1, sizeof in_block, in);
        int produced = 0;
        if (got > 0) {
            ok = EVP_CipherUpdate(ctx, out_block, &produced, in_block, (int)got) == 1
                 && write_all(out, out_block, (size_t)produced);
        }
    } while (ok && got == sizeof in_block);
    ok = ok && !ferror(in);
    OPENSSL_cleanse(in_block, sizeof in_block);
    OPENSSL_cleanse(out_block, sizeof out_block);
    return ok;
}

/* Finishes the cipher; for decryption of GCM this is where the tag is checked. */
static bool finish(EVP_CIPHER_CTX *ctx, FILE *out)
{
    uint8_t last[OUT_BLOCK_LEN];
    int produced = 0;
    const bool ok = EVP_CipherFinal_ex(ctx, last, &produced) == 1
                    && write_all(out, last, (size_t)produced);
    OPENSSL_cleanse(last, sizeof last);
    return ok;
}

bool openssl_encrypt_file(FILE *in, const cipher_key *key, FILE *out)
{
    if (in == NULL || key == NULL || out == NULL) {
        return false;
    }
    const cipher *c = cipher_find((uint8_t)key->cipher.cipher_id);
    const EVP_CIPHER *evp = c != NULL ? openssl_cipher_for(c->cipher_id) : NULL;
    if (evp == NULL || !key_length_fits(key, c)) {
        return false;
    }
    rewind(out);

    crypto_buffer *iv = openssl_random_bytes(c->iv_len);
    crypto_buffer *tag = c->is_authenticated ? crypto_buffer_create_zero(c->auth_tag_len) : NULL;
    if (iv == NULL || (c->is_authenticated && tag == NULL)) {
        crypto_buffer_destroy(&iv);
        crypto_buffer_destroy(&tag);
        return false;
    }
    cipher_result *header = cipher_result_create(*c, iv, NULL, tag);
    if (header == NULL) {
        crypto_buffer_destroy(&iv);
        crypto_buffer_destroy(&tag);
        return false;
    }

    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    bool ok = ctx != NULL && write_header(header, out)
              && EVP_EncryptInit_ex(ctx, evp, NULL, key->key_data->bytes, header->iv->bytes) == 1
              && pump(ctx, in, out) && finish(ctx, out);
    if (ok && c->is_authenticated) {
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, c->auth_tag_len,
                                 header->auth_tag->bytes)
                 == 1
             && fflush(out) == 0 && fseeko(out, 0, SEEK_SET) == 0 && write_header(header, out)
             && fseeko(out, 0, SEEK_END) == 0;
    }
    ok = ok && fflush(out) == 0;
    EVP_CIPHER_CTX_free(ctx);
    cipher_result_destroy(&header);
    return ok;
}

/* Reads and parses the header at in's position. */
static cipher_result *read_header(FILE *in, bool authenticated_only)
{
    uint8_t id = 0;
    if (fread(&id, 1, 1, in) != 1) {
        return NULL;
    }
    const cipher *c = cipher_find(id);
    if (c == NULL || (authenticated_only && !c->is_authenticated)) {
        return NULL;
    }
    const size_t rest = (size_t)c->iv_len + (c->is_authenticated ? c->auth_tag_len : 0);
    crypto_buffer *raw = crypto_buffer_create(1 + rest);
    if (raw == NULL) {
        return NULL;
    }
    raw->bytes[0] = id;
    cipher_result *header = NULL;
    if (fread(raw->bytes + 1, 1, rest, in) == rest) {
        header = cipher_result_from_buffer(raw);
    }
    crypto_buffer_destroy(&raw);
    return header;
}

/* Cuts a regular output file back to where this operation began writing, so
 * that no unverified plaintext stays behind in it. */
static void discard_output(FILE *out, off_t start)
{
    if (start < 0 || fflush(out) != 0) {
        return;
    }
    struct stat st;
    const int fd = fileno(out);
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > start) {
        if (ftruncate(fd, start) == 0) {
            fseeko(out, start, SEEK_SET);
        }
    }
}

bool openssl_decrypt_file(FILE *in, const cipher_key *key, FILE *out, bool authenticated_only)
{
    if (in == NULL || key == NULL || out == NULL) {
        return false;
    }
    const off_t start = ftello(out);
    cipher_result *header = read_header(in, authenticated_only);
    if (header == NULL) {
        return false;
    }
    const cipher *c = cipher_find((uint8_t)header->cipher.cipher_id);
    const EVP_CIPHER *evp = openssl_cipher_for(header->cipher.cipher_id);
    /* The header decides the cipher; the key only has to fit it. */
    bool ok = c != NULL && evp != NULL && key_length_fits(key, c)
              && (!c->is_authenticated
                  || (header->auth_tag != NULL && header->auth_tag->length == c->auth_tag_len));

    EVP_CIPHER_CTX *ctx = ok ? EVP_CIPHER_CTX_new() : NULL;
    ok = ok && ctx != NULL && EVP_DecryptInit_ex(ctx, evp, NULL, NULL, NULL) == 1;
    if (ok && c->is_authenticated) {
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, c->iv_len, NULL) == 1;
    }
    ok = ok && EVP_DecryptInit_ex(ctx, NULL, NULL, key->key_data->bytes, header->iv->bytes) == 1;
    if (ok && c->is_authenticated) {
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, c->auth_tag_len,
                                 header->auth_tag->bytes)
             == 1;
    }
    ok = ok && pump(ctx, in, out) && finish(ctx, out) && fflush(out) == 0;
    EVP_CIPHER_CTX_free(ctx);
    cipher_result_destroy(&header);
    if (!ok) {
        discard_output(out, start);
    }
    return ok;
}

crypto_buffer *openssl_hash_file(FILE *in, digest d)
{
    const EVP_MD *md = openssl_md_for(d);
    const digest *row = digest_find(d.digest_id);
    if (in == NULL || md == NULL || row == NULL) {
        return NULL;
    }
    crypto_buffer *out = crypto_buffer_create(row->size);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = out != NULL && ctx != NULL && EVP_DigestInit_ex(ctx, md, NULL) == 1;
    uint8_t block[CRYPTO_FILE_BLOCK_LEN];
    size_t got = sizeof block;
    while (ok && got == sizeof block) {
        got = fread(block, 1, sizeof block, in);
        ok = !ferror(in) && (got == 0 || EVP_DigestUpdate(ctx, block, got) == 1);
    }
    unsigned int out_len = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, out->bytes, &out_len) == 1 && out_len == out->length;
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        crypto_buffer_destroy(&out);
    }
    return out;
}

/* Moves from to to unless to exists. renameat2 refuses atomically; where the
 * file system does not offer it, a hard link does the same check. */
static bool rename_no_replace(const char *from, const char *to)
{
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
#endif
    if (link(from, to) != 0) {
        return false;
    }
    unlink(from);
    return true;
}

static FILE *with_buffer(FILE *f)
{
    if (f != NULL) {
        setvbuf(f, NULL, _IOFBF, STDIO_BUFFER_LEN);
    }
    return f;
}

/* Creates path for this call alone: a file or link already there (another
 * run's temporary file, or one planted to catch the plaintext) is an error,
 * never something to write through. Only the owner may read it. */
static FILE *create_exclusive(const char *path)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return NULL;
    }
    FILE *f = fdopen(fd, "wb");
    if (f == NULL) {
        close(fd);
        unlink(path);
    }
    return with_buffer(f);
}

typedef bool (*stream_op)(FILE *in, const cipher_key *key, FILE *out, bool authenticated_only);

static bool encrypt_op(FILE *in, const cipher_key *key, FILE *out, bool authenticated_only)
{
    (void)authenticated_only;
    return openssl_encrypt_file(in, key, out);
}

/* Runs op from in_path into out_path + ".temp", then moves the result into
 * place; the temporary file never outlives the call. */
static bool run_on_paths(stream_op op, const cipher_key *key, const char *in_path,
                         const char *out_path, bool authenticated_only)
{
    if (key == NULL || in_path == NULL || out_path == NULL) {
        return false;
    }
    const size_t path_len = strlen(out_path) + sizeof ".temp";
    char *temp_path = malloc(path_len);
    if (temp_path == NULL) {
        return false;
    }
    snprintf(temp_path, path_len, "%s.temp", out_path);

    FILE *in = with_buffer(fopen(in_path, "rb"));
    FILE *out = in != NULL ? create_exclusive(temp_path) : NULL;
    const bool created = out != NULL;
    bool ok = created && op(in, key, out, authenticated_only);
    if (out != NULL) {
        ok = fclose(out) == 0 && ok;
    }
    if (in != NULL) {
        fclose(in);
    }
    ok = ok && rename_no_replace(temp_path, out_path);
    if (created && !ok) {
        /* Only the file this call created; a name that was taken before is
         * left to whoever owns it. */
        unlink(temp_path);
    }
    free(temp_path);
    return ok;
}

bool openssl_encrypt_file_path(const cipher_key *key, const char *in_path, const char *out_path)
{
    return run_on_paths(encrypt_op, key, in_path, out_path, false);
}

bool openssl_decrypt_file_path(const cipher_key *key, const char *in_path, const char *out_path,
                               bool authenticated_only)
{
    return run_on_paths(openssl_decrypt_file, key, in_path, out_path, authenticated_only);
}
