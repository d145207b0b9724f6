/*
 * Moves typed values into and out of the flat byte records the module works on, using the offset
 * and room constants that zd90.h supplies. The two functions share no state but the MSP record
 * itself, whose pointer each fetches anew. A read therefore belongs on the thread that loaded the
 * record, after the module's call and before the next load overwrites it.
 */
#include "batch/run/records.hpp"

#include <cstring>

#include "host/record_fields.hpp"
#include "zd90.h"

namespace duxam::batch {

namespace {

// A record's bytes zeroed as a copy of zeros, which the compiler writes as
// a few vector stores; a memset of the record's size became a string
// instruction that took several times as long, for every record of every
// call.
constexpr std::size_t kLargestRecord = 256;
alignas(32) constexpr unsigned char kZeros[kLargestRecord] = {};
template <std::size_t kSize>
void Zero(unsigned char* record) {
  // A larger record would make the copy read past the end of kZeros; the build stops instead.
  static_assert(kSize <= kLargestRecord);
  std::memcpy(record, kZeros, kSize);
}

}  // namespace

void LoadRecords(const Loan& loan, const LoanConcept& loan_concept, const PayrollPeriod& period,
                 const PayrollType& type) {
  unsigned char* msp = MSP_RECORD();
  // Zeroing has to come before the field writes: it clears what the previous loan left, including
  // bytes no write below covers.
  Zero<MSP_RECORD_SIZE>(msp);
  host::WriteCString(msp, MSP_EMPLEADO_OFFSET, MSP_EMPLEADO_ROOM, loan.empleado);
  host::WriteCString(msp, MSP_PRESTAMO_OFFSET, MSP_PRESTAMO_ROOM, loan.prestamo);
  loan.f_prestamo.Write(msp, MSP_F_PRESTAMO_OFFSET);
  host::WriteReal(msp, MSP_VALOR_OFFSET, loan.valor);
  host::WriteCString(msp, MSP_MODALIDAD_OFFSET, MSP_MODALIDAD_ROOM, loan.modalidad);
  host::WriteReal(msp, MSP_TASA_I_OFFSET, loan.tasa_i);
  host::WriteLong(msp, MSP_PER_I_OFFSET, loan.per_i);
  // Both input and output: ReadLoanUpdate reads this offset and Per_I's again after the call.
  loan.f_ult_int.Write(msp, MSP_F_ULT_INT_OFFSET);
  host::WriteReal(msp, MSP_TASA_A_OFFSET, loan.tasa_a);
  host::WriteCString(msp, MSP_BASE_OFFSET, MSP_BASE_ROOM, loan.base);

  unsigned char* cpr = CPR_RECORD();
  Zero<CPR_RECORD_SIZE>(cpr);
  period.f_ini.Write(cpr, CPR_F_INI_OFFSET);
  period.f_fin.Write(cpr, CPR_F_FIN_OFFSET);

  unsigned char* cmp = CMP_RECORD();
  Zero<CMP_RECORD_SIZE>(cmp);
  host::WriteCString(cmp, CMP_CODIGO_OFFSET, CMP_CODIGO_ROOM, loan_concept.codigo);
  host::WriteCString(cmp, CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM, loan_concept.cpt_int);
  host::WriteReal(cmp, CMP_DESCUENTO_OFFSET, loan_concept.descuento);
  host::WriteCString(cmp, CMP_CPT_ADIC_OFFSET, CMP_CPT_ADIC_ROOM, loan_concept.cpt_adic);
  host::WriteReal(cmp, CMP_MONTO_MIN_OFFSET, loan_concept.monto_min);

  unsigned char* tnm = TNM_RECORD();
  Zero<TNM_RECORD_SIZE>(tnm);
  host::WriteReal(tnm, TNM_DIVISOR_OFFSET, type.divisor);
  host::WriteReal(tnm, TNM_FACTOR_OFFSET, type.factor);
  host::WriteReal(tnm, TNM_MAX_DIAS_OFFSET, type.max_dias);
}

// Returns copies, so the result outlives the next LoadRecords; it does not tell whether the module
// changed either field.
LoanUpdate ReadLoanUpdate() {
  const unsigned char* msp = MSP_RECORD();
  LoanUpdate u;
  u.f_ult_int = DateField::Read(msp, MSP_F_ULT_INT_OFFSET);
  u.per_i = host::ReadLong(msp, MSP_PER_I_OFFSET);
  return u;
}

}  // namespace duxam::batch
