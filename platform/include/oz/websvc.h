/* The controller's web diagnostics service, as far as it runs in process
 * with the packages it serves: the functions it hands over by a typed call.
 * A package that is asked (by a request text) to call a function of the
 * service calls it only when it is one of these. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*WebSvcExitFunction)(uint32_t argument);

/* Hands `function` over as an exit function of the service: 0, or
 * RTK_ERR_PARAM for null, RTK_ERR_NO_MEMORY when 8 are handed over
 * already. Registering a function twice keeps one entry. */
uint16_t WebSvcRegisterExitFunction(WebSvcExitFunction function);
/* The handed-over exit function whose address is `address`, or null. */
WebSvcExitFunction WebSvcExitFunctionOf(uint32_t address);

/* Hands the `length` bytes at `data` over, for a package to read while it
 * serves a request that names them: 0, or RTK_ERR_PARAM for null or length
 * 0, RTK_ERR_NO_MEMORY when 8 are handed over already. */
uint16_t WebSvcRegisterBuffer(const void* data, uint32_t length);
/* Takes the buffer at `data` back: 0, or RTK_ERR_NOT_FOUND. */
uint16_t WebSvcUnregisterBuffer(const void* data);
/* 1 when `address` lies in a handed-over buffer, with *available the bytes
 * from it to the buffer's end; else 0. */
uint8_t WebSvcBufferOf(uint32_t address, uint32_t* available);

#ifdef __cplusplus
}
#endif
