/* HOSTRT, the host application runtime: the stop facility and the register
 * of loaded modules. */
#ifndef HOSTRT_H
#define HOSTRT_H

#include <stddef.h>

#include "platform_abi.h"

/* Exit status of the process when the user ends the application at a stop. */
#define RT_STOP_EXIT_STATUS 3

PLATFORM_EXTERN_C_BEGIN

/* Shows a text and lets the user go on or end the host application. Hands
 * the text to the handler: nonzero from it is "go on" and the call returns;
 * zero is "end" and the process exits with RT_STOP_EXIT_STATUS. With no
 * handler the text goes to standard error and the call returns. */
PLATFORM_API void PLATFORM_CALL RT_STOP(const char* text);

typedef int(PLATFORM_CALL* RT_STOP_HANDLER)(const char* text, void* ctx);
/* Process-wide; NULL removes the handler. */
PLATFORM_API void PLATFORM_CALL RT_SET_STOP_HANDLER(RT_STOP_HANDLER fn,
                                                    void* ctx);

/* A module registers itself once, when it is loaded. */
PLATFORM_API void PLATFORM_CALL RT_REGISTER_MODULE(const char* name);
PLATFORM_API size_t PLATFORM_CALL RT_MODULE_COUNT(void);
/* Name of registered module i (0 first), NULL past the end. */
PLATFORM_API const char* PLATFORM_CALL RT_MODULE_NAME(size_t i);

PLATFORM_EXTERN_C_END

#endif
