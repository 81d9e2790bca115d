/* Status values of the virtual controller's OS services.
 * 0 is success everywhere; callers of the motion package only test for
 * 0 / non-zero unless a service documents a specific value. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  RTK_OK = 0,
  RTK_ERR_PARAM = 3001,         /* bad argument (null pointer, name too long, size 0) */
  RTK_ERR_NO_MEMORY = 3002,     /* allocation failed */
  RTK_ERR_EXISTS = 3003,        /* an object of that name exists already */
  RTK_ERR_NOT_FOUND = 3004,     /* no object with that name or identifier */
  RTK_ERR_TIMEOUT = 3005,       /* the wait ended by its time-out */
  RTK_ERR_FIFO_FULL = 3006,     /* a FIFO write found too little room; nothing written */
  RTK_ERR_NOT_OWNER = 3007,     /* leaving a critical section the caller does not hold */
  RTK_ERR_WOULD_BLOCK = 3008,   /* a wait asked for outside any task (init context) */
  RTK_ERR_NOT_CONFIGURED = 3009,/* task class not configured */
  RTK_ERR_DELETED = 3010,       /* the object waited on was deleted */
  RTK_ERR_BAD_FREE = 3011       /* freeing memory that was not allocated, or with another size */
};

/* Wait time-outs count the OS tick of 10 ms; RTK_NO_TIMEOUT waits for ever. */
#define RTK_TICK_USEC 10000u
#define RTK_NO_TIMEOUT 0xFFFFFFFFu

/* Object names (tasks, FIFOs, critical sections, semaphores) hold at most
 * this many characters; a longer name is refused with RTK_ERR_PARAM. */
#define RTK_NAME_MAX 31u

#ifdef __cplusplus
}
#endif
