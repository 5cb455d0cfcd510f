# The contact backup, its requests and the contact manager (label:
# userrequests). The backup record tests need no network; the request tests
# run against a private local test network.
set(_contacts_support
  ContactTestSupport.h
  ${CMAKE_CURRENT_SOURCE_DIR}/../messaging/FakeUserSession.h
  ${CMAKE_CURRENT_SOURCE_DIR}/../messaging/MessagingTestDatabase.h
  ${CMAKE_CURRENT_SOURCE_DIR}/../messaging/ConvoTestSupport.h)

korvo_add_test(tst_KorvoContactBackup LABEL userrequests
  SOURCES tst_KorvoContactBackup.cpp ${_contacts_support}
  LIBS KorvoCore KorvoTestSupport OpenSSL::Crypto Qt6::Sql)
target_include_directories(tst_KorvoContactBackup PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../messaging)
target_compile_definitions(tst_KorvoContactBackup PRIVATE
  KORVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  KORVO_USERREQUESTS_TESTS="${CMAKE_CURRENT_SOURCE_DIR}")

korvo_add_test(tst_KorvoContactNet LABEL userrequests
  SOURCES tst_KorvoContactNet.cpp ${_contacts_support} ${_userrequests_common}
  LIBS KorvoCore KorvoTestSupport OpenSSL::Crypto Qt6::Network Qt6::Sql)
target_include_directories(tst_KorvoContactNet PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/../messaging ${CMAKE_CURRENT_SOURCE_DIR}/../transport)
target_compile_definitions(tst_KorvoContactNet PRIVATE
  KORVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  KORVO_TESTNET_KEY_DIR="${KORVO_TESTNET_KEY_DIR}"
  KORVO_TRANSPORT_TESTS="${CMAKE_CURRENT_SOURCE_DIR}/../transport"
  KORVO_USERREQUESTS_TESTS="${CMAKE_CURRENT_SOURCE_DIR}")
add_dependencies(tst_KorvoContactNet testnet_keys)

korvo_add_test(tst_KorvoContactMan LABEL userrequests
  SOURCES tst_KorvoContactMan.cpp ${_contacts_support}
  LIBS KorvoCore KorvoTestSupport OpenSSL::Crypto Qt6::Sql)
target_include_directories(tst_KorvoContactMan PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../messaging)
