// Tests whose names CMake's list and argument quoting, CTest and the shell could bend: each
// prints its own name, so a check can tell that the registered name ran exactly its test.
#include <velt/dynamic.h>

#include <cstdio>
#include <string>
#include <vector>

int main() {
  const std::vector<std::string> names = {
      "disc::plain",
      "disc::plain_longer",  // an exact name must not also select a longer one
      "disc::with space",
      "disc::double\"quote",
      "disc::single'quote",
      "disc::semi;colon",
      "disc::[brackets]",
      "disc::back\\slash",
      "disc::dollar$HOME",
      "disc::cmake${VAR}",
      "disc::bracket]==]end",
      "disc::colon: space",
      "disc::non-ascii \xC3\xA9\xE2\x9C\x93",
      "-disc::leading dash",
      "disc::typed<std::map<int, int>>",  // a typed test's type: angle brackets, a comma
  };
  std::vector<velt::test::DynamicTest> tests;
  for (const std::string& name : names) {
    tests.emplace_back(name, [name] {
      std::printf("ran <%s>\n", name.c_str());
      return velt::test::ok();
    });
  }
  velt::test::DynamicTest& ignored =
      tests.emplace_back("disc::ignored", [] { return velt::test::ok(); });
  ignored.ignore = true;
  tests.emplace_back("disc::fails", [] { return velt::test::error("fails on purpose"); });
  tests.emplace_back("disc::skips", []() -> velt::test::Outcome {
    std::printf("ran <disc::skips>\n");
    VELT_SKIP("not on this machine");
  });
  velt::test::test_main(std::move(tests));
}
