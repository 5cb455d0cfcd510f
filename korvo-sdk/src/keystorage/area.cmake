# The platform keychain is reached through QtKeychain (the Secret Service over
# D-Bus on Linux).
find_package(Qt6Keychain REQUIRED)
target_link_libraries(${KORVO_FLOOR_OF_keystorage} PRIVATE qt6keychain)
