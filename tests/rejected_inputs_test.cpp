// SPDX-License-Identifier: BSD-3-Clause
// Rejected inputs of both module files through the test host: every rejected input
// and its message, the order in which the checks apply, the edge inputs that must
// be accepted, and sizes beyond 32 bits that must reach the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "robustness/module_calls.h"

using namespace robustness;

namespace {

// One rejected call: its inputs, its output count and the message it must raise.
struct RejectCase {
  std::string name;
  Which which;
  int nlhs;
  // Inputs are built when the case runs, not when it is listed, so the whole list can exist
  // without holding a host array, and ExpectRejected can count arrays around a single call.
  std::function<std::vector<ArrayPtr>()> make;
  std::string message;
};

// A kind of array that must be refused where a real full double is wanted. The flags stand apart
// from the class because a Double array is refused too when it is complex or sparse.
struct ClassKind {
  const char* name;
  ClassId cls;
  bool complex, sparse;
};
// The last three entries have class Double, so a check of the class alone would let them through;
// the first six are caught by the class.
const ClassKind kNonReal[] = {
    {"single", ClassId::Single, false, false},   {"int32", ClassId::Int32, false, false},
    {"logical", ClassId::Logical, false, false}, {"char", ClassId::Char, false, false},
    {"cell", ClassId::Cell, false, false},       {"struct", ClassId::Struct, false, false},
    {"complex", ClassId::Double, true, false},   {"sparse", ClassId::Double, false, true},
    {"complex sparse", ClassId::Double, true, true},
};

// The population part of a call (F, X, V), plus a valid N for Velkor.
std::function<std::vector<ArrayPtr>()> WithN(Which w, std::function<std::vector<ArrayPtr>()> population) {
  // Quastel takes no N, so its population is already a complete call.
  if (w == Which::Quastel) return population;
  return [population] {
    auto in = population();
    // A valid N keeps the error tied to the population: if the fault under test were missed, N
    // would not raise a message in its place.
    in.push_back(testhost::Scalar(2));
    return in;
  };
}

// Cases that hold for both modules. Each asks for three outputs and passes through WithN, so both
// count checks are satisfied and the message must come from F, X or V.
std::vector<RejectCase> PopulationFaults(Which w) {
  std::vector<RejectCase> cases;
  // The reference capture is fine because add runs only inside this function. The population
  // functions are stored and run later, so they must hold what they need by value.
  auto add = [&](std::string name, std::function<std::vector<ArrayPtr>()> population, std::string message) {
    cases.push_back({std::string(NameOf(w)) + ": " + name, w, 3, WithN(w, std::move(population)), message});
  };

  // X's column count against F's.
  add("X has one column more", [] { return Inputs(GoodF(), Filled(1, 4), GoodV()); }, kSameNumber);
  add("X has one column less", [] { return Inputs(GoodF(), Filled(1, 2), GoodV()); }, kSameNumber);
  // An F without columns is not accepted early as an empty population: 0 columns against 1 is
  // still a mismatch.
  add("F without columns, X with one", [] { return Inputs(Filled(2, 0), Filled(1, 1), Row({0})); }, kSameNumber);
  add("X without columns", [] { return Inputs(GoodF(), Filled(1, 0), GoodV()); }, kSameNumber);
  // 2^32+3 cut to 32 bits is 3, F's own column count, so X's count has to be compared at full
  // width.
  add("X columns equal to F's in the low 32 bits only",
      [] { return Inputs(GoodF(), Huge(1, k2p32 + 3), GoodV()); }, kSameNumber);
  // Equal counts still give the mismatch message, because F's count is narrowed to a signed 32-bit
  // number and X's is not: here 3 is compared with 2^32+3. In the next two cases F's count becomes
  // -2^31 and 0, which again differ from X's.
  add("F and X both with 2^32+3 columns (F's narrow to 3)",
      [] { return Inputs(Huge(2, k2p32 + 3), Huge(1, k2p32 + 3), GoodV()); }, kSameNumber);
  add("F and X both with 2^31 columns (F's narrow to a negative count)",
      [] { return Inputs(Huge(1, k2p31), Huge(1, k2p31), GoodV()); }, kSameNumber);
  add("F and X both with 2^32 columns (F's narrow to 0)",
      [] { return Inputs(Huge(1, k2p32), Huge(1, k2p32), Row({})); }, kSameNumber);

  // More than two dimensions in F or X; V may have any shape (below, accepted).
  add("F of 2x2x2 (four columns as the host counts them)",
      [] { return Inputs(testhost::WithDims({2, 2, 2}), Filled(1, 4), Row({0, 0, 0, 0})); }, kMatrixF);
  // The host counts every dimension after the first as columns, here 2*1*2 = 4. X has four columns
  // to match, so the column check passes and the dimension check must speak.
  add("F of 1x2x1x2", [] { return Inputs(testhost::WithDims({1, 2, 1, 2}), Filled(1, 4), Row({0, 0, 0, 0})); },
      kMatrixF);
  // The columns come to 3*0 = 0, equal to X's. Having no elements does not excuse a third
  // dimension.
  add("F of 2x3x0 (no elements)", [] { return Inputs(testhost::WithDims({2, 3, 0}), Filled(1, 0), Row({})); },
      kMatrixF);
  add("X of 1x1x3", [] { return Inputs(GoodF(), testhost::WithDims({1, 1, 3}), GoodV()); }, kMatrixX);
  // The number of listed dimensions decides, not their values: trailing ones leave 2 x 3 elements,
  // yet the array is refused.
  add("X of 2x3x1x1 as the host lists it", [] { return Inputs(GoodF(), testhost::WithDims({2, 3, 1, 1}), GoodV()); },
      kMatrixX);

  // Element classes, F before X before V.
  for (const ClassKind& k : kNonReal) {
    const ClassKind kind = k;
    add(std::string("F ") + kind.name,
        [kind] { return Inputs(testhost::OfClass(2, 3, kind.cls, kind.complex, kind.sparse), GoodX(), GoodV()); },
        kRealF);
    add(std::string("X ") + kind.name,
        [kind] { return Inputs(GoodF(), testhost::OfClass(1, 3, kind.cls, kind.complex, kind.sparse), GoodV()); },
        kRealX);
    add(std::string("V ") + kind.name,
        [kind] { return Inputs(GoodF(), GoodX(), testhost::OfClass(1, 3, kind.cls, kind.complex, kind.sparse)); },
        kRealV);
    // With 0 columns on both sides the column check passes, so this shows that the class is
    // checked even when there is no element to read.
    add(std::string("empty F ") + kind.name,
        [kind] {
          return Inputs(testhost::OfClass(0, 0, kind.cls, kind.complex, kind.sparse), Filled(1, 0), Row({}));
        },
        kRealF);
  }

  // Sizes beyond the 32-bit sizes and element numbers.
  add("F with 2^31 rows", [] { return Inputs(Huge(k2p31, 3), GoodX(), GoodV()); }, kLargeF);
  // Narrowed first, 2^32+2 rows would look like a usual F with two rows, so the limit has to be
  // applied to the full count.
  add("F with 2^32+2 rows (narrows to 2)", [] { return Inputs(Huge(k2p32 + 2, 3), GoodX(), GoodV()); }, kLargeF);
  add("F with 2^64-1 rows", [] { return Inputs(Huge(SIZE_MAX, 3), GoodX(), GoodV()); }, kLargeF);
  // The narrowed 3 equals X's 3, so the column check lets this pair through and the size check is
  // what stops it.
  add("F with 2^32+3 columns and X with 3 (narrowed counts agree)",
      [] { return Inputs(Huge(2, k2p32 + 3), GoodX(), GoodV()); }, kLargeF);
  add("F with 2^32 columns and X with none (narrowed counts agree)",
      [] { return Inputs(Huge(1, k2p32), Filled(1, 0), Row({})); }, kLargeF);
  // Narrowed to -1 and widened again, F's count is 2^64-1, which equals X's. This is why the
  // message differs from the earlier cases with equal huge counts.
  add("F and X with 2^64-1 columns (both narrow to -1)",
      [] { return Inputs(Huge(1, SIZE_MAX), Huge(1, SIZE_MAX), GoodV()); }, kLargeF);
  // Each dimension fits in 31 bits, but 65536 * 32769 = 2147549184 elements, which is 65536 over
  // the limit. One column less gives exactly 2^31, which LargestAcceptedSizesReachTheData expects
  // to pass.
  add("F with 2^31+65536 elements (65536 x 32769)",
      [] { return Inputs(Huge(65536, 32769), Huge(1, 32769), Huge(1, 32769)); }, kLargeF);
  // The row count is the largest one allowed, so the product must decide. It is 6442450941, whose
  // low 32 bits are 2^31-3, a count that would look acceptable if multiplied in 32 bits.
  add("F with 2^31 elements times 3 (2^31-1 x 3)",
      [] { return Inputs(Huge(k2p31 - 1, 3), GoodX(), GoodV()); }, kLargeF);
  add("X with 2^31 rows", [] { return Inputs(GoodF(), Huge(k2p31, 3), GoodV()); }, kLargeX);
  // The low 32 bits of 2^63 are all zero, so a narrowed row count would pass for an X without
  // rows.
  add("X with 2^63 rows", [] { return Inputs(GoodF(), Huge(std::size_t{1} << 63, 3), GoodV()); }, kLargeX);
  // F is 1 x 32769 and V is long enough, so X's element count is the one fault.
  add("X with 2^31+65536 elements (65536 x 32769)",
      [] { return Inputs(Huge(1, 32769), Huge(65536, 32769), Huge(1, 32769)); }, kLargeX);
  add("F and X both too large: F first", [] { return Inputs(Huge(k2p31, 3), Huge(k2p31, 3), GoodV()); }, kLargeF);

  // V shorter than the population.
  add("V with two values for three columns", [] { return Inputs(GoodF(), GoodX(), Row({0, 0})); }, kShortV);
  add("V empty for three columns", [] { return Inputs(GoodF(), GoodX(), Row({})); }, kShortV);
  add("V 0x0 for one column", [] { return Inputs(Filled(2, 1), Filled(1, 1), testhost::Matrix(0, 0)); }, kShortV);
  // V is measured by its number of elements, whatever its shape: two are too few for three
  // columns.
  add("V as a 2x1 column for three columns", [] { return Inputs(GoodF(), GoodX(), testhost::Matrix(2, 1, {0, 0})); },
      kShortV);
  // The length must be judged from the dimensions, since this V has no data to look at.
  add("V without data, too short", [] { return Inputs(GoodF(), GoodX(), Huge(1, 2)); }, kShortV);
  // Three rows but 3*0 = 0 elements: a test of the row count or of the longest dimension would
  // wrongly accept it.
  add("V 3x0 (no elements) for three columns", [] { return Inputs(GoodF(), GoodX(), testhost::Matrix(3, 0)); },
      kShortV);

  // Two faults at once: the first in checking order wins.
  add("X column mismatch before F dimensions",
      [] { return Inputs(testhost::WithDims({2, 2, 2}), Filled(1, 3), GoodV()); }, kSameNumber);
  // Both arrays count as 1*3 = 3 columns, so the pair gets past the column check and the two
  // dimension checks compete.
  add("F dimensions before X dimensions",
      [] { return Inputs(testhost::WithDims({2, 1, 3}), testhost::WithDims({1, 1, 3}), GoodV()); }, kMatrixF);
  add("F dimensions before F class",
      [] {
        // WithDims is given no class, so the class is set afterwards to put both faults into one
        // array.
        ArrayPtr F = testhost::WithDims({2, 1, 3});
        testhost::Get(F.get()).cls = ClassId::Single;
        return Inputs(std::move(F), GoodX(), GoodV());
      },
      kMatrixF);
  // Both dimension checks come before the first class check: F's class is wrong here, yet X's
  // dimensions are reported.
  add("X dimensions before F class",
      [] { return Inputs(testhost::OfClass(2, 3, ClassId::Int32), testhost::WithDims({1, 1, 3}), GoodV()); },
      kMatrixX);
  add("X dimensions before F size",
      [] { return Inputs(Huge(k2p31, 3), testhost::WithDims({1, 3, 1}), GoodV()); }, kMatrixX);
  add("X dimensions before short V", [] { return Inputs(GoodF(), testhost::WithDims({1, 1, 3}), Row({})); },
      kMatrixX);
  add("X column mismatch before F class",
      [] { return Inputs(testhost::OfClass(2, 3, ClassId::Single), Filled(1, 4), GoodV()); }, kSameNumber);
  add("X column mismatch before X class",
      [] { return Inputs(GoodF(), testhost::OfClass(1, 4, ClassId::Char), GoodV()); }, kSameNumber);
  add("X column mismatch before F size", [] { return Inputs(Huge(k2p31, 3), Filled(1, 4), GoodV()); }, kSameNumber);
  add("X column mismatch before short V", [] { return Inputs(GoodF(), Filled(1, 4), Row({})); }, kSameNumber);
  add("F class before X class",
      [] {
        return Inputs(testhost::OfClass(2, 3, ClassId::Logical), testhost::OfClass(1, 3, ClassId::Int32), GoodV());
      },
      kRealF);
  add("X class before V class",
      [] {
        return Inputs(GoodF(), testhost::OfClass(1, 3, ClassId::Cell), testhost::OfClass(1, 3, ClassId::Struct));
      },
      kRealX);
  add("F class before F size", [] { return Inputs(HugeOfClass(k2p31, 3, ClassId::Single), GoodX(), GoodV()); },
      kRealF);
  // The three class checks come before either size check, so a wrong X, or a wrong V in the next
  // case, is reported ahead of an oversized F.
  add("X class before F size",
      [] { return Inputs(Huge(k2p31, 3), testhost::OfClass(1, 3, ClassId::Int32), GoodV()); }, kRealX);
  add("V class before F size",
      [] { return Inputs(Huge(k2p31, 3), GoodX(), testhost::OfClass(1, 3, ClassId::Char)); }, kRealV);
  add("V class before short V", [] { return Inputs(GoodF(), GoodX(), testhost::OfClass(1, 1, ClassId::Single)); },
      kRealV);
  // F's 2^32+3 columns narrow to 3 and agree with X's, which is what brings this pair as far as
  // the size checks.
  add("F size before X size", [] { return Inputs(Huge(2, k2p32 + 3), Huge(k2p31, 3), GoodV()); }, kLargeF);
  add("F size before short V", [] { return Inputs(Huge(k2p31, 3), GoodX(), Row({})); }, kLargeF);
  add("X size before short V", [] { return Inputs(GoodF(), Huge(k2p31, 3), Row({})); }, kLargeX);
  return cases;
}

// Calls with a wrong number of inputs or outputs: 6 input counts times 5 output counts, one with
// faulty inputs, 5 wrong output counts and one more with faulty inputs, 37 for each module.
std::vector<RejectCase> CountFaults(Which w) {
  std::vector<RejectCase> cases;
  const int want = InputCount(w);
  const std::string inputMessage = w == Which::Velkor ? kFourInputs : kThreeInputs;
  for (int nrhs = 0; nrhs <= 6; ++nrhs) {
    if (nrhs == want) continue;
    for (int nlhs : {0, 1, 2, 3, 4}) {
      // The inputs given are valid ones, so only the count is wrong; an input
      // count error also takes precedence over a wrong output count.
      cases.push_back({std::string(NameOf(w)) + ": " + std::to_string(nrhs) + " inputs, " + std::to_string(nlhs) +
                           " outputs",
                       w, nlhs,
                       [nrhs] {
                         std::vector<ArrayPtr> in;
                         if (nrhs > 0) in.push_back(GoodF());
                         if (nrhs > 1) in.push_back(GoodX());
                         if (nrhs > 2) in.push_back(GoodV());
                         // Scalars fill the places after V. Four inputs given to Quastel are
                         // therefore a valid Velkor call, and three given to Velkor a valid
                         // Quastel call, so a mix-up of the modules is covered.
                         for (int i = 3; i < nrhs; ++i) in.push_back(testhost::Scalar(2));
                         return in;
                       },
                       inputMessage});
    }
  }
  // Wrong input count with every other input faulty as well.
  cases.push_back({std::string(NameOf(w)) + ": wrong input count before everything else", w, 1,
                   [want] {
                     std::vector<ArrayPtr> in;
                     in.push_back(HugeOfClass(k2p31, 3, ClassId::Char));
                     in.push_back(Huge(1, 7));
                     // The loop runs to want inclusive and adds want-1 arrays to the two above,
                     // which makes want+1 inputs, one too many.
                     for (int i = 2; i <= want; ++i) in.push_back(testhost::OfClass(1, 1, ClassId::Cell));
                     return in;
                   },
                   inputMessage});
  // Three is left out as the one right count. The inputs are valid here, so nothing else can raise
  // an error.
  for (int nlhs : {0, 1, 2, 4, 5}) {
    cases.push_back({std::string(NameOf(w)) + ": " + std::to_string(nlhs) + " outputs", w, nlhs,
                     WithN(w, [] { return Inputs(GoodF(), GoodX(), GoodV()); }), kThreeOutputs});
  }
  cases.push_back({std::string(NameOf(w)) + ": wrong output count before the population checks", w, 2,
                   [want] {
                     std::vector<ArrayPtr> in;
                     in.push_back(HugeOfClass(k2p31, 3, ClassId::Char));
                     in.push_back(Huge(1, 7));
                     // Stopping before want gives exactly the right number of inputs, unlike the
                     // similar case above, so the output count is the first fault met.
                     for (int i = 2; i < want; ++i) in.push_back(testhost::OfClass(1, 1, ClassId::Cell));
                     return in;
                   },
                   kThreeOutputs});
  return cases;
}

// Faults of N, which only Velkor takes. F, X and V are valid up to the last group, where N's fault
// competes with others for the message.
std::vector<RejectCase> SurvivorCountFaults() {
  std::vector<RejectCase> cases;
  auto add = [&](std::string name, std::function<ArrayPtr()> N, std::string message) {
    cases.push_back({"Velkor: N " + name, Which::Velkor, 3,
                     [N] { return Inputs(GoodF(), GoodX(), GoodV(), N()); }, message});
  };
  for (const ClassKind& k : kNonReal) {
    const ClassKind kind = k;
    add(kind.name, [kind] { return testhost::OfClass(1, 1, kind.cls, kind.complex, kind.sparse); }, kRealN);
  }
  // The class is checked before emptiness: a 0x0 double gets the bad-value message below, this one
  // the class message.
  add("empty single", [] { return testhost::OfClass(0, 0, ClassId::Single); }, kRealN);
  add("1x0", [] { return testhost::Matrix(1, 0); }, kBadN);
  add("0x0", [] { return testhost::Matrix(0, 0); }, kBadN);
  add("0x0 without data", [] { return Huge(0, 0); }, kBadN);
  // A large column count does not make N non-empty: 0 * 2^40 is still no element.
  add("0x2^40 without data", [] { return Huge(0, std::size_t{1} << 40); }, kBadN);
  // The values lie at and beyond both ends of the accepted range, which is above -1 and below
  // 2^31: BoundaryInputsAreAccepted takes -0.999999999 and 2147483647.999. 4294967298 is 2^32+2
  // and would become a harmless 2 if narrowed before the check.
  for (double v : {kNaN, -kNaN, kInf, -kInf, -1.0, -1.5, -2147483648.0, -1e300, 2147483648.0, 2147483648.5,
                   4294967296.0, 4294967298.0, 1e300, std::numeric_limits<double>::max()}) {
    std::ostringstream name;
    // With the default six digits, 2147483648 and 2147483648.5 would both be named 2.14748e+09,
    // and a failure could not be told apart.
    name.precision(17);
    name << v;
    add(name.str(), [v] { return testhost::Scalar(v); }, kBadN);
  }
  // The first element decides, so the valid ones after it do not help. The accepted counterpart
  // has 2 first and NaN second.
  add("NaN first of a 2x2", [] { return testhost::Matrix(2, 2, {kNaN, 1, 1, 1}); }, kBadN);
  // N's checks come after every population check.
  cases.push_back({"Velkor: short V before N class", Which::Velkor, 3,
                   [] { return Inputs(GoodF(), GoodX(), Row({0}), testhost::OfClass(1, 1, ClassId::Char)); },
                   kShortV});
  cases.push_back({"Velkor: F class before N value", Which::Velkor, 3,
                   [] {
                     return Inputs(testhost::OfClass(2, 3, ClassId::Int32), GoodX(), GoodV(), testhost::Scalar(kNaN));
                   },
                   kRealF});
  cases.push_back({"Velkor: F size before N value", Which::Velkor, 3,
                   [] { return Inputs(Huge(k2p31, 3), GoodX(), GoodV(), testhost::Scalar(-5)); }, kLargeF});
  cases.push_back({"Velkor: X mismatch before N class", Which::Velkor, 3,
                   [] { return Inputs(GoodF(), Filled(1, 2), GoodV(), testhost::OfClass(1, 1, ClassId::Cell)); },
                   kSameNumber});
  cases.push_back({"Velkor: N class before N value", Which::Velkor, 3,
                   [] {
                     ArrayPtr N = testhost::OfClass(1, 1, ClassId::Single);
                     // The NaN gives this N a bad value as well as a wrong class; without it the
                     // case would say nothing about their order.
                     testhost::Get(N.get()).data = {kNaN};
                     return Inputs(GoodF(), GoodX(), GoodV(), std::move(N));
                   },
                   kRealN});
  return cases;
}

std::vector<RejectCase> AllRejectCases() {
  std::vector<RejectCase> all;
  for (Which w : {Which::Velkor, Which::Quastel}) {
    for (auto& c : CountFaults(w)) all.push_back(std::move(c));
    for (auto& c : PopulationFaults(w)) all.push_back(std::move(c));
  }
  // Added outside the loop because these cases belong to Velkor alone; inside it they would be
  // listed twice.
  for (auto& c : SurvivorCountFaults()) all.push_back(std::move(c));
  return all;
}

// Runs one rejected call and checks its message, that nothing reached an output
// slot, that no host array was created or left alive, that the module kept no heap
// block, and that the error came before any output was created and any data read.
void ExpectRejected(const Watched& w, const RejectCase& c) {
  SCOPED_TRACE(c.name);
  std::vector<ArrayPtr> in = c.make();
  // Taken after the inputs are made, so they belong to the baseline and any difference comes from
  // the call.
  const long arraysBefore = testhost::LiveArrays();
  const long blocksBefore = probe::liveBlocks;
  // The counter and the log are reset just before the call, so what they hold afterwards is not
  // left over from building inputs or from an earlier case.
  probe::moduleNews = 0;
  testhost::CallLog().clear();
  Invocation v = Invoke(w.module, c.nlhs, in);
  // A failed ASSERT leaves this function only, so the caller goes on with the next case.
  ASSERT_EQ(v.kind, Invocation::Raised) << "ended with: " << v.what;
  EXPECT_EQ(v.what, c.message);
  for (const auto& slot : v.result.outputs) EXPECT_EQ(slot.get(), nullptr) << "an output slot was written";
  EXPECT_EQ(testhost::LiveArrays(), arraysBefore) << "host arrays were created";
  const auto& log = testhost::CallLog();
  // Needed before log.back(), which is undefined on an empty vector.
  ASSERT_FALSE(log.empty());
  // Raising the error must be the last thing the module asks of the host, and the count below
  // makes sure it happens once.
  EXPECT_TRUE(RaisesError(log.back())) << JoinLog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), RaisesError), 1) << JoinLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "mxCreateDoubleMatrix_730"), 0) << JoinLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "mxGetPr"), 0) << JoinLog();
  if (w.watched) {
    // Stricter than the next check: a block allocated and freed again before the error leaves
    // liveBlocks unchanged but still counts here.
    EXPECT_EQ(probe::moduleNews, 0) << "the module allocated before raising the error";
    EXPECT_EQ(probe::liveBlocks, blocksBefore);
  }
}

}  // namespace

TEST(Rejected, EveryInputClassAndItsMessage) {
  const std::vector<RejectCase> cases = AllRejectCases();
  // Guards against a list that shrinks unnoticed, since the loop below would pass on an empty one.
  ASSERT_GT(cases.size(), 200u);
  // Every column error is told its sizes first.
  const testhost::ExpectWarnings sizes({"Velkor:columnSizes", "Quastel:columnSizes"});
  for (Which w : {Which::Velkor, Which::Quastel}) {
    // One loaded module serves all of its cases, so state left by a rejected call can show up in a
    // later case or in the closing comparison with the reference.
    Watched m(w);
    const Outcome reference = CallOn(w, m.module, SmallPopulation(), 4);
    ASSERT_FALSE(reference.failed) << reference.error;
    for (const RejectCase& c : cases)
      if (c.which == w) ExpectRejected(m, c);
    // The module is unharmed by all of them.
    EXPECT_EQ(Difference(reference, CallOn(w, m.module, SmallPopulation(), 4)), "");
  }
}

// One set of inputs with every fault at once; repairing them one by one must walk
// through the messages in checking order.
TEST(Rejected, ChecksApplyInOrder) {
  for (Which w : {Which::Velkor, Which::Quastel}) {
    SCOPED_TRACE(NameOf(w));
    Watched m(w);
    const std::string transposed = std::string(NameOf(w)) + ":transposedInput";
    // The starting point has one input too many, and the values below are wrong in several ways at
    // once. Each later step repairs just enough to expose the next check.
    int nrhs = InputCount(w) + 1;
    int nlhs = 1;
    ArrayPtr F = HugeOfClass(k2p31, 3, ClassId::Single);
    ArrayPtr X = HugeOfClass(k2p31, 4, ClassId::Int32);
    ArrayPtr V = testhost::OfClass(1, 1, ClassId::Char);
    ArrayPtr N = testhost::OfClass(1, 1, ClassId::Logical);
    ArrayPtr extra = testhost::Scalar(1);
    // The warnings that each step must give before its error.
    std::vector<std::string> warnings;
    // The lambda sees the inputs, counts and warnings by reference, so edits between two runs
    // apply to the next one. It returns nothing, as FAIL requires.
    auto run = [&](const std::string& message) {
      const testhost::ExpectWarnings expected(warnings);
      // Plain pointers: F, X, V, N and extra keep ownership, so the same arrays can be repaired
      // and passed again.
      std::vector<const mxArray*> in = {F.get(), X.get(), V.get()};
      if (w == Which::Velkor) in.push_back(N.get());
      while (static_cast<int>(in.size()) < nrhs) in.push_back(extra.get());
      testhost::CallLog().clear();
      const long arrays = testhost::LiveArrays();
      testhost::CallResult r;
      try {
        r = m.module.Call(nlhs, in);
      } catch (const std::exception& e) {
        // This ends the current step only; the test carries on with the following repairs.
        FAIL() << "expected '" << message << "', call ended with: " << e.what();
      }
      EXPECT_TRUE(r.failed);
      EXPECT_EQ(r.error, message);
      EXPECT_EQ(testhost::LiveArrays(), arrays);
      for (const auto& slot : r.outputs) EXPECT_EQ(slot.get(), nullptr);
      std::vector<std::string> given;
      for (const testhost::Warning& warning : r.warnings) given.push_back(warning.identifier);
      EXPECT_EQ(given, warnings) << message;
    };
    run(w == Which::Velkor ? kFourInputs : kThreeInputs);
    nrhs = InputCount(w);
    run(kThreeOutputs);
    nlhs = 3;
    // F has more rows than columns and X as many rows as F: one solution per row
    // fits, so the column error comes with the transposed-input warning, then the
    // sizes.
    warnings = {transposed, std::string(NameOf(w)) + ":columnSizes"};
    run(kSameNumber);
    warnings.clear();
    // X now has F's three columns, which removes the mismatch and with it both warnings, but it
    // keeps its wrong class and its 2^31 rows for later steps.
    X = HugeOfClass(k2p31, 3, ClassId::Int32);
    // Both arrays get a third dimension while still counting three columns, 1*3 and 3*1, so the
    // column check stays satisfied.
    testhost::Get(F.get()).dims = {k2p31, 1, 3};
    testhost::Get(X.get()).dims = {k2p31, 3, 1};
    run(kMatrixF);
    // Without the list of dimensions F is a plain matrix again; X keeps its own list for one more
    // step.
    testhost::Get(F.get()).dims.clear();
    run(kMatrixX);
    testhost::Get(X.get()).dims.clear();
    run(kRealF);
    testhost::Get(F.get()).cls = ClassId::Double;
    run(kRealX);
    testhost::Get(X.get()).cls = ClassId::Double;
    run(kRealV);
    // The class is right now but one value is too few for three columns, a fault that must stay
    // hidden until both sizes are repaired.
    V = Row({0});
    run(kLargeF);
    F = Filled(2, 3);
    run(kLargeX);
    X = Filled(5, 3);
    run(kShortV);
    V = Row({0, 1, 2});
    if (w == Which::Velkor) {
      run(kRealN);
      N = testhost::Scalar(kNaN);
      run(kBadN);
      N = testhost::Scalar(2);
    }
    // With every fault repaired the same arrays must be accepted, which shows that no step relied
    // on a fault that was left in.
    std::vector<const mxArray*> in = {F.get(), X.get(), V.get()};
    if (w == Which::Velkor) in.push_back(N.get());
    testhost::CallResult r = m.module.Call(3, in);
    EXPECT_FALSE(r.failed) << r.error;
  }
}

// Inputs at the edge of each check that must be accepted.
TEST(Rejected, BoundaryInputsAreAccepted) {
  Watched v(Which::Velkor);
  const Population p = SmallPopulation();
  // Cut toward zero, each of these is 0, so no solution survives. The outputs still have a shape,
  // V's being 1 x 0.
  for (double N : {-0.7, -0.0, -0.999999999, 0.0, 0.3}) {
    const Outcome o = testio::CallVelkor(v.module, p, N);
    ASSERT_FALSE(o.failed) << "N = " << N << ": " << o.error;
    EXPECT_EQ(o.f2Cols, 0u);
    EXPECT_EQ(o.x2Cols, 0u);
    EXPECT_EQ(o.v2Rows, 1u);
    EXPECT_EQ(o.v2Cols, 0u);
  }
  // The population has six solutions, so an N of six or more keeps them all. 2147483647.999 is cut
  // to 2^31-1, the largest count that fits.
  for (double N : {6.0, 7.0, 2147483647.0, 2147483647.999}) {
    const Outcome o = testio::CallVelkor(v.module, p, N);
    ASSERT_FALSE(o.failed) << "N = " << N << ": " << o.error;
    EXPECT_EQ(o.v2Cols, 6u) << "N = " << N;
  }
  {
    // N given as a matrix: its first element counts.
    auto r = Invoke(v.module, 3,
                    Inputs(testhost::Matrix(2, 6, p.F), testhost::Matrix(1, 6, p.X), testhost::Matrix(1, 6, p.V),
                           testhost::Matrix(2, 2, {2, kNaN, -1, kInf})));
    ASSERT_EQ(r.kind, Invocation::Returned) << r.what;
    EXPECT_EQ(testhost::Get(r.result.outputs[2].get()).n, 2u);
  }
  // V and N of more than two dimensions: only their elements count.
  for (Which w : {Which::Velkor, Which::Quastel}) {
    Watched m(w);
    const Outcome want = CallOn(w, m.module, p, 2);
    ArrayPtr V = testhost::WithDims({1, 2, 3});
    // The same six values as the plain 1 x 6 V, so the whole outcome can be compared with that of
    // the ordinary call.
    testhost::Get(V.get()).data = p.V;
    std::vector<ArrayPtr> in = Inputs(testhost::Matrix(2, 6, p.F), testhost::Matrix(1, 6, p.X), std::move(V));
    if (w == Which::Velkor) {
      ArrayPtr N = testhost::WithDims({1, 1, 2});
      // The 2 matches the N of the reference call; if the 7 were used, all six solutions would be
      // kept.
      testhost::Get(N.get()).data = {2, 7};
      in.push_back(std::move(N));
    }
    Invocation r = Invoke(m.module, 3, in);
    ASSERT_EQ(r.kind, Invocation::Returned) << r.what;
    EXPECT_EQ(Difference(want, testio::ReadOutcome(r.result)), "") << NameOf(w);
  }
  // Empty populations, with V empty as well.
  for (Which w : {Which::Velkor, Which::Quastel}) {
    Watched m(w);
    Population empty;
    empty.fdim = 2, empty.xdim = 3, empty.n = 0;
    const Outcome o = CallOn(w, m.module, empty, 5);
    ASSERT_FALSE(o.failed) << o.error;
    // The row counts of F and X must survive although there is no column to carry them.
    EXPECT_EQ(o.f2Rows, 2u);
    EXPECT_EQ(o.x2Rows, 3u);
    EXPECT_EQ(o.v2Rows, 1u);
    EXPECT_EQ(o.f2Cols + o.x2Cols + o.v2Cols, 0u);
  }
}

// Sizes that the checks must let through reach the data: with arrays that have no
// data, the call then stops in the host when the module asks for it.
TEST(Rejected, LargestAcceptedSizesReachTheData) {
  // One accepted size. The column count fn is used for X and for V's length as well, so the three
  // inputs agree.
  struct Accepted {
    const char* name;
    std::size_t fm, fn, xm;
  };
  const Accepted cases[] = {
      {"F with 2^31-1 rows", k2p31 - 1, 1, 1},
      {"F with 2^31-1 columns", 1, k2p31 - 1, 1},
      {"F with exactly 2^31 elements", 65536, 32768, 1},
      {"X with exactly 2^31 elements", 1, 32768, 65536},
      {"F with no rows and 2^31-1 columns", 0, k2p31 - 1, 0},
  };
  for (Which w : {Which::Velkor, Which::Quastel}) {
    Watched m(w);
    for (const Accepted& c : cases) {
      SCOPED_TRACE(std::string(NameOf(w)) + ": " + c.name);
      std::vector<ArrayPtr> in = Inputs(Huge(c.fm, c.fn), Huge(c.xm, c.fn), Huge(1, c.fn));
      if (w == Which::Velkor) in.push_back(testhost::Scalar(1));
      const long arrays = testhost::LiveArrays();
      const long blocks = probe::liveBlocks;
      testhost::CallLog().clear();
      Invocation v = Invoke(m.module, 3, in);
      // Escaped, not Raised, is the success here: the host's own exception shows that the module
      // got past its checks and asked for data.
      EXPECT_EQ(v.kind, Invocation::Escaped) << v.what;
      EXPECT_EQ(v.what, "module read the data of a virtual array");
      // The exception passes through the module in the middle of its work, so anything it holds at
      // that point must be released on the way out.
      EXPECT_EQ(testhost::LiveArrays(), arrays);
      EXPECT_EQ(probe::liveBlocks, blocks);
      const auto& log = testhost::CallLog();
      EXPECT_EQ(std::count_if(log.begin(), log.end(), RaisesError), 0) << JoinLog();
      // No output may exist yet when the data is first asked for.
      EXPECT_EQ(std::count(log.begin(), log.end(), "mxCreateDoubleMatrix_730"), 0) << JoinLog();
    }
  }
}

