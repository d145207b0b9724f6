// The formats a script reads: JSON Lines, the format -o FILE's extension
// names, and the summary's JSON line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "batch/output/output.hpp"
#include "batch/output/summary_json.hpp"

namespace duxam::batch {
namespace {

TEST(FormatOfFileName, TheExtensionNamesTheFormat) {
  struct Case {
    const char* file;
    std::optional<Format> format;
  };
  const Case cases[] = {
      {"rows.csv", Format::kCsv},
      {"rows.json", Format::kJson},
      {"rows.jsonl", Format::kJsonl},
      {"rows.ndjson", Format::kJsonl},
      {"rows.txt", Format::kTable},
      {"ROWS.CSV", Format::kCsv},           // either case
      {"out/January.Rows.Json", Format::kJson},
      {"rows.csv.gz", std::nullopt},        // the last extension alone
      {"rows.tsv", std::nullopt},
      {"rows", std::nullopt},
      {".csv", std::nullopt},               // a hidden file's whole name
      {"out.csv/rows", std::nullopt},       // a folder's extension is not the file's
      {"rows.", std::nullopt},
      {"", std::nullopt},                   // standard output
  };
  for (const Case& c : cases) EXPECT_EQ(FormatOfFileName(c.file), c.format) << c.file;
}

// What a RowWriter puts out, whole.
std::string Written(Format format, const std::vector<std::vector<Cell>>& rows, Decimals decimals = {}) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  {
    RowWriter writer({out, "memory"}, format, {{"Prestamo"}, {"Valor"}, {"Loans"}}, decimals);
    for (const auto& row : rows) writer.Write(row);
    writer.Finish();
  }
  std::fclose(out);
  std::string written(text, size);
  std::free(text);
  return written;
}

TEST(RowWriter, JsonLinesAreOneObjectALineWithNothingAround) {
  const std::vector<std::vector<Cell>> rows{
      {std::string_view("M-01"), 97.0, JsonText{R"(["M-01","M 02"])"}},
      {std::string_view("a\"b\nc"), 2.675, Cell()}};
  EXPECT_EQ(Written(Format::kJsonl, rows),
            "{\"Prestamo\":\"M-01\",\"Valor\":97.0,\"Loans\":[\"M-01\",\"M 02\"]}\n"
            "{\"Prestamo\":\"a\\\"b\\nc\",\"Valor\":2.675,\"Loans\":null}\n");
  // Rounded amounts as the table shows them; no row, no line.
  EXPECT_EQ(Written(Format::kJsonl, {rows[1]}, 2), "{\"Prestamo\":\"a\\\"b\\nc\",\"Valor\":2.68,\"Loans\":null}\n");
  EXPECT_EQ(Written(Format::kJsonl, {}), "");
  // The same value is an array in JSON and its text in one CSV field.
  const auto json = nlohmann::json::parse(Written(Format::kJson, rows));
  EXPECT_EQ(json[0]["Loans"], nlohmann::json::parse(R"(["M-01","M 02"])"));
  EXPECT_EQ(Written(Format::kCsv, {rows[0]}), "Prestamo,Valor,Loans\r\nM-01,97,\"[\"\"M-01\"\",\"\"M 02\"\"]\"\r\n");
}

TEST(JsonSummary, IsOneLineOfItsFieldsInTheOrderFirstSet) {
  JsonSummary summary;
  summary.Text("period", "2026-01-M");
  summary.Whole("run", 0);
  summary.Amount("interest", 1439);
  summary.Flag("dry_run", false);
  summary.Whole("run", 7);  // set again: replaced where it stands
  JsonSummary codes;
  codes.Amount("INTP", 1430);
  codes.Amount("SEG\"P", 0.1 + 0.2);
  summary.Object("codes", codes);
  summary.Seconds("elapsed_seconds", 1.23456);
  summary.Amount("charge", -0.0);
  EXPECT_TRUE(summary.Has("codes"));
  EXPECT_FALSE(summary.Has("message"));
  const std::string line = summary.Line();
  EXPECT_EQ(line,
            "{\"period\":\"2026-01-M\",\"run\":7,\"interest\":1439.0,\"dry_run\":false,"
            "\"codes\":{\"INTP\":1430.0,\"SEG\\\"P\":0.30000000000000004},\"elapsed_seconds\":1.235,\"charge\":0.0}\n");
  EXPECT_TRUE(nlohmann::json::accept(line));
}

TEST(JsonSummary, RoundsAmountsAsTheTextSummaryAndEscapesBadTexts) {
  JsonSummary summary(2);
  summary.Amount("charge", 22.5);
  summary.Amount("other", 2.675);
  summary.Whole("rows", 12);  // a count is no amount
  summary.Text("message", "bad \xff byte");
  const std::string line = summary.Line();
  EXPECT_EQ(line, "{\"charge\":22.50,\"other\":2.68,\"rows\":12,\"message\":\"bad \xef\xbf\xbd byte\"}\n");
  EXPECT_TRUE(nlohmann::json::accept(line));
}

}  // namespace
}  // namespace duxam::batch
