# The encrypted SQL engine: the SQLCipher amalgamation that
# scripts/bootstrap.d/sqlcipher.sh fetches (pinned and hash-checked) into the
# git-ignored cache. It is compiled once, as its own static library with its
# warnings off, and linked into the core library. The source is never
# committed.
set(KORVO_SQLCIPHER_DIR "${Korvo_SOURCE_DIR}/.cache/sqlcipher-6.0.0"
    CACHE PATH "Folder holding the fetched SQLCipher amalgamation")

if(NOT EXISTS "${KORVO_SQLCIPHER_DIR}/sqlite3.c")
  execute_process(
    COMMAND bash "${Korvo_SOURCE_DIR}/scripts/bootstrap.d/sqlcipher.sh"
    RESULT_VARIABLE korvo_sqlcipher_fetch)
  if(NOT korvo_sqlcipher_fetch EQUAL 0 OR NOT EXISTS "${KORVO_SQLCIPHER_DIR}/sqlite3.c")
    message(FATAL_ERROR "The SQLCipher amalgamation is missing from ${KORVO_SQLCIPHER_DIR}; "
                        "run scripts/bootstrap.sh")
  endif()
endif()

find_package(Threads REQUIRED)

add_library(korvo_sqlcipher STATIC "${KORVO_SQLCIPHER_DIR}/sqlite3.c")
target_include_directories(korvo_sqlcipher SYSTEM PUBLIC "${KORVO_SQLCIPHER_DIR}")
target_compile_definitions(korvo_sqlcipher
  PUBLIC
    SQLITE_HAS_CODEC
  PRIVATE
    SQLCIPHER_CRYPTO_OPENSSL
    SQLITE_EXTRA_INIT=sqlcipher_extra_init
    SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown
    SQLITE_TEMP_STORE=2
    SQLITE_THREADSAFE=1
    SQLITE_ENABLE_FTS5
    SQLITE_ENABLE_DBSTAT_VTAB
    SQLITE_ENABLE_COLUMN_METADATA
    _GNU_SOURCE)
# The amalgamation is third-party code: no warnings, no debug information
# (which would only slow the build of one 9 MB file), and stdint.h first,
# which this amalgamation needs with gcc.
target_compile_options(korvo_sqlcipher PRIVATE -w -g0 -include stdint.h)
set_target_properties(korvo_sqlcipher PROPERTIES C_STANDARD 11 C_EXTENSIONS ON)
target_link_libraries(korvo_sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)

target_link_libraries(${KORVO_FLOOR_OF_database} PUBLIC korvo_sqlcipher)
