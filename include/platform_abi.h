/* Calling convention and symbol visibility shared by every library of the
 * host platform and by the module itself.
 *
 * Every export is a plain C function with the C calling convention and an
 * undecorated name, also on 32-bit Windows, where the export tables come from
 * .def files rather than from __declspec(dllexport). */
#ifndef PLATFORM_ABI_H
#define PLATFORM_ABI_H

#if defined(_WIN32)
#define PLATFORM_CALL __cdecl
#define PLATFORM_API
#else
#define PLATFORM_CALL
#define PLATFORM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define PLATFORM_EXTERN_C_BEGIN extern "C" {
#define PLATFORM_EXTERN_C_END }
#else
#define PLATFORM_EXTERN_C_BEGIN
#define PLATFORM_EXTERN_C_END
#endif

#endif
