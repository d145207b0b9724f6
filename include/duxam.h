/* DUXAM, the loan-interest module.
 *
 * Before the call the host loads the calling thread's MSP, CPR, CMP and TNM
 * record buffers (zd90.h) and installs its KVRT sources (kvrt.h). The call
 * appends zero, one or two rows to GLO:TAB_N, the interest row first, and may
 * fill MSP:F_Ult_Int and MSP:Per_I when they are empty. Calls must not run at
 * the same time, nor may another thread use the concept table during a call. */
#ifndef DUXAM_H
#define DUXAM_H

#include "platform_abi.h"

PLATFORM_EXTERN_C_BEGIN

PLATFORM_API void PLATFORM_CALL DUXAM(void);

/* The type of DUXAM, for a host that binds it by name at run time. */
typedef void(PLATFORM_CALL* DUXAM_PROC)(void);

PLATFORM_EXTERN_C_END

#endif
