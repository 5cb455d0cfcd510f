/*
 * Test-only view into the RVX stand-in: what the library recorded from its
 * callers (start-up arguments, command-line options, network simulation,
 * port properties). Not part of the imported library's interface.
 */
#ifndef KORVO_RVX_STANDIN_H
#define KORVO_RVX_STANDIN_H

#include "RVX.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the start-up argument at index (NUL-terminated) into out; 0 or an error. */
RVX_API int32_t RVXStandInGetArgument(int32_t index, char *out, uint32_t size);
/* Copies an option's value; RVXErrorNotFound when it is not set. */
RVX_API int32_t RVXStandInGetOption(const char *name, char *out, uint32_t size);
/* Copies a simulation value's bytes; *size holds the capacity, then the length. */
RVX_API int32_t RVXStandInGetSimulation(const char *name, void *out, uint32_t *size);
/* Copies a port property's bytes; *size holds the capacity, then the length. */
RVX_API int32_t RVXStandInGetPortProperty(RVXPort port, const char *name, void *out, uint32_t *size);
RVX_API int32_t RVXStandInCertificateCount(void);
/* Media packets a subscription received whole, and those it dropped (too
 * short, or an inner header that did not hold after the decrypt hook). */
RVX_API int32_t RVXStandInGetSubscriptionCounters(const char *subscriptionId, uint32_t *received, uint32_t *dropped);
RVX_API int32_t RVXStandInIsLogging(void);

#ifdef __cplusplus
}
#endif

#endif /* KORVO_RVX_STANDIN_H */
