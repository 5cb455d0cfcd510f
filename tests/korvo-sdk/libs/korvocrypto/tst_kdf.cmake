# The scrypt rows with N = 2^17 and 2^20 are the slowest of the crypto tests
# and need much longer on a loaded machine.
set_tests_properties(tst_kdf PROPERTIES TIMEOUT 1200)
