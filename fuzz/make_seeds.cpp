// Writes the seed inputs of the fuzz targets under the corpus folder given
// as the only argument, one file each: into module/, the worked examples and
// the boundary cases of the interest and charge rules (layout of
// fuzz/module_input.hpp); into loader/, rows of every table that the records
// take and rows of each kind that they refuse (fuzz/loader_input.hpp).
//
//   make_seeds fuzz/corpus
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "batch/store/field_value.hpp"
#include "fuzz/loader_input.hpp"
#include "fuzz/module_input.hpp"
#include "support/loan.hpp"

namespace {

using duxam::fuzz::ModuleInput;
using duxam::testing::Date;
using duxam::testing::Loan;

struct Seed {
  std::string name;
  Loan loan;
  double balance;
  std::optional<std::string> tp_calc_int;
  std::optional<std::string> debug;
};

// The row buffer's other fields hold bytes of their own, which every posted
// row must carry unchanged.
constexpr unsigned char kOtherFieldByte = 0xA5;

ModuleInput InputOf(const Seed& seed) {
  duxam::testing::ClearHostState();
  seed.loan.Load();
  ModuleInput input;
  std::memcpy(input.msp.data(), MSP_RECORD(), MSP_RECORD_SIZE);
  std::memcpy(input.cpr.data(), CPR_RECORD(), CPR_RECORD_SIZE);
  std::memcpy(input.cmp.data(), CMP_RECORD(), CMP_RECORD_SIZE);
  std::memcpy(input.tnm.data(), TNM_RECORD(), TNM_RECORD_SIZE);
  input.row.fill(kOtherFieldByte);
  input.balance = seed.balance;
  input.tp_calc_int = seed.tp_calc_int;
  input.debug = seed.debug;
  return input;
}

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;

  // Normal mode: a 31-day period capped at 30 days, balance 10,000.40 at 12 %.
  Loan normal;
  normal.f_ini = Date(2026, 1, 1);
  normal.f_fin = Date(2026, 1, 31);
  seeds.push_back({"normal-360", normal, 10'000.40, "N", std::nullopt});
  normal.base = "J";
  seeds.push_back({"normal-actual-common-year", normal, 10'000.40, "N", std::nullopt});
  normal.f_ini = Date(2024, 1, 1);
  normal.f_fin = Date(2024, 1, 31);
  seeds.push_back({"normal-actual-leap-year", normal, 10'000.40, "N", std::nullopt});
  // No value for the calculation type: its default "N" applies.
  seeds.push_back({"normal-by-default", normal, 10'000.40, std::nullopt, std::nullopt});

  // Day-count mode: balance 965.70 less 25.25, 12 %, 30 counted days.
  Loan days;
  days.descuento = 25.25;
  days.f_ult_int = Date(2025, 12, 31);
  days.per_i = 30;
  days.f_ini = Date(2026, 1, 1);
  days.f_fin = Date(2026, 1, 31);
  days.max_dias = 31;
  seeds.push_back({"days-360", days, 965.70, "D", std::nullopt});
  days.base = "J";
  days.f_ult_int = Date(2023, 12, 31);
  days.f_ini = Date(2024, 1, 1);
  days.f_fin = Date(2024, 1, 31);
  seeds.push_back({"days-actual-leap-year", days, 965.70, "D", std::nullopt});

  // Not due: last interest on 1 January, 31-day period, period ends 31 January.
  Loan not_due;
  not_due.f_ult_int = Date(2026, 1, 1);
  not_due.per_i = 31;
  seeds.push_back({"days-not-due-message", not_due, 1'000, "D", "S"});
  seeds.push_back({"days-not-due-silent", not_due, 1'000, "D", "0"});

  // Due only through the February excess days.
  Loan february;
  february.f_ult_int = Date(2026, 1, 31);
  february.per_i = 30;
  february.f_ini = Date(2026, 2, 1);
  february.f_fin = Date(2026, 2, 28);
  seeds.push_back({"days-february-end", february, 5'000, "D", std::nullopt});

  // Empty interest fields filled from the loan date and the period days.
  Loan empty_fields;
  empty_fields.f_prestamo = Date(2026, 3, 15);
  empty_fields.f_ini = Date(2026, 4, 1);
  empty_fields.f_fin = Date(2026, 4, 30);
  seeds.push_back({"days-empty-interest-fields", empty_fields, 5'000, "D", "S"});

  // Additional charge: 3 % of 10,000 over 16 days, factor 2, divisor 1.
  Loan charge;
  charge.cpt_int = "";
  charge.cpt_adic = "ADIC";
  charge.tasa_a = 3;
  charge.valor = 10'000;
  charge.factor = 2;
  charge.divisor = 1;
  charge.f_ini = Date(2026, 1, 1);
  charge.f_fin = Date(2026, 1, 16);
  seeds.push_back({"charge-only", charge, 100, std::nullopt, std::nullopt});

  // Both rows, with concept codes longer than a row holds.
  Loan both = charge;
  both.cpt_int = "INTER";
  both.cpt_adic = "ADICIONAL";
  seeds.push_back({"interest-and-charge-long-codes", both, 10'000.40, "N", std::nullopt});
  return seeds;
}

using duxam::batch::FieldValue;
using duxam::fuzz::LoaderRows;

struct LoaderSeed {
  std::string name;
  LoaderRows rows;
};

std::vector<LoaderSeed> LoaderSeeds() {
  const LoaderRows good{{
      {FieldValue::Text("Q"), FieldValue::Real(2.5), FieldValue::Real(1.25), FieldValue::Real(15.5)},
      {FieldValue::Text("2026-01A"), FieldValue::Text("Q"), FieldValue::Text("2026-01-01"),
       FieldValue::Text("2026-01-15")},
      {FieldValue::Text("PERSONAL"), FieldValue::Text("INT1"), FieldValue::Real(25.25),
       FieldValue::Text("ADICIONAL123"), FieldValue::Real(5000.5)},
      {FieldValue::Text("P-0001"), FieldValue::Text("E-77"), FieldValue::Text("PERSONAL"),
       FieldValue::Text("Q"), FieldValue::Text("2025-03-15"), FieldValue::Real(10000.75),
       FieldValue::Text("V"), FieldValue::Real(12.5), FieldValue::Integer(31),
       FieldValue::Text("2025-12-31"), FieldValue::Real(3.25), FieldValue::Text("J")},
      {FieldValue::Text("P-0001"), FieldValue::Text("PERSONAL"), FieldValue::Real(965.7)},
      {FieldValue::Text("MSP:TpCalcInt"), FieldValue::Text(""), FieldValue::Text("D")},
  }};
  std::vector<LoaderSeed> seeds{{"good", good}};

  // Whole numbers where REALs belong, no dates, a variable without value,
  // texts that fill their rooms exactly.
  LoaderRows edges = good;
  edges[duxam::fuzz::kTnm][1] = FieldValue::Integer(1);
  edges[duxam::fuzz::kCpr][2] = FieldValue::Text("2024-02-29");
  edges[duxam::fuzz::kMsp][4] = FieldValue::Null();
  edges[duxam::fuzz::kMsp][9] = FieldValue::Null();
  edges[duxam::fuzz::kMsp][0] = FieldValue::Text(std::string_view(
      "P-0001-0002-0003-0004-0005-0006-0007-0008-0009-0010-0011", MSP_PRESTAMO_ROOM - 1));
  edges[duxam::fuzz::kCmp][1] = FieldValue::Text("INTER");
  edges[duxam::fuzz::kVsv][1] = FieldValue::Text("Q");
  edges[duxam::fuzz::kVsv][2] = FieldValue::Null();
  seeds.push_back({"edges", edges});

  // One refused value of each kind.
  LoaderRows bad = good;
  bad[duxam::fuzz::kTnm][3] = FieldValue::Real(std::numeric_limits<double>::quiet_NaN());
  bad[duxam::fuzz::kCpr][3] = FieldValue::Text("2026-02-30");
  bad[duxam::fuzz::kCmp][1] = FieldValue::Text("INTER1");
  bad[duxam::fuzz::kMsp][8] = FieldValue::Integer(std::int64_t{1} << 40);
  bad[duxam::fuzz::kSldmsp][2] = FieldValue::Text("965.70");
  bad[duxam::fuzz::kVsv][2] = FieldValue::Blob("D");
  seeds.push_back({"refused", bad});
  return seeds;
}

bool WriteSeed(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path module = std::filesystem::path(argv[1]) / "module";
  const std::filesystem::path loader = std::filesystem::path(argv[1]) / "loader";
  std::filesystem::create_directories(module);
  std::filesystem::create_directories(loader);
  bool written = true;
  for (const Seed& seed : Seeds())
    written &= WriteSeed(module / ("seed-" + seed.name), duxam::fuzz::EncodeModuleInput(InputOf(seed)));
  for (const LoaderSeed& seed : LoaderSeeds())
    written &= WriteSeed(loader / ("seed-" + seed.name), duxam::fuzz::EncodeLoaderRows(seed.rows));
  return written ? 0 : 1;
}
