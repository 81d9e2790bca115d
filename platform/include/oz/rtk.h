/* The real-time kernel: tasks, events, sleeping, FIFOs, critical sections,
 * counting semaphores, memory and time.
 *
 * Exactly one task runs at a time. A task switch happens only inside a call
 * that may wait (sleep, event wait, FIFO read, semaphore acquire, entering a
 * critical section, and the end of each cyclic program step); each such call
 * costs one time quantum of simulated time, so that a polling loop lets time
 * pass and a higher-priority task that has become due takes over there.
 * Larger priority numbers are higher priorities. Calls made outside any task
 * (init phases, the harness) never switch: a wait that cannot be satisfied at
 * once answers RTK_ERR_WOULD_BLOCK there. */
#pragma once
#include <stdint.h>
#include "oz/status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t RTK_IDENT;
typedef void (*RtkTaskEntry)(void* argument);

/* ---- tasks ---- */

/* Creates a task named `name` that runs entry(argument). A task created
 * during the init phases starts only after the last phase. The stack sizes
 * and options are accepted for the record; host stacks are sized by the
 * virtual controller. An existing name answers RTK_ERR_EXISTS. */
uint16_t RtkCreateTask(const char* name, uint32_t priority, uint32_t stack_size,
                       uint32_t second_stack_size, uint32_t options,
                       RtkTaskEntry entry, void* argument, RTK_IDENT* ident);
/* Deletes a task; a task may delete itself (the call does not return then). */
uint16_t RtkDeleteTask(RTK_IDENT ident);
uint16_t RtkSetTaskPriority(RTK_IDENT ident, uint32_t priority);
/* 0 and the identifier when a task of that name exists. */
uint16_t RtkGetIdent(const char* name, RTK_IDENT* ident);
/* Waits until one of `events` (bit mask) is pending for the calling task,
 * then clears those bits. `ident` is the calling task's own identifier.
 * Event 1 of a task subscribed to a task class is posted at each cycle start. */
uint16_t RtkReceiveTaskEvent(RTK_IDENT ident, uint32_t events, uint32_t timeout_ticks);
/* Sleeps `usec` µs of simulated time; 0 is a yield to the other ready tasks
 * of the same or higher priority. */
void RtkSleepTaskUsec(uint32_t usec);

/* ---- FIFOs of bytes ---- */

/* A FIFO holds `size` bytes. */
uint16_t RtkCreateFifo(const char* name, uint32_t size, uint32_t flags, RTK_IDENT* ident);
uint16_t RtkGetFifoIdent(const char* name, RTK_IDENT* ident);
/* A task waiting to read a deleted FIFO wakes with RTK_ERR_DELETED. */
uint16_t RtkDeleteFifo(RTK_IDENT ident);
/* Never waits: writes all `length` bytes, or nothing and RTK_ERR_FIFO_FULL. */
uint16_t RtkWriteFifo(RTK_IDENT ident, const void* data, uint32_t length);
/* Reads exactly `length` bytes, waiting up to `timeout_ticks` for them. */
uint16_t RtkReadFifo(RTK_IDENT ident, void* buffer, uint32_t length, uint32_t timeout_ticks);

/* ---- critical sections (owned, re-entrant by their owner) ---- */

uint16_t RtkCreateCriticalSection(const char* name, RTK_IDENT* ident);
uint16_t RtkGetCriticalSectionIdent(const char* name, RTK_IDENT* ident);
uint16_t RtkDeleteCriticalSection(RTK_IDENT ident);
/* Waits while another task holds the section. When the holder leaves it,
 * the section passes straight to the highest-priority waiter (the earliest
 * among equals). */
uint16_t RtkEnterCriticalSection(RTK_IDENT ident);
uint16_t RtkLeaveCriticalSection(RTK_IDENT ident);

/* ---- counting semaphores ---- */

uint16_t RtkCreateSemaphore(const char* name, uint32_t initial_count, RTK_IDENT* ident);
uint16_t RtkGetSemaphoreIdent(const char* name, RTK_IDENT* ident);
uint16_t RtkDeleteSemaphore(RTK_IDENT ident);
uint16_t RtkAcquireSemaphore(RTK_IDENT ident, uint32_t timeout_ticks);
/* Never waits; may be called from any context. */
uint16_t RtkReleaseSemaphore(RTK_IDENT ident);

/* ---- memory ---- */

/* Flag bit 0x8000 asks for zeroed memory; other memory is filled with the
 * byte 0xA5 so that nothing comes to rely on chance zeros. */
#define RTK_MEM_ZEROED 0x8000u
uint16_t RtkAllocateMemory(uint32_t size, uint32_t flags, void** memory);
uint16_t RtkFreeMemory(void* memory);

/* ---- time ---- */

/* Free-running µs counter of simulated time (wraps at 2^32). */
uint32_t RtkReadUsecCounter(void);

typedef struct {
  uint16_t year;
  uint8_t month;   /* 1..12 */
  uint8_t day;     /* 1..31 */
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t reserved;
  uint16_t millisecond;
  uint16_t microsecond;
} RTK_TIME;
/* The real-time clock: the controller's configured start date plus the
 * simulated time since boot (UTC). */
uint16_t RtkGetRealTimeClock(RTK_TIME* clock);

#ifdef __cplusplus
}
#endif
