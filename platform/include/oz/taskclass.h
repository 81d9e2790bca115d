/* Cyclic task classes "Cyclic #1" .. "Cyclic #8" and their programs.
 *
 * Each configured class becomes due every cycle time. At each cycle start it
 * posts event 1 to the tasks subscribed to it, then runs its dynamic cyclic
 * programs in creation order, then the application programs registered in
 * it, each as one cyclic step. Class 1 has the highest cyclic priority. */
#pragma once
#include <stdint.h>
#include "oz/rtk.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OZ_TASKCLASS_COUNT 8u

/* The cycle time of a class in µs; RTK_ERR_NOT_CONFIGURED for a class that
 * is not configured. */
uint16_t GetTaskclassCycleTime(uint32_t task_class, uint32_t* cycle_usec);
/* The tolerance of a class in µs (the time a cycle may run beyond its cycle
 * time before it counts as a violation); 0 unless configured. */
uint16_t GetTaskclassMaxCycleTime(uint32_t task_class, uint32_t* tolerance_usec);
/* Posts `event` to `task` at every cycle start of the class; returns the
 * subscription handle (0 on failure) and the class's cyclic priority, which
 * the task takes with RtkSetTaskPriority. */
uint32_t SubscribeTaskclassOzEvent(uint32_t task_class, uint32_t event, RTK_IDENT task,
                                   uint32_t mode, uint32_t* priority);
uint16_t UnsubscribeOzEvent(uint32_t handle);

/* The functions below are bound by name by the package (the OS's symbol
 * table holds them under the names given); the C names carry the prefix
 * oz_ since a leading underscore is reserved in C and C++. */

typedef void (*CypProgram)(void* argument);

/* "_TcGetCurrentProgramId": the id of the cyclic program (dynamic or
 * application) that is running in the calling context; 0 in a plain task
 * and outside tasks. */
uint32_t oz_TcGetCurrentProgramId(void);
/* "_cypGetTcNo": the task class of a program id; 0 for an unknown id. */
uint32_t oz_cypGetTcNo(uint32_t program_id);
/* "_cypCreateDynamicProgEx" / "_cypCreateDynamicProg": installs
 * program(argument) as a dynamic cyclic program of the class; returns its
 * handle (which is also its program id), 0 on failure (class not
 * configured, null program). */
uint32_t oz_cypCreateDynamicProgEx(CypProgram program, void* argument, uint32_t task_class,
                                   uint32_t option, const char* name);
uint32_t oz_cypCreateDynamicProg(CypProgram program, void* argument, uint32_t task_class,
                                 uint32_t option);
/* "_cypDeleteDynamicProg" */
uint16_t oz_cypDeleteDynamicProg(uint32_t handle);
/* "_TcNo2Name": writes "Cyclic #n" into the 32-byte buffer and returns it;
 * NULL for a class outside 1..8 or not configured. */
char* oz_TcNo2Name(uint32_t task_class, char* buffer);
/* "_TcGetHandle": the handle of a class by its name, 0 when none. */
uint32_t oz_TcGetHandle(const char* name);
/* "_TcInfoGetCyclicPriority" */
uint32_t oz_TcInfoGetCyclicPriority(uint32_t handle);
/* "_TcInfoGetCycleOutputReleaseDisplacement": µs, 0 unless configured. */
uint32_t oz_TcInfoGetCycleOutputReleaseDisplacement(uint32_t handle);

/* "_OZRegDirectGetLong": a value of the OS registry by its key
 * ("CYCLICSYSTEM/TASKCLASSES/TC#1/OutputDisplacement" ...); RTK_ERR_NOT_FOUND
 * for a key the controller does not hold. */
uint16_t oz_OZRegDirectGetLong(const char* key, uint32_t* value);

#ifdef __cplusplus
}
#endif
