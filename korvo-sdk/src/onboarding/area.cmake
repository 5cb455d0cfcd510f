# Device linking: the authorization object is the cipher of the link messages
# (formats), and the request contexts read and write DeviceToDevice and
# DeviceBackup records, inflating received backups.
target_link_libraries(${KORVO_FLOOR_OF_onboarding} PUBLIC korvo_formats
  PRIVATE KorvoProto korvo_foundation)
