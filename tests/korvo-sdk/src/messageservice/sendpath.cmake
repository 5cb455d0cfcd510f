# The send path: the compose context, the send context, the send worker, the
# commit of send confirmations and the resend manager (label: messageservice).
set(_sendpath_messaging "${CMAKE_CURRENT_SOURCE_DIR}/../messaging")

foreach(name tst_KorvoComposeCtx)
  korvo_add_test(${name} LABEL messageservice
    SOURCES ${name}.cpp FakeComposeEnvironment.h
            ${_sendpath_messaging}/ConvoTestSupport.h ${_sendpath_messaging}/FakeUserSession.h
            ${_sendpath_messaging}/MessagingTestDatabase.h
    LIBS KorvoCore KorvoTestSupport Qt6::Sql)
  target_include_directories(${name} PRIVATE ${_sendpath_messaging})
endforeach()

foreach(name tst_KorvoSendContext)
  korvo_add_test(${name} LABEL messageservice
    SOURCES ${name}.cpp FakeComposeEnvironment.h FakeSendEnvironment.h
            ${_sendpath_messaging}/ConvoTestSupport.h ${_sendpath_messaging}/FakeUserSession.h
            ${_sendpath_messaging}/MessagingTestDatabase.h
    LIBS KorvoCore KorvoTestSupport Qt6::Sql)
  target_include_directories(${name} PRIVATE ${_sendpath_messaging})
endforeach()

foreach(name tst_KorvoMessageSendThread)
  korvo_add_test(${name} LABEL messageservice
    SOURCES ${name}.cpp FakeComposeEnvironment.h FakeSendEnvironment.h
            ${_sendpath_messaging}/ConvoTestSupport.h ${_sendpath_messaging}/FakeUserSession.h
            ${_sendpath_messaging}/MessagingTestDatabase.h
    LIBS KorvoCore KorvoTestSupport Qt6::Sql Qt6::Network)
  target_include_directories(${name} PRIVATE ${_sendpath_messaging})
endforeach()

foreach(name tst_KorvoSendConfirmCommit)
  korvo_add_test(${name} LABEL messageservice
    SOURCES ${name}.cpp FakeComposeEnvironment.h FakeSendEnvironment.h
            ${_sendpath_messaging}/ConvoTestSupport.h ${_sendpath_messaging}/FakeUserSession.h
            ${_sendpath_messaging}/MessagingTestDatabase.h
    LIBS KorvoCore KorvoTestSupport Qt6::Sql)
  target_include_directories(${name} PRIVATE ${_sendpath_messaging})
endforeach()

foreach(name tst_KorvoMessageResendMgr)
  korvo_add_test(${name} LABEL messageservice
    SOURCES ${name}.cpp
            ${_sendpath_messaging}/ConvoTestSupport.h ${_sendpath_messaging}/FakeUserSession.h
            ${_sendpath_messaging}/MessagingTestDatabase.h
    LIBS KorvoCore KorvoTestSupport Qt6::Sql)
  target_include_directories(${name} PRIVATE ${_sendpath_messaging})
endforeach()

# A composed packet against the independent packet reader of the crypto
# library's tests.
foreach(name tst_KorvoComposeReference)
  set(_sendpath_crypto_tests "${PROJECT_SOURCE_DIR}/tests/korvo-sdk/libs/korvocrypto")
  korvo_add_test(${name} LABEL messageservice
    SOURCES ${name}.cpp FakeComposeEnvironment.h
            ${_sendpath_messaging}/ConvoTestSupport.h ${_sendpath_messaging}/FakeUserSession.h
            ${_sendpath_messaging}/MessagingTestDatabase.h
    LIBS KorvoCore KorvoTestSupport Qt6::Sql korvocrypto)
  target_include_directories(${name} PRIVATE ${_sendpath_messaging} ${_sendpath_crypto_tests})
  find_program(KORVO_PROTOC_PYTHON protoc REQUIRED)
  set(_sendpath_pyrec_dir "${CMAKE_CURRENT_BINARY_DIR}/${name}_py")
  set(_sendpath_crypto_proto_dir "${PROJECT_SOURCE_DIR}/korvo-sdk/libs/korvocrypto/proto")
  add_custom_command(
    OUTPUT "${_sendpath_pyrec_dir}/korvo_pb2.py"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_sendpath_pyrec_dir}"
    COMMAND "${KORVO_PROTOC_PYTHON}" "--python_out=${_sendpath_pyrec_dir}"
            "-I${_sendpath_crypto_proto_dir}" "${_sendpath_crypto_proto_dir}/korvo.proto"
    DEPENDS "${_sendpath_crypto_proto_dir}/korvo.proto"
    COMMENT "protoc --python_out korvo.proto"
    VERBATIM)
  add_custom_target(${name}_records DEPENDS "${_sendpath_pyrec_dir}/korvo_pb2.py")
  add_dependencies(${name} ${name}_records)
  target_compile_definitions(${name} PRIVATE
    "KORVO_PACKET_REFERENCE=\"${_sendpath_crypto_tests}/packet_reference.py\""
    "KORVO_PACKET_REFERENCE_RECORDS=\"${_sendpath_pyrec_dir}\"")
endforeach()
