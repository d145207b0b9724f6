/* ZD90, the host's data library: the record buffers the module works on and
 * the concept table GLO:TAB_N it appends to.
 *
 * Records are byte buffers with packed, unaligned, little-endian fields at
 * fixed offsets. Field types:
 *   CSTRING  text ended by a zero byte inside the field's room
 *   DATE     4 bytes: [0] day 1..31, [1] month 1..12, [2..3] year as a 16-bit
 *            little-endian number; four zero bytes hold no date
 *   LONG     32-bit signed integer, 4 bytes
 *   REAL     IEEE 754 double, 8 bytes
 * A REAL may start at an odd offset (MSP:Tasa_I at 129): read and write it
 * byte-wise (memcpy), never through a cast pointer.
 *
 * Each record buffer has one instance per thread, zero-filled at the thread's
 * first use. The concept table and its row buffer are one instance for the
 * whole process and take no lock: the host serialises their use. */
#ifndef ZD90_H
#define ZD90_H

#include <stddef.h>

#include "platform_abi.h"

#define ZD90_DATE_SIZE 4
#define ZD90_LONG_SIZE 4
#define ZD90_REAL_SIZE 8

/* MSP:RECORD, the loan. */
#define MSP_RECORD_SIZE 256
#define MSP_EMPLEADO_OFFSET 0 /* CSTRING, employee code */
#define MSP_EMPLEADO_ROOM 21
#define MSP_PRESTAMO_OFFSET 21 /* CSTRING, loan number */
#define MSP_PRESTAMO_ROOM 57
#define MSP_F_PRESTAMO_OFFSET 78 /* DATE, loan date */
#define MSP_VALOR_OFFSET 82      /* REAL, loan amount */
#define MSP_MODALIDAD_OFFSET 127 /* CSTRING, interest modality */
#define MSP_MODALIDAD_ROOM 2
#define MSP_TASA_I_OFFSET 129   /* REAL, interest rate, percent a year */
#define MSP_PER_I_OFFSET 145    /* LONG, interest period in days */
#define MSP_F_ULT_INT_OFFSET 161 /* DATE, last interest generated up to */
#define MSP_TASA_A_OFFSET 175   /* REAL, additional-charge rate, percent */
#define MSP_BASE_OFFSET 185     /* CSTRING, year basis: "J" actual, else 360 */
#define MSP_BASE_ROOM (MSP_RECORD_SIZE - MSP_BASE_OFFSET)

/* CPR:RECORD, the payroll period. */
#define CPR_RECORD_SIZE 256
#define CPR_F_INI_OFFSET 203 /* DATE, first day of the period */
#define CPR_F_FIN_OFFSET 207 /* DATE, last day of the period */

/* CMP:RECORD, the loan-concept parameters. */
#define CMP_RECORD_SIZE 128
#define CMP_CODIGO_OFFSET 36 /* CSTRING, concept code for the balance */
#define CMP_CODIGO_ROOM 10
#define CMP_CPT_INT_OFFSET 46 /* CSTRING, concept code of the interest */
#define CMP_CPT_INT_ROOM 5
#define CMP_DESCUENTO_OFFSET 51 /* REAL, deducted from the balance */
#define CMP_CPT_ADIC_OFFSET 69  /* CSTRING, concept code of the charge */
#define CMP_CPT_ADIC_ROOM 13
#define CMP_MONTO_MIN_OFFSET 82 /* REAL, minimum loan amount for the charge */

/* TNM:RECORD, the payroll type. */
#define TNM_RECORD_SIZE 64
#define TNM_DIVISOR_OFFSET 36  /* REAL, divisor of the charge */
#define TNM_FACTOR_OFFSET 44   /* REAL, multiplier of the charge */
#define TNM_MAX_DIAS_OFFSET 52 /* REAL, most days counted in a period */

/* The row buffer of GLO:TAB_N. Bytes 5..12 and 21.. belong to other fields. */
#define TAB_N_ROW_SIZE 32
#define TAB_N_CONCEPTO_OFFSET 0 /* CSTRING(5): at most 4 characters */
#define TAB_N_CONCEPTO_ROOM 5
#define TAB_N_VALOR_OFFSET 13 /* REAL, the amount */

PLATFORM_EXTERN_C_BEGIN

/* The calling thread's instance of each record buffer. */
PLATFORM_API unsigned char* PLATFORM_CALL MSP_RECORD(void);
PLATFORM_API unsigned char* PLATFORM_CALL CPR_RECORD(void);
PLATFORM_API unsigned char* PLATFORM_CALL CMP_RECORD(void);
PLATFORM_API unsigned char* PLATFORM_CALL TNM_RECORD(void);

/* The process-wide row buffer of GLO:TAB_N. */
PLATFORM_API unsigned char* PLATFORM_CALL TAB_N_BUFFER(void);
/* Appends a copy of the row buffer as the new last row. */
PLATFORM_API void PLATFORM_CALL TAB_N_ADD(void);

/* Host side. Row i (0 first), NULL past the end; valid until the next
 * TAB_N_ADD or TAB_N_FREE. TAB_N_FREE empties the table and keeps its
 * capacity; the row buffer keeps its bytes. */
PLATFORM_API size_t PLATFORM_CALL TAB_N_COUNT(void);
PLATFORM_API const unsigned char* PLATFORM_CALL TAB_N_ROW(size_t i);
PLATFORM_API void PLATFORM_CALL TAB_N_FREE(void);

PLATFORM_EXTERN_C_END

#endif
