/* The I/O scheduler: µs time, the clock, its tick and the notifications by
 * which a consumer of the I/O images follows each tick. All bound by name;
 * the C names carry the prefix oz_ (the OS names in the symbol tables are
 * given beside them).
 *
 * The tick follows the POWERLINK cycle: with POWERLINK interfaces configured
 * it is the shortest of their cycle times, else the controller's configured
 * I/O tick (0: no scheduler). The scheduler runs from the first activated
 * subscription on.
 *
 * Each tick the scheduler first runs the POWERLINK cycles of the node
 * devices that have begun (oz/plk.h: each takes its node's output image and
 * writes its input image), so that the drive nodes answer at the network
 * rate; then it asks every active subscription's ready callback whether the
 * previous tick's work was done (a 0 answer counts as a late consumer) and
 * calls its start callback; at half the tick it calls its release-output
 * callback. The callbacks run in the scheduler's own task, above every other
 * task.
 *
 * Images: an image consumer reaches the input image (from the node) and the
 * output image (to the node) of every configured POWERLINK node
 * (oz_imgConsumerNodeImage). The input image is valid from the start
 * callback on, until the next tick. The output image is written only after
 * the release-output callback, under the data-type mutex; the nodes take it
 * at the next tick. (The task classes' cyclic entries of oz/plk.h copy the
 * same images at their own cycle starts and ends.) */
#pragma once
#include <stdint.h>
#include "oz/status.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { SIOS_ERR_PARAM = 3401, SIOS_ERR_NOT_FOUND = 3402 };

typedef struct {
  uint32_t seconds;      /* since 1970-01-01 UTC */
  uint32_t nanoseconds;
} SIOS_CLOCK_TIME;

typedef uint32_t (*SiosCallback)(void);

/* The images of one POWERLINK node, valid until the next power cycle. */
typedef struct {
  uint8_t* input;        /* from the node */
  uint32_t input_size;   /* bytes */
  uint8_t* output;       /* to the node */
  uint32_t output_size;  /* bytes */
} SIOS_NODE_IMAGE;

uint32_t oz_siosGetTimeStamp(void);                 /* "_siosGetTimeStamp": µs, wraps */
uint32_t oz_siosGetTimeUsec(void);                  /* "_siosGetTimeUsec": µs, wraps */
uint32_t oz_siosGetTickUsec(void);                  /* "_siosGetTickUsec": the I/O tick, 0 without a scheduler */
uint16_t oz_siosClockGetTime(SIOS_CLOCK_TIME* time); /* "_siosClockGetTime" */
/* "_siosSubscribeNotification": a subscription of the named image consumer
 * (from oz_imgConsumerAlloc) with its three callbacks; 0 on failure. It
 * takes part from oz_siosActivateNotification on. */
uint32_t oz_siosSubscribeNotification(const char* consumer, SiosCallback start, SiosCallback ready,
                                      SiosCallback release_output);
uint16_t oz_siosActivateNotification(uint32_t handle);   /* "_siosActivateNotification" */
uint16_t oz_siosUnsubscribeNotification(uint32_t handle); /* "_siosUnsubscribeNotification" */
/* "_siosTakeDataTypeMutex" / "_siosReleaseDataTypeMutex": the lock of the
 * output image; taking it may wait. */
uint16_t oz_siosTakeDataTypeMutex(void);
uint16_t oz_siosReleaseDataTypeMutex(void);
uint16_t oz_siosCheckCycleTimeOn(void);             /* "_siosCheckCycleTimeOn": 0 */
/* "_imgConsumerAlloc": an image consumer by name (NULL for a bad name);
 * "_imgConsumerAct": marks it active for the current tick. */
void* oz_imgConsumerAlloc(const char* name);
uint16_t oz_imgConsumerAct(void* consumer);
/* "_imgConsumerNodeImage": the images of node `node` of the interface on bus
 * `bus` as the consumer reaches them; SIOS_ERR_NOT_FOUND for an unknown
 * consumer or a node that is not configured, SIOS_ERR_PARAM for a null
 * `image`. */
uint16_t oz_imgConsumerNodeImage(void* consumer, uint32_t bus, uint32_t node,
                                 SIOS_NODE_IMAGE* image);

#ifdef __cplusplus
}
#endif
