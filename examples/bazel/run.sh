#!/usr/bin/env bash
# Runs the sharded cc_test of this workspace with Debian's bazel-bootstrap (apt-get install -y
# bazel-bootstrap), without network: the repositories Bazel would download are replaced by
# the local ones of the bazel-bootstrap-source package. Then checks that three shards ran,
# that each left a test.xml that validates, and that together they hold every test once.
# Usage: examples/bazel/run.sh [WORK_DIR]   (default: build/bazel in the source tree)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
work=${1:-$top/build/bazel}
mkdir -p "$work"
work=$(cd "$work" && pwd)

if [ ! -d "$work/bzsrc" ]; then
  (cd "$work" && apt-get download bazel-bootstrap-source && dpkg -x bazel-bootstrap-source_*.deb bzsrc)
fi
mocks="$work/bzsrc/usr/src/bazel-bootstrap/mock_repos"
# The test rule wants a coverage tool repository; an empty one does.
cov="$work/remote_coverage_tools"
mkdir -p "$cov"
touch "$cov/WORKSPACE"
printf '#!/bin/sh\nexit 0\n' >"$cov/gen.sh" && chmod +x "$cov/gen.sh"
printf '%s\n' 'package(default_visibility = ["//visibility:public"])' \
  'sh_binary(name = "coverage_report_generator", srcs = ["gen.sh"])' \
  'filegroup(name = "lcov_merger", srcs = [])' >"$cov/BUILD"
overrides=(--override_repository=remote_coverage_tools="$cov")
for r in "$mocks"/*; do overrides+=(--override_repository="$(basename "$r")=$r"); done

root="$work/output_root"
# Reports of an earlier run must not count for this one.
rm -rf "$root"/*/execroot/velt_bazel_example/bazel-out/*/testlogs
cd "$here"
bazel --batch --output_user_root="$root" test //:sharded_test --spawn_strategy=standalone \
  --test_output=errors --symlink_prefix=/ "${overrides[@]}"

mapfile -t reports < <(find "$root" -path '*/testlogs/sharded_test/shard_*_of_3/test.xml' | sort)
if [ "${#reports[@]}" -ne 3 ]; then
  echo "expected 3 shard reports, found ${#reports[@]}: ${reports[*]}" && exit 1
fi
xmllint --noout --schema "$top/tests/e2e/junit_report.xsd" "${reports[@]}"
python3 - "${reports[@]}" <<'PY'
import sys
import xml.etree.ElementTree as ET
names = [c.get("classname") + "::" + c.get("name")
         for path in sys.argv[1:] for c in ET.parse(path).getroot().iter("testcase")]
want = sorted(["text::concatenates", "text::finds", "text::is_empty", "numbers::add",
               "numbers::divide", "numbers::overflow_free", "numbers::slow"])
if sorted(names) != want:
    sys.exit(f"the shards reported {sorted(names)}, expected {want}")
print("bazel: 3 shards, every test reported once")
PY
