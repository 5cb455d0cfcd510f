# Committed messages reaching the subscribers: the runtime's message service,
# its commit worker and the routing over a real account database.
korvo_add_test(tst_KorvoCommitDispatch LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KorvoCommitDispatch.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../messaging/ConvoTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/../messaging/FakeMessageSession.h
          ${CMAKE_CURRENT_LIST_DIR}/SubscriberTestDoubles.h
          ${CMAKE_CURRENT_LIST_DIR}/WorkerHandOff.h
  LIBS KorvoCore KorvoTestSupport KorvoProto Qt6::Sql)

# The commit worker's other work over the same records: read positions,
# the work after the log-on backlog, room validity, cache loads.
korvo_add_test(tst_KorvoCommitHousekeeping LABEL messageservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KorvoCommitHousekeeping.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../messaging/ConvoTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/../messaging/FakeMessageSession.h
          ${CMAKE_CURRENT_LIST_DIR}/SubscriberTestDoubles.h
  LIBS KorvoCore KorvoTestSupport KorvoProto Qt6::Sql)
