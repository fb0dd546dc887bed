#pragma once
// Tables of cases as parameterised tests: each row is a test of its own,
// named after its label, so that --gtest_filter picks one and a failure
// says which.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

// A label as a test name: letters and digits kept, every run of anything
// else one '_' (none at either end).
inline std::string RowName(std::string_view label) {
  std::string name;
  bool gap = false;
  for (char c : label) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !name.empty()) name += '_';
      name += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name;
}

// For INSTANTIATE_TEST_SUITE_P: every row named after its field `label`,
// as in NamedBy(&Case::label).
template <class Row, class Label>
auto NamedBy(Label Row::*label) {
  return [label](const testing::TestParamInfo<Row>& info) { return RowName(info.param.*label); };
}
