#include "bench/loan_mix.hpp"

#include <chrono>
#include <cstdio>

#include "bench/draw.hpp"

namespace duxam::bench {
namespace {

using testing::Date;
using testing::DateBytes;

DateBytes DateOf(std::chrono::sys_days day) {
  const std::chrono::year_month_day date{day};
  return Date(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
              static_cast<int>(static_cast<unsigned>(date.day())));
}

struct PayrollType {
  double max_dias, factor, divisor;
};
// A half-month cap shortens every period, so the cut-off falls inside it.
constexpr PayrollType kPayrollTypes[] = {{30, 1, 1}, {31, 2, 12}, {15, 1.5, 30}};

MixedLoan OneLoan(std::size_t index, Draw& draw) {
  using namespace std::chrono;
  MixedLoan loan;
  testing::Loan& r = loan.records;

  char text[32];
  std::snprintf(text, sizeof text, "E%06zu", index / 3);
  r.empleado = text;
  std::snprintf(text, sizeof text, "P%09zu", index);
  r.prestamo = text;

  // The period: one month of 2024 to 2026, leap February included.
  const year_month month = year{2024} / January + months{draw.Below(36)};
  const sys_days first = month / 1;
  const sys_days last = year_month_day_last{month / std::chrono::last};
  r.f_ini = DateOf(first);
  r.f_fin = DateOf(last);
  const PayrollType& type = kPayrollTypes[draw.Below(3)];
  r.max_dias = type.max_dias;
  r.factor = type.factor;
  r.divisor = type.divisor;

  // The interest: mostly modality "A", a few that skip the block.
  r.modalidad = draw.Percent(90) ? "A" : draw.Percent(80) ? "V" : "X";
  r.cpt_int = draw.Percent(97) ? "INT" : "";
  r.base = draw.Percent(50) ? "J" : "";
  loan.calculation_type = draw.Percent(50) ? "N" : "D";
  r.tasa_i = draw.Cents(1, 36);
  r.descuento = draw.Percent(50) ? 0 : draw.Cents(0, 500);
  loan.balance = draw.Percent(5) ? 0 : draw.Cents(100, 200'000);

  // Day-count mode: due loans last had interest before the period, loans
  // not due late in it; some have the interest fields still empty.
  r.f_prestamo = DateOf(first - days{30 + draw.Below(1500)});
  if (draw.Percent(70)) {
    r.f_ult_int = draw.Percent(15) ? DateBytes{0, 0, 0, 0} : DateOf(first - days{1 + draw.Below(45)});
    r.per_i = draw.Percent(20) ? 0 : 30;
  } else {
    r.f_ult_int = DateOf(last - days{draw.Below(10)});
    r.per_i = 30;
  }

  // The additional charge: half the loans have one.
  r.valor = draw.Cents(1'000, 300'000);
  r.monto_min = draw.Percent(70) ? 0 : 5'000;
  if (draw.Percent(50)) {
    r.cpt_adic = "ADIC";
    r.tasa_a = draw.Cents(0.5, 5);
  } else if (draw.Percent(50)) {
    r.cpt_adic = "ADIC";
    r.tasa_a = 0;
  } else {
    r.cpt_adic = "";
    r.tasa_a = draw.Cents(0.5, 5);
  }
  return loan;
}

}  // namespace

std::vector<MixedLoan> MixOfLoans(std::size_t count, std::uint64_t seed) {
  Draw draw{seed};
  std::vector<MixedLoan> loans;
  loans.reserve(count);
  for (std::size_t i = 0; i < count; ++i) loans.push_back(OneLoan(i, draw));
  return loans;
}

}  // namespace duxam::bench
