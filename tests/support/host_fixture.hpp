// A host for tests: fills the calling thread's records, answers the service
// library's calls from tables while recording what it was asked, answers the
// stop facility, calls the module and reads back the concept table.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostrt.h"
#include "kvrt.h"
#include "support/module_loader.hpp"
#include "support/record_bytes.hpp"
#include "zd90.h"

namespace duxam::testing {

struct VariableCall {
  std::string name;
  unsigned option;
  std::string description;
  std::string type;
  std::optional<std::string> default_value;
  bool text6_given;
  bool text7_given;
};

// What the module passes when it reads a variable of the run: its name,
// option 0, its description, type and default, and no texts 6 and 7.
inline void ExpectVariableRead(const VariableCall& call, std::string_view name, std::string_view description,
                               std::string_view type, std::string_view default_value) {
  EXPECT_EQ(call.name, name);
  EXPECT_EQ(call.option, 0u);
  EXPECT_EQ(call.description, description);
  EXPECT_EQ(call.type, type);
  EXPECT_EQ(call.default_value, default_value);
  EXPECT_FALSE(call.text6_given);
  EXPECT_FALSE(call.text7_given);
}

struct BalanceCall {
  std::string text1;
  std::string text2;
  unsigned option3, option4, option5;
};

struct Row {
  std::string concepto;  // up to the zero byte
  double valor;
  std::array<unsigned char, TAB_N_ROW_SIZE> bytes;
};

inline std::vector<Row> ConceptTable() {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < TAB_N_COUNT(); ++i) {
    const unsigned char* row = TAB_N_ROW(i);
    Row r{};
    std::memcpy(r.bytes.data(), row, TAB_N_ROW_SIZE);
    r.concepto.assign(reinterpret_cast<const char*>(row), strnlen(reinterpret_cast<const char*>(row), TAB_N_CONCEPTO_ROOM));
    r.valor = GetReal(row, TAB_N_VALOR_OFFSET);
    rows.push_back(r);
  }
  return rows;
}

// Clears the calling thread's records, the concept table and its buffer.
inline void ClearHostState() {
  std::memset(MSP_RECORD(), 0, MSP_RECORD_SIZE);
  std::memset(CPR_RECORD(), 0, CPR_RECORD_SIZE);
  std::memset(CMP_RECORD(), 0, CMP_RECORD_SIZE);
  std::memset(TNM_RECORD(), 0, TNM_RECORD_SIZE);
  std::memset(TAB_N_BUFFER(), 0, TAB_N_ROW_SIZE);
  TAB_N_FREE();
}

// Takes the service sources and the stop handler away again.
inline void RemoveHostSources() {
  KVRT_SET_VARIABLE_SOURCE(nullptr, nullptr);
  KVRT_SET_BALANCE_SOURCE(nullptr, nullptr);
  RT_SET_STOP_HANDLER(nullptr, nullptr);
}

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearHostState();
    KVRT_SET_VARIABLE_SOURCE(&HostFixture::VariableSource, this);
    KVRT_SET_BALANCE_SOURCE(&HostFixture::BalanceSource, this);
    RT_SET_STOP_HANDLER(&HostFixture::StopHandler, this);
  }
  void TearDown() override { RemoveHostSources(); }

  static unsigned char* msp() { return MSP_RECORD(); }
  static unsigned char* cpr() { return CPR_RECORD(); }
  static unsigned char* cmp() { return CMP_RECORD(); }
  static unsigned char* tnm() { return TNM_RECORD(); }

  void CallDuxam() const { Module().Call(); }

  std::size_t VariableReads(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& c : variable_calls) n += c.name == name ? 1 : 0;
    return n;
  }

  // What the sources answer. A variable missing from the map has no value.
  std::map<std::string, std::string> variables;
  double balance = 0;
  bool stop_goes_on = true;

  // What the module asked.
  std::vector<VariableCall> variable_calls;
  std::vector<BalanceCall> balance_calls;
  std::vector<std::string> stop_texts;

 private:
  static const char* PLATFORM_CALL VariableSource(const char* name, unsigned char option,
                                                  const char* description, const char* type,
                                                  const char* default_value, const char* text6,
                                                  const char* text7, void* ctx) {
    auto* self = static_cast<HostFixture*>(ctx);
    self->variable_calls.push_back(
        {name ? name : "", option, description ? description : "", type ? type : "",
         default_value ? std::optional<std::string>{default_value} : std::nullopt,
         text6 != nullptr, text7 != nullptr});
    const auto found = self->variables.find(name ? name : "");
    if (found == self->variables.end()) return nullptr;
    self->last_value_ = found->second;
    return self->last_value_.c_str();
  }
  static double PLATFORM_CALL BalanceSource(const char* text1, const char* text2,
                                            unsigned char option3, unsigned char option4,
                                            unsigned char option5, void* ctx) {
    auto* self = static_cast<HostFixture*>(ctx);
    self->balance_calls.push_back({text1, text2, option3, option4, option5});
    return self->balance;
  }
  static int PLATFORM_CALL StopHandler(const char* text, void* ctx) {
    auto* self = static_cast<HostFixture*>(ctx);
    self->stop_texts.emplace_back(text);
    return self->stop_goes_on ? 1 : 0;
  }

  std::string last_value_;
};

}  // namespace duxam::testing
