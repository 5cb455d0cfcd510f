#include "telemetry/MetricsRecords.h"

#include "telemetry/MetricsEncoding.h"

#include "KorvoClientMetricsEvents.pb.h"
#include "keystorage/KeyStorageEventReport.h"
#include "telemetry/BackupMetricsReport.h"
#include "telemetry/MessageMetricsReport.h"

#include <QUuid>

#include <algorithm>
#include <limits>

namespace {

std::string bytes(const QString &text) { return text.toUtf8().toStdString(); }

int clampToInt(qint64 v)
{
    return int(std::clamp<qint64>(v, 0, std::numeric_limits<int>::max()));
}

} // namespace

void MetricsRecords::keyStorage(Event *event, const KeyStorageEventReport &r)
{
    auto *record = event->mutable_keystorage();
    record->set_eventtype(proto::KeyStorageEvent::KeyStorage(qBound(1, r.operation, 3)));
    record->mutable_attributes()->set_storagekey(bytes(r.storageKey));
    record->mutable_attributes()->set_overallsuccess(r.overallSuccess);
    auto *m = record->mutable_metrics();
    m->set_operationdurationms(r.operationDurationMs);
    m->set_keychainattempted(r.keychain.attempted);
    m->set_keychainsucceeded(r.keychain.succeeded);
    if (r.keychain.attempted && !r.keychain.succeeded) {
        m->set_keychainerrorcode(proto::KeyStorageEvent::KeyStorageErrorCode(
            MetricsEncoding::keyStorageErrorCode(r.keychain.errorCode)));
        m->set_keychainerrorstring(bytes(r.keychain.errorString));
    }
    m->set_legacyattempted(r.legacy.attempted);
    m->set_legacysucceeded(r.legacy.succeeded);
    if (r.legacy.attempted && !r.legacy.succeeded) {
        m->set_legacyerrorcode(proto::KeyStorageEvent::KeyStorageErrorCode(
            MetricsEncoding::keyStorageErrorCode(r.legacy.errorCode)));
        m->set_legacyerrorstring(bytes(r.legacy.errorString));
    }
    if (r.servedFrom >= 0 && r.servedFrom <= 2)
        m->set_servedfrom(proto::KeyStorageEvent::KeyStorageBackendSource(
            MetricsEncoding::keyStorageBackendSource(r.servedFrom)));
    m->set_wasselfheal(r.wasSelfHeal);
    m->set_wasdegradation(r.wasDegradation);
    m->set_wasrecovery(r.wasRecovery);
    m->set_iskeychaindegraded(r.isKeychainDegraded);
    m->set_islongrunning(r.isLongRunning);
    if (r.keychainDurationMs >= 0)
        m->set_keychaindurationms(r.keychainDurationMs);
}

void MetricsRecords::keyStorageDeviceHealth(Event *event, int errors, int bucket, int days, bool degraded)
{
    auto *record = event->mutable_keystoragedevicehealth();
    record->set_eventtype(proto::KeyStorageDeviceHealthEvent::KEY_STORAGE_DEVICE_HEALTH_HEARTBEAT);
    auto *m = record->mutable_metrics();
    m->set_errorcountlast14days(errors);
    if (proto::KeyStorageDeviceHealthEvent::ErrorCountBucket_IsValid(bucket))
        m->set_errorcountbucket(proto::KeyStorageDeviceHealthEvent::ErrorCountBucket(bucket));
    m->set_daystracked(days);
    m->set_iskeychaindegradednow(degraded);
}

bool MetricsRecords::httpError(Event *event, int status, const QString &endpoint, const QString &requestId,
                               const QString &errorCode, const QString &domain)
{
    if (status < 400 || status > 599)
        return false;
    auto *record = event->mutable_httperror();
    record->set_eventtype(status < 500 ? proto::HttpErrorEvent::HTTP_ERROR_4XX
                                       : proto::HttpErrorEvent::HTTP_ERROR_5XX);
    auto *a = record->mutable_attributes();
    a->set_httpstatuscode(status);
    a->set_endpoint(bytes(endpoint));
    if (!requestId.isEmpty())
        a->set_requestid(bytes(requestId));
    if (!errorCode.isEmpty())
        a->set_errorcode(bytes(errorCode));
    if (!domain.isEmpty())
        a->set_domain(bytes(domain));
    record->mutable_metrics()->set_count(1);
    return true;
}

void MetricsRecords::launchTti(Event *event, int milliseconds)
{
    auto *record = event->mutable_launchtti();
    record->set_eventtype(proto::LaunchTtiEvent::LAUNCH_TTI_TIME);
    record->mutable_attributes()->set_launchtype(proto::LaunchTtiEvent::LAUNCH_TYPE_COLD);
    record->mutable_metrics()->set_timetolaunch(milliseconds);
}

void MetricsRecords::localStorage(Event *event, quint64 databaseSize, quint64 availableSpace,
                                  const QList<QPair<QString, quint64>> &namedSizes)
{
    auto *record = event->mutable_localstorage();
    record->set_eventtype(proto::LocalStorageEvent::LOCAL_STORAGE_USAGE);
    auto *m = record->mutable_metrics();
    m->set_databasesizebytes(databaseSize);
    m->set_availablediskspacebytes(availableSpace);
    const auto *descriptor = m->GetDescriptor();
    const auto *reflection = m->GetReflection();
    for (const auto &pair : namedSizes) {
        const auto *field = descriptor->FindFieldByName(pair.first.toStdString());
        if (field && field->number() >= 3 && field->number() <= 12)
            reflection->SetUInt64(m, field, pair.second);
    }
}

void MetricsRecords::convoSwitch(Event *event, bool cached, bool first, quint64 switchTime, quint32 rendered)
{
    auto *record = event->mutable_convoswitch();
    record->set_eventtype(proto::ConvoSwitchEvent::CONVO_SWITCH_TIME);
    record->mutable_attributes()->set_isconvocached(cached);
    record->mutable_attributes()->set_isfirstconvoload(first);
    record->mutable_metrics()->set_switchtime(switchTime);
    record->mutable_metrics()->set_nummessagesrendered(rendered);
}

void MetricsRecords::networkTelemetry(Event *event, quint64 startTime, const QByteArray &latencies,
                                      int samplingPeriod)
{
    auto *record = event->mutable_networktelemetrywebsocket();
    record->set_eventtype(proto::NetworkTelemetryWebSocketEvent::NETWORK_TELEMETRY_WEB_SOCKET_PING_PONG);
    record->mutable_attributes()->set_starttime(startTime);
    record->mutable_metrics()->set_roundtriplatencies(latencies.toStdString());
    record->mutable_metrics()->set_samplingperiod(samplingPeriod);
}

void MetricsRecords::oidcRedirect(Event *event, bool success, const QString &receivedRedirectUuid)
{
    auto *record = event->mutable_oidcredirect();
    record->set_eventtype(success ? proto::OidcRedirectEvent::OIDC_REDIRECT_SUCCESS
                                  : proto::OidcRedirectEvent::OIDC_REDIRECT_POISONED);
    auto *a = record->mutable_attributes();
    if (!success && receivedRedirectUuid.size() == 36
        && !QUuid::fromString(receivedRedirectUuid).isNull())
        a->set_attackerredirectuuid(bytes(receivedRedirectUuid));
    record->mutable_metrics()->set_count(1);
}

void MetricsRecords::readSync(Event *event, quint64 protoSizeBytes, qint64 reports, qint64 stale,
                              quint32 elapsedMs)
{
    auto *record = event->mutable_readsync();
    record->set_eventtype(proto::ReadSyncEvent::READ_SYNC_COMPLETE_SUCCESS);
    auto *m = record->mutable_metrics();
    m->set_protosizebytes(protoSizeBytes);
    m->set_encodedconversationcount(MetricsEncoding::encodeLogCount(reports));
    m->set_encodedstaleconversationcount(MetricsEncoding::encodeLogCount(stale));
    m->set_processingduration(elapsedMs);
}

void MetricsRecords::regionSelection(Event *event, bool regionValueChanged)
{
    auto *record = event->mutable_regionselection();
    record->set_eventtype(proto::RegionSelectionEvent::REGION_SELECTION_DROPDOWN_CLOSED);
    record->mutable_attributes()->set_regionvaluechanged(regionValueChanged);
}

void MetricsRecords::serverMsnOutOfOrder(Event *event, bool duplicate, bool download)
{
    auto *record = event->mutable_servermsnoutoforder();
    record->set_eventtype(proto::ServerMsnOutOfOrderEvent::SERVER_MSN_OUT_OF_ORDER_COUNT);
    auto *a = record->mutable_attributes();
    a->set_servermsntype(duplicate ? proto::ServerMsnOutOfOrderEvent::SERVER_MSN_TYPE_DUPLICATE
                                   : proto::ServerMsnOutOfOrderEvent::SERVER_MSN_TYPE_NOT_DUPLICATE);
    a->set_messageevent(download ? proto::ServerMsnOutOfOrderEvent::MESSAGE_EVENT_TYPE_DOWNLOAD_MESSAGE
                                 : proto::ServerMsnOutOfOrderEvent::MESSAGE_EVENT_TYPE_SEND_CONFIRMATION);
    record->mutable_metrics()->set_count(1);
}

void MetricsRecords::waitingForNetworkBanner(Event *event, qint64 bannerMs, qint64 noConnectivityMs, int cause)
{
    auto *record = event->mutable_waitingfornetworkbanner();
    record->set_eventtype(proto::WaitingForNetworkBannerEvent::WAITING_FOR_NETWORK_BANNER_DURATION);
    record->mutable_attributes()->set_bannerstate(
        proto::WaitingForNetworkBannerEvent::BannerState_IsValid(cause)
            ? proto::WaitingForNetworkBannerEvent::BannerState(cause)
            : proto::WaitingForNetworkBannerEvent::BANNER_STATE_UNSPECIFIED);
    record->mutable_metrics()->set_durationtimeofbanner(clampToInt(bannerMs));
    record->mutable_metrics()->set_durationofnoconnectivity(clampToInt(noConnectivityMs));
}

void MetricsRecords::koaStartTunnel(Event *event, bool success, quint32 errorCode, quint64 latencyMs)
{
    auto *record = event->mutable_koastarttunnel();
    record->set_eventtype(success ? proto::KoaStartTunnelEvent::KOA_START_TUNNEL_SUCCESS
                                  : proto::KoaStartTunnelEvent::KOA_START_TUNNEL_FAILURE);
    record->mutable_attributes()->set_errorcode(errorCode);
    record->mutable_metrics()->set_latency(latencyMs);
}

void MetricsRecords::login(Event *event, int resultCode, const QString &errorText, quint32 latencyMs)
{
    auto *record = event->mutable_login();
    record->set_eventtype(resultCode == 0 ? proto::KorvoClientMetricsEvents_LoginEvent::LOGIN_SUCCESS
                                          : proto::KorvoClientMetricsEvents_LoginEvent::LOGIN_FAILURE);
    auto *a = record->mutable_attributes();
    a->set_apicode(resultCode);
    a->set_endpoint("doLogin");
    a->set_errormessage(bytes(errorText));
    record->mutable_metrics()->set_latency(latencyMs);
    record->mutable_metrics()->set_retrycount(0);
}

bool MetricsRecords::backup(Event *event, const BackupMetricsReport &r)
{
    if (r.kind < 1 || r.kind > 3 || r.result < 1 || r.result > 3)
        return false;
    auto *record = event->mutable_backup();
    record->set_eventtype(proto::BackupEvent::Backup(r.kind));
    auto *a = record->mutable_attributes();
    a->set_backupresult(proto::BackupEvent::BackupResult(r.result));
    if (r.hasErrorCode && r.result == BackupMetricsReport::CreationFailed)
        a->set_creationerrorcode(r.errorCode);
    if (r.hasErrorCode && r.result == BackupMetricsReport::UploadFailed)
        a->set_uploaderrorcode(r.errorCode);
    const bool sync = r.kind == BackupMetricsReport::DeviceSync;
    if (sync)
        a->set_syncmessagesenabled(r.syncMessagesEnabled);
    auto *m = record->mutable_metrics();
    m->set_protosizebytes(r.protoSizeBytes);
    m->set_creationdurationms(r.creationDurationMs);
    m->set_uploaddurationms(r.uploadDurationMs);
    if (r.kind != BackupMetricsReport::Conversation)
        m->set_encodedcontactcount(MetricsEncoding::encodeLogCount(r.contactCount));
    if (r.kind != BackupMetricsReport::Contact) {
        m->set_encodedconversationcount(MetricsEncoding::encodeLogCount(r.conversationCount));
        m->set_encodedtotalmembercount(MetricsEncoding::encodeLogCount(r.totalMemberCount));
        proto::BackupEvent_RoomSizeDistribution rooms;
        if (MetricsEncoding::fillRoomSizes(r.roomSizes, &rooms))
            m->mutable_roomsizedistribution()->CopyFrom(rooms);
    }
    if (sync) {
        m->set_compressedsizebytes(r.compressedSizeBytes);
        m->set_messagesizebytes(r.messageSizeBytes);
    }
    return true;
}

void MetricsRecords::callAttempt(Event *event, bool success, bool start, bool callNotFound, bool simultaneousCall,
                                 bool joinFromIncoming, bool joinInterfaceServer, bool joinInterfaceIngress,
                                 int callJoinProtocol)
{
    using C = proto::CallAttemptEvent;
    auto *record = event->mutable_callattempt();
    record->set_eventtype(success ? C::CALL_ATTEMPT_SUCCESS : C::CALL_ATTEMPT_FAILURE);
    auto *a = record->mutable_attributes();
    a->set_calltype(start ? C::CALL_TYPE_START : C::CALL_TYPE_JOIN);
    if (callNotFound)
        a->set_failuretype(C::FAILURE_TYPE_CALL_NOT_FOUND);
    else if (simultaneousCall)
        a->set_failuretype(C::FAILURE_TYPE_SIMULTANEOUS_CALL);
    else
        a->set_failuretype(success ? C::FAILURE_TYPE_UNSPECIFIED : C::FAILURE_TYPE_OTHER);
    if (start)
        a->set_joinmethod(C::JOIN_METHOD_UNSPECIFIED);
    else
        a->set_joinmethod(joinFromIncoming ? C::JOIN_METHOD_INCOMING_CALL : C::JOIN_METHOD_ONGOING_CALL);
    if (joinInterfaceServer)
        a->set_calljoininterface(C::CALL_JOIN_INTERFACE_SERVER);
    else if (joinInterfaceIngress)
        a->set_calljoininterface(C::CALL_JOIN_INTERFACE_INGRESS);
    else
        a->set_calljoininterface(C::CALL_JOIN_INTERFACE_UNSPECIFIED);
    a->set_calljoinprotocol(C::CallJoinProtocol_IsValid(callJoinProtocol) ? C::CallJoinProtocol(callJoinProtocol)
                                                                           : C::CALL_JOIN_PROTOCOL_UNSPECIFIED);
    record->mutable_metrics()->set_count(1);
}

bool MetricsRecords::isReportedMessageType(int messageType)
{
    return messageType == 1000 || messageType == 6000 || messageType == 8000 || messageType == 9000;
}

void MetricsRecords::messageSend(Event *event, const MessageMetricsReport &msg)
{
    auto *record = event->mutable_messagesend();
    record->set_eventtype(proto::MessageSendEvent::MESSAGE_SEND_ATTEMPTED);
    auto *a = record->mutable_attributes();
    a->set_messageid(bytes(msg.messageId));
    a->set_networkreachabilitystatus(msg.resultCode == 2001 || msg.resultCode == 66 ? 1 : 0);
    a->set_isforwardedmessage(msg.isForwarded);
    a->set_messagetype(msg.messageType);
    a->set_containsreply(msg.containsReply);
    a->set_containsfilecomment(msg.containsFileComment);
    record->mutable_metrics()->set_manualretrycount(msg.failedSendAttempts);
}

namespace {

proto::MessageSendCompletedEvent *completedRecord(proto::KorvoClientMetricsEvents_MetricsEvent *event,
                                                  const MessageMetricsReport &msg, bool succeeded,
                                                  bool advancedMessageSendEnabled)
{
    using C = proto::MessageSendCompletedEvent;
    auto *record = event->mutable_messagesendcompleted();
    record->set_eventtype(succeeded ? C::MESSAGE_SEND_COMPLETED_SUCCESS : C::MESSAGE_SEND_COMPLETED_FAIL);
    auto *a = record->mutable_attributes();
    a->set_messageid(bytes(msg.messageId));
    a->set_advancedmessagesendenabled(advancedMessageSendEnabled);
    a->set_appstate(C::APP_STATE_FOREGROUND);
    a->set_isforwardedmessage(msg.isForwarded);
    a->set_messagetype(msg.messageType);
    a->set_containsreply(msg.containsReply);
    record->mutable_metrics()->set_manualretrycount(msg.failedSendAttempts);
    return record;
}

} // namespace

void MetricsRecords::messageSendCompleted(Event *event, const MessageMetricsReport &msg, bool advanced)
{
    auto *record = completedRecord(event, msg, msg.succeeded, advanced);
    record->mutable_attributes()->set_errorcode(msg.resultCode);
    record->mutable_attributes()->set_messageisexpired(false);
    const qint64 delay = msg.originalTimestampUs != 0 ? (msg.currentTimestampUs - msg.originalTimestampUs) / 1000 : 0;
    record->mutable_metrics()->set_delay(delay);
}

void MetricsRecords::expiredMessage(Event *event, const MessageMetricsReport &msg, bool advanced)
{
    auto *record = completedRecord(event, msg, false, advanced);
    record->mutable_attributes()->set_errorcode(msg.errorTypeSummary);
    record->mutable_attributes()->set_messageisexpired(true);
    record->mutable_metrics()->set_delay(0);
}

void MetricsRecords::decryption(Event *event, int messageType, int encryptionScheme, int decodeStatus,
                                const QString &errorMessage, bool keyIsFallback, quint32 count)
{
    using D = proto::KorvoClientMetricsEvents_DecryptionEvent;
    auto *record = event->mutable_decryption();
    record->set_eventtype(decodeStatus != 0 ? D::DECRYPTION_FAILURE : D::DECRYPTION_SUCCESS);
    auto *a = record->mutable_attributes();
    a->set_messagetype(messageType);
    a->set_action(11);
    a->set_keyisfallback(keyIsFallback);
    a->set_decodestatus(decodeStatus);
    a->set_encryptiontype(encryptionScheme == 1 || encryptionScheme == 2 ? proto::EncryptionType(encryptionScheme)
                                                                        : proto::ENCRYPTION_TYPE_NONE);
    if (!errorMessage.isEmpty())
        a->set_errormessage(bytes(errorMessage));
    record->mutable_metrics()->set_count(count);
}

void MetricsRecords::appUsage(Event *event)
{
    event->mutable_appusage()->set_eventtype(proto::AppUsageEvent::APP_USAGE_ACTIVE);
}

void MetricsRecords::memoryUsage(Event *event, const QString &clientType, const MemoryFigures &f)
{
    auto *record = event->mutable_memoryusage();
    record->set_eventtype(proto::MemoryUsageEvent::MEMORY_USAGE_INFORMATION);
    record->mutable_attributes()->set_clienttype(bytes(clientType));
    auto *m = record->mutable_metrics();
    m->set_elapsedseconds(f.elapsedSeconds);
    m->set_interval(f.interval);
    m->set_initial(f.initial);
    m->set_average(f.average);
    m->set_minimum(f.minimum);
    m->set_maximum(f.maximum);
    m->set_difference(f.difference);
    m->set_numsamples(f.numSamples);
}

void MetricsRecords::muteNotifications(Event *event, const MuteReport &r)
{
    using M = proto::MuteNotificationsEvent;
    auto *record = event->mutable_mutenotifications();
    record->set_eventtype(M::MuteNotifications(r.eventType));
    auto *a = record->mutable_attributes();
    if (r.muteDuration)
        a->set_muteduration(M::MuteDuration(*r.muteDuration));
    if (r.allowSelfMentions)
        a->set_allowselfmentions(*r.allowSelfMentions);
    if (r.allowAllMentions)
        a->set_allowallmentions(*r.allowAllMentions);
    a->set_syncdevices(r.syncDevices);
    a->set_convotype(proto::ConvoType(r.convoType));
    if (r.eventUiLocation)
        a->set_eventuilocation(M::EventUiLocation(*r.eventUiLocation));
}
