// The cost of one call of DUXAM against the cost of its arithmetic alone,
// and the cost of the decimal rounding against the machine's own rounding.
//
//   call      DUXAM through the C ABI, loaded as a host loads it, on a
//             prepared set of varied loans; the host's sources installed and
//             the concept table emptied after each batch.
//   load      the host's part of that loop alone: copying each loan's record
//             images into the thread's buffers. Shown so that it can be told
//             apart from the call's own cost.
//   limit     the same loans through the core's formula functions on plain
//             values: no record views, services, texts or posting. Before it
//             is timed, its amounts are checked against what DUXAM posts.
//   rounding  the rounding to a whole unit (the fast way, and the decimal
//             text it stands for), and std::nearbyint, on a spread of values.
//
// Google Benchmark's own table goes to standard error. Standard output gets
// one line per figure, ratios first: "ratio <name> <value> <target> <verdict>"
// and "figure <name> <value> <unit>". Each figure takes the median of the
// repetitions: the least moved by the machine's other work.
//
// Exit status: 0 when the figures were measured, 1 when the limit's amounts
// differ from what DUXAM posts (the ratio would then compare unlike work).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "bench/draw.hpp"
#include "bench/loan_mix.hpp"
#include "bench/report.hpp"
#include "host/day_number.hpp"
#include "host/rounding.hpp"
#include "host/text.hpp"
#include "interest/formulas.hpp"
#include "kvrt.h"
#include "support/module_loader.hpp"
#include "zd90.h"

namespace duxam::bench {
namespace {

constexpr std::size_t kLoans = 100'000;
constexpr std::uint64_t kSeed = 20'260'101;
// The module's own cost over its arithmetic, the host's loading left out
// (call / limit, shown beside it, also holds the loading, the harness's
// cost, and rises as the arithmetic gets cheaper).
constexpr double kCallLessLoadLimitTarget = 2.5;
constexpr double kRoundingTarget = 6;
constexpr int kRepetitions = 5;

// ---------------------------------------------------------------------------
// The loans as the host holds them: each record's bytes, ready to copy into
// the thread's buffers, and the sources' answers.

struct PreparedLoan {
  std::array<unsigned char, MSP_RECORD_SIZE> msp;
  std::array<unsigned char, CPR_RECORD_SIZE> cpr;
  std::array<unsigned char, CMP_RECORD_SIZE> cmp;
  std::array<unsigned char, TNM_RECORD_SIZE> tnm;
  std::array<char, 8> calculation_type;
  double balance;
};

std::vector<PreparedLoan> Prepare(const std::vector<MixedLoan>& mix) {
  std::vector<PreparedLoan> prepared(mix.size());
  for (std::size_t i = 0; i < mix.size(); ++i) {
    std::memset(MSP_RECORD(), 0, MSP_RECORD_SIZE);
    std::memset(CPR_RECORD(), 0, CPR_RECORD_SIZE);
    std::memset(CMP_RECORD(), 0, CMP_RECORD_SIZE);
    std::memset(TNM_RECORD(), 0, TNM_RECORD_SIZE);
    mix[i].records.Load();
    PreparedLoan& p = prepared[i];
    std::memcpy(p.msp.data(), MSP_RECORD(), MSP_RECORD_SIZE);
    std::memcpy(p.cpr.data(), CPR_RECORD(), CPR_RECORD_SIZE);
    std::memcpy(p.cmp.data(), CMP_RECORD(), CMP_RECORD_SIZE);
    std::memcpy(p.tnm.data(), TNM_RECORD(), TNM_RECORD_SIZE);
    p.calculation_type = {};
    std::memcpy(p.calculation_type.data(), mix[i].calculation_type.data(),
                std::min(mix[i].calculation_type.size(), p.calculation_type.size() - 1));
    p.balance = mix[i].balance;
  }
  return prepared;
}

// The loan being called; the sources answer for it.
const PreparedLoan* current = nullptr;

const char* PLATFORM_CALL Variable(const char* name, unsigned char, const char*, const char*,
                                   const char*, const char*, const char*, void*) {
  // Diagnostics are off in a payroll run.
  return std::strcmp(name, "MSPDEBUGINT") == 0 ? "0" : current->calculation_type.data();
}
double PLATFORM_CALL Balance(const char*, const char*, unsigned char, unsigned char,
                             unsigned char, void*) {
  return current->balance;
}

inline void LoadRecords(const PreparedLoan& loan) {
  std::memcpy(MSP_RECORD(), loan.msp.data(), MSP_RECORD_SIZE);
  std::memcpy(CPR_RECORD(), loan.cpr.data(), CPR_RECORD_SIZE);
  std::memcpy(CMP_RECORD(), loan.cmp.data(), CMP_RECORD_SIZE);
  std::memcpy(TNM_RECORD(), loan.tnm.data(), TNM_RECORD_SIZE);
  current = &loan;
}

// ---------------------------------------------------------------------------
// The same loans as plain values, for the arithmetic alone. The gates that
// are text tests (concept codes, modality, calculation type, year basis)
// are decided here, once, outside the timing.

struct PlainLoan {
  bool interest_block;
  bool normal_mode;
  formulas::YearBasis basis;
  host::DayNumber first_day, last_day;
  double max_days;
  double balance, deduction, rate;
  host::DayNumber last_interest_day, loan_day;
  host::DayCount interest_period;
  bool charge_block;
  double amount, minimum_amount, charge_rate, type_factor, type_divisor;
};

host::DayNumber DayOf(const testing::DateBytes& field) {
  return host::DayNumberOf(host::DateField::Read(field.data(), 0));
}

PlainLoan Plain(const MixedLoan& loan) {
  const testing::Loan& r = loan.records;
  PlainLoan p{};
  p.interest_block = host::IsNotBlank(r.cpt_int) &&
                     (host::TextEquals(r.modalidad, "A") || host::TextEquals(r.modalidad, "V"));
  p.normal_mode = formulas::IsNormalMode(loan.calculation_type);
  p.basis = formulas::YearBasisOf(r.base);
  p.first_day = DayOf(r.f_ini);
  p.last_day = DayOf(r.f_fin);
  p.max_days = r.max_dias;
  p.balance = loan.balance;
  p.deduction = r.descuento;
  p.rate = r.tasa_i;
  p.last_interest_day = DayOf(r.f_ult_int);
  p.loan_day = DayOf(r.f_prestamo);
  p.interest_period = host::DayCount{r.per_i};
  p.charge_block = host::IsNotBlank(r.cpt_adic) && r.tasa_a > 0;
  p.amount = r.valor;
  p.minimum_amount = r.monto_min;
  p.charge_rate = r.tasa_a;
  p.type_factor = r.factor;
  p.type_divisor = r.divisor;
  return p;
}

enum class Path { kNoInterest, kNormal, kDue, kNotDue };

struct Amounts {
  double interest = 0;
  double charge = 0;
  Path path = Path::kNoInterest;
};

// The steps of a call that compute, in the call's order, each one a formula
// function of the core.
Amounts Arithmetic(const PlainLoan& l) {
  using namespace formulas;
  Amounts out;
  const host::DayCount days = PeriodDays(l.first_day, l.last_day, l.max_days);
  if (l.interest_block) {
    const double net = NetBalance(l.balance, l.deduction);
    const double basis = YearBasisDays(l.basis, l.last_day);
    if (l.normal_mode) {
      out.path = Path::kNormal;
      out.interest = Interest(net, InterestFactor(l.rate, basis, days.AsReal()));
    } else {
      const host::DayNumber from = l.last_interest_day > host::kNoDate ? l.last_interest_day : l.loan_day;
      const host::DayCount period = l.interest_period != host::DayCount{0} ? l.interest_period : days;
      const DueTest due = TestDue(from, period, l.last_day, FebruaryExcessDays(l.last_day));
      out.path = due.due ? Path::kDue : Path::kNotDue;
      if (due.due) {
        const host::DayNumber cut_off = CutOff(l.first_day, l.last_day, days);
        const host::DayCount interest_days = InterestDays(l.basis, from, cut_off);
        out.interest = Interest(net, InterestFactor(l.rate, basis, interest_days.AsReal()));
      }
    }
  }
  if (l.charge_block && l.amount > l.minimum_amount && l.balance > 0)
    out.charge = AdditionalCharge(l.charge_rate, l.amount, days, l.type_factor, l.type_divisor);
  return out;
}

// ---------------------------------------------------------------------------
// The check: for every loan, the rows DUXAM posts are the limit's amounts
// above zero, interest first, equal to the last bit.

struct Mix {
  std::size_t normal = 0, due = 0, not_due = 0, no_interest = 0, charged = 0, rows = 0;
};

bool SameAmount(double posted, double computed) {
  return std::memcmp(&posted, &computed, sizeof posted) == 0;
}

bool CheckLimitAgainstCall(const std::vector<PreparedLoan>& prepared,
                           const std::vector<PlainLoan>& plain, Mix& mix) {
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    LoadRecords(prepared[i]);
    TAB_N_FREE();
    testing::Module().Call();
    const Amounts expected = Arithmetic(plain[i]);

    std::vector<double> want;
    if (expected.interest > 0) want.push_back(expected.interest);
    if (expected.charge > 0) want.push_back(expected.charge);
    bool same = TAB_N_COUNT() == want.size();
    for (std::size_t row = 0; same && row < want.size(); ++row) {
      double posted;
      std::memcpy(&posted, TAB_N_ROW(row) + TAB_N_VALOR_OFFSET, sizeof posted);
      same = SameAmount(posted, want[row]);
    }
    if (!same && ++mismatches <= 5) {
      std::fprintf(stderr, "loan %zu: DUXAM posted %zu rows, the formulas give", i, TAB_N_COUNT());
      for (const double amount : want) std::fprintf(stderr, " %.17g", amount);
      std::fprintf(stderr, "\n");
    }

    switch (expected.path) {
      case Path::kNormal: ++mix.normal; break;
      case Path::kDue: ++mix.due; break;
      case Path::kNotDue: ++mix.not_due; break;
      case Path::kNoInterest: ++mix.no_interest; break;
    }
    mix.charged += expected.charge > 0 ? 1 : 0;
    mix.rows += want.size();
  }
  TAB_N_FREE();
  if (mismatches > 0)
    std::fprintf(stderr, "limit: %zu of %zu loans differ from what DUXAM posts\n", mismatches,
                 prepared.size());
  return mismatches == 0;
}

// ---------------------------------------------------------------------------
// Values to round: amounts and products of every size an interest can take,
// both signs, exact ties and their neighbours.

std::vector<double> RoundingSpread(std::size_t count, std::uint64_t seed) {
  Draw draw{seed};
  std::vector<double> values(count);
  for (double& v : values) {
    const auto whole = static_cast<double>(draw.Below(1'000'000'000));
    const double scale = std::pow(10.0, static_cast<double>(draw.Below(12)) - 6);  // 1e-6 .. 1e5
    switch (draw.Below(4)) {
      case 0: v = whole + 0.5; break;                                          // a tie
      case 1: v = std::nextafter(whole + 0.5, 0.0); break;                     // just below one
      default: v = whole * scale + static_cast<double>(draw.Below(1000)) / 1000; break;
    }
    if (draw.Percent(50)) v = -v;
  }
  return values;
}

// ---------------------------------------------------------------------------

template <typename Round>
void RoundAll(benchmark::State& state, const std::vector<double>& values, Round round) {
  std::vector<double> out(values.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = round(values[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

}  // namespace
}  // namespace duxam::bench

int main(int argc, char** argv) {
  using namespace duxam::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  const std::vector<MixedLoan> mix = MixOfLoans(kLoans, kSeed);
  const std::vector<PreparedLoan> prepared = Prepare(mix);
  std::vector<PlainLoan> plain;
  plain.reserve(mix.size());
  for (const MixedLoan& loan : mix) plain.push_back(Plain(loan));

  KVRT_SET_VARIABLE_SOURCE(&Variable, nullptr);
  KVRT_SET_BALANCE_SOURCE(&Balance, nullptr);

  Mix counts;
  if (!CheckLimitAgainstCall(prepared, plain, counts)) return 1;
  std::fprintf(stderr,
               "%zu loans: %zu normal mode, %zu day-count due, %zu not due, %zu without "
               "interest; %zu with a charge; %zu rows a batch\n",
               prepared.size(), counts.normal, counts.due, counts.not_due, counts.no_interest,
               counts.charged, counts.rows);

  const auto batch = static_cast<std::int64_t>(prepared.size());
  // The capacity for a batch's rows is there before the timing starts, as
  // in a host that has run a period: TAB_N_FREE keeps it.
  for (std::size_t i = 0; i < counts.rows; ++i) TAB_N_ADD();
  TAB_N_FREE();

  const auto add = [](const char* name, auto&& body) {
    benchmark::RegisterBenchmark(name, body)->Repetitions(kRepetitions);
  };
  add("load", [&](benchmark::State& state) {
    for (auto _ : state) {
      for (const PreparedLoan& loan : prepared) {
        LoadRecords(loan);
        benchmark::ClobberMemory();
      }
    }
    state.SetItemsProcessed(state.iterations() * batch);
  });
  add("call", [&](benchmark::State& state) {
    const duxam::testing::LoadedModule& module = duxam::testing::Module();
    for (auto _ : state) {
      for (const PreparedLoan& loan : prepared) {
        LoadRecords(loan);
        module.Call();
      }
      TAB_N_FREE();
    }
    state.SetItemsProcessed(state.iterations() * batch);
  });
  add("limit", [&](benchmark::State& state) {
    std::vector<Amounts> out(plain.size());
    for (auto _ : state) {
      for (std::size_t i = 0; i < plain.size(); ++i) out[i] = Arithmetic(plain[i]);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * batch);
  });
  const std::vector<double> spread = RoundingSpread(4096, kSeed);
  add("rounding/RoundToUnit", [&](benchmark::State& state) {
    RoundAll(state, spread, duxam::host::RoundToUnit);
  });
  add("rounding/RoundToUnitByDecimal", [&](benchmark::State& state) {
    RoundAll(state, spread, duxam::host::RoundToUnitByDecimal);
  });
  add("rounding/nearbyint", [&](benchmark::State& state) {
    RoundAll(state, spread, [](double v) { return std::nearbyint(v); });
  });
  const Timings t = RunBenchmarks();
  const double call = t.NsPerItem("call");
  const double load = t.NsPerItem("load");
  const double limit = t.NsPerItem("limit");
  const double round = t.NsPerItem("rounding/RoundToUnit");
  const double by_decimal = t.NsPerItem("rounding/RoundToUnitByDecimal");
  const double nearby = t.NsPerItem("rounding/nearbyint");

  PrintRatio("call / limit", call / limit);
  PrintRatio("(call - load) / limit", (call - load) / limit, kCallLessLoadLimitTarget);
  PrintRatio("rounding / nearbyint", round / nearby, kRoundingTarget);
  PrintFigure("call", call, "ns per call (the host's loading included)");
  PrintFigure("call", 1e9 / call, "calls per second");
  PrintFigure("call - limit", call - limit, "ns per call beyond the arithmetic (loading, record views, services, texts, posting)");
  PrintFigure("load", load, "ns per loan (copying the four records)");
  PrintFigure("limit", limit, "ns per loan");
  PrintFigure("rounding/RoundToUnit", round, "ns per value");
  PrintFigure("rounding/RoundToUnitByDecimal", by_decimal, "ns per value");
  PrintFigure("rounding/nearbyint", nearby, "ns per value");
  return 0;
}
