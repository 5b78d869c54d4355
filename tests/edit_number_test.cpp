// The parameter rows' edit fields: which number a typed text stands for.
#include <gtest/gtest.h>

#include "ui/EditNumber.h"

namespace {

struct EditTextCase {
    const char* text;
    int32_t number;
};

TEST(EditNumber, ReadsTheIntegerAtTheStartOfTheFirstSevenCharacters) {
    const EditTextCase cases[] = {
        {"", 0},          {"2", 2},          {"20", 20},        {"200", 200},
        {"-", 0},         {"+", 0},          {"-37", -37},      {"+5", 5},
        {"12ab", 12},     {"ab12", 0},       {" 7", 7},         {"\t\n-8", -8},
        {"- 3", 0},       {"--3", 0},        {"3-4", 3},        {"1.5", 1},
        {"00000005", 0},  {"0000000", 0},    {"1234567", 1234567}, {"12345678", 1234567},
        {"-999999", -999999}, {"-9999999", -999999}, {"      12", 1}, {"       1", 0},
    };
    for (const EditTextCase& c : cases) EXPECT_EQ(ParseEditNumber(c.text), c.number) << '"' << c.text << '"';
}

}  // namespace
