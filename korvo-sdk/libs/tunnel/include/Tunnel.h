#ifndef TUNNEL_H
#define TUNNEL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Receives the library's log lines: level (lower is more severe) and UTF-8 text. */
typedef void (*TunnelLogCallback)(int level, const char *text);

void TunnelSetLogCallback(TunnelLogCallback callback);

/* Opens the tunnel; blocks until it is up or has failed. Answers a JSON object
 * text {"Code", "Error", "ConnectTimeMs", "SOCKSProxyPort", "HTTPProxyPort"}
 * that the caller releases with TunnelFreeText. Codes 0 and 1 are success. */
char *TunnelStart(const char *groupKey, const char *registration, const char *folder, int timeoutMs);

/* Ends the tunnel. */
void TunnelStop(void);

/* {"Connected": true|false}; released with TunnelFreeText. */
char *TunnelCheckStatus(void);

void TunnelFreeText(char *text);

#ifdef __cplusplus
}
#endif

#endif
