// The model's perturbation files: their records, the distinct perturbed parameters, and that
// the files are optional and stay in place.
#include "input/perturbation_reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/scratch_directory.h"

namespace zelquin {
namespace {

// Turns records into one string so that a single comparison checks every field and the order.
// Default stream formatting applies, so a size read from "1e3" prints as 1000, and an empty list
// gives "".
std::string describe(const std::vector<ParamPerturbation>& records) {
  std::ostringstream out;
  for (const ParamPerturbation& r : records) {
    out << '(' << r.param << ' ' << r.on << ' ' << r.off << ' ' << r.size << ' ' << r.type << ')';
  }
  return out.str();
}

std::string describe(const std::vector<StatePerturbation>& records) {
  std::ostringstream out;
  for (const StatePerturbation& r : records) {
    out << '(' << r.state << ' ' << r.time << ' ' << r.size << ' ' << r.type << ')';
  }
  return out.str();
}

TEST(ParsePerturbationsTest, RecordsInFileOrder) {
  // The second record mixes a tab with blanks as separators, and the empty line after it must add
  // no record.
  EXPECT_EQ(describe(parseParamPerturbations("7 24 48 2 f\n3\t0 1e3 -0.5 a\n\n", "m.pmpt")),
            "(7 24 48 2 f)(3 0 1000 -0.5 a)");
  EXPECT_EQ(describe(parseStatePerturbations("2 10 0.5 a\n9 -5 3 x", "m.stpt")),
            "(2 10 0.5 a)(9 -5 3 x)");
  EXPECT_EQ(describe(parseStatePerturbations("\n", "m.stpt")), "");
}

// The files are a stream of fields: a blank of the format matches line ends, so a record
// may run over several lines, and a line may end in the middle of one.
TEST(ParsePerturbationsTest, ARecordMayRunOverSeveralLines) {
  EXPECT_EQ(describe(parseParamPerturbations("3 10\n20 0.5 a\n7 24\n\n48\t2\nf\n", "m.pmpt")),
            "(3 10 20 0.5 a)(7 24 48 2 f)");
  EXPECT_EQ(describe(parseStatePerturbations("2 10\n0.5 a 9 -5 3 x\n", "m.stpt")),
            "(2 10 0.5 a)(9 -5 3 x)");
}

TEST(ParsePerturbationsTest, MalformedRecordsFailNamingTheirLine) {
  // Cut short by the end of the file: the line where the record starts.
  EXPECT_EQ(
      failureOf([] { parseStatePerturbations("2 10 0.5 a\n3 12\n1\n", "m.stpt"); }),
      "\"m.stpt\" line 2: the file ends before field 4 (\"%c\") of the format \"%d %f %f %c\".");
  // A record without its type letter takes the next field as one, and the next record
  // then meets the letter where a number belongs.
  EXPECT_EQ(failureOf([] { parseParamPerturbations("7 0 10 2\n8 1 2 3 a\n", "m.pmpt"); }),
            "\"m.pmpt\" line 2: \"a\" is not a number.");
  EXPECT_EQ(failureOf([] { parseParamPerturbations("2.5 0 1 1 a\n", "m.pmpt"); }),
            "\"m.pmpt\" line 1: \"2.5\" is not a whole number.");
}

TEST(PerturbedParamsTest, DistinctAndAscending) {
  const auto numbers = [](std::vector<double> params) {
    std::vector<ParamPerturbation> records;
    // Only the parameter number varies, since the result must not depend on the other fields.
    for (const double p : params) records.push_back({p, 0, 1, 1, 'a'});
    return perturbedParams(records);
  };
  using Numbers = std::vector<double>;
  // The two 7s are not adjacent, so dropping neighbouring repeats without sorting first would
  // leave both.
  EXPECT_EQ(numbers({7, 3, 7, 12}), (Numbers{3, 7, 12}));
  // Braces make this a list holding the value 5, not five zeros.
  EXPECT_EQ(numbers({5, 5, 5}), Numbers{5});
  EXPECT_EQ(numbers({2, 1, 2, 1, 3, 1}), (Numbers{1, 2, 3}));
  EXPECT_EQ(numbers({}), Numbers{});
}

class ReadPerturbationFilesTest : public ScratchDirectoryTest {
 protected:
  RunState state_;
  RunContext context_;
};

TEST_F(ReadPerturbationFilesTest, ReadsTheFilesThatExistAndKeepsThem) {
  put("m.pmpt", "7 24 48 2 f\n3 0 1 1 a\n7 50 60 1 a\n");
  put("m.stpt", "2 10 0.5 a\n");
  ReadPerturbationFiles(state_, context_, disk_, "m");
  EXPECT_EQ(describe(state_.PARAM_PET), "(7 24 48 2 f)(3 0 1 1 a)(7 50 60 1 a)");
  EXPECT_EQ(state_.PETURBED_PARAMS, (std::vector<double>{3, 7}));
  EXPECT_EQ(describe(state_.STATE_PET), "(2 10 0.5 a)");
  EXPECT_TRUE(exists("m.pmpt"));
  EXPECT_TRUE(exists("m.stpt"));

  // Without the files (another model's name) the lists come out empty.
  ReadPerturbationFiles(state_, context_, disk_, "other");
  EXPECT_TRUE(state_.PARAM_PET.empty());
  EXPECT_TRUE(state_.PETURBED_PARAMS.empty());
  EXPECT_TRUE(state_.STATE_PET.empty());
}

}  // namespace
}  // namespace zelquin
