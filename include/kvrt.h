/* KVRT, the host's service library: system variables and loan balances.
 *
 * The host decides what the services answer by installing a source for each;
 * sources are process-wide and are set before the module is called, not
 * during a call. Texts are zero-terminated; a text left out is NULL and an
 * option left out is 0. */
#ifndef KVRT_H
#define KVRT_H

#include "platform_abi.h"

PLATFORM_EXTERN_C_BEGIN

/* Reads a system variable. Returns the source's text as it is; when there is
 * no source, or the source answers NULL ("no value"), the default value, or
 * the empty text when no default is given. Never NULL. */
PLATFORM_API const char* PLATFORM_CALL LEERVSV(const char* name,
                                               unsigned char option,
                                               const char* description,
                                               const char* type,
                                               const char* default_value,
                                               const char* text6,
                                               const char* text7);

/* The outstanding balance of a loan: what the balance source returns, 0 when
 * there is none. */
PLATFORM_API double PLATFORM_CALL O_SLDMSP(const char* text1, const char* text2,
                                           unsigned char option3,
                                           unsigned char option4,
                                           unsigned char option5);

/* Host side. The source owns the text it returns and keeps it valid until its
 * next call on the same thread. Passing NULL as fn removes the source. */
typedef const char*(PLATFORM_CALL* KVRT_VARIABLE_SOURCE)(
    const char* name, unsigned char option, const char* description,
    const char* type, const char* default_value, const char* text6,
    const char* text7, void* ctx);
PLATFORM_API void PLATFORM_CALL KVRT_SET_VARIABLE_SOURCE(KVRT_VARIABLE_SOURCE fn,
                                                         void* ctx);

typedef double(PLATFORM_CALL* KVRT_BALANCE_SOURCE)(const char* text1,
                                                   const char* text2,
                                                   unsigned char option3,
                                                   unsigned char option4,
                                                   unsigned char option5,
                                                   void* ctx);
PLATFORM_API void PLATFORM_CALL KVRT_SET_BALANCE_SOURCE(KVRT_BALANCE_SOURCE fn,
                                                        void* ctx);

PLATFORM_EXTERN_C_END

#endif
