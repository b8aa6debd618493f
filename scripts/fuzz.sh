#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for SECONDS (default
# 20) from its seed corpus in fuzz/corpus; new inputs go to a scratch folder, so the
# repository's corpus stays as it is. A crash leaves its input in build-fuzz/crashes.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
build=${PS_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DPS_FUZZ=ON -DPS_BUILD_TESTS=OFF \
  -DPS_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzzers
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(packet mask date rpc csv xlsx)
mkdir -p "$build/crashes"
export QT_QPA_PLATFORM=offscreen
status=0
for t in "${targets[@]}"; do
  scratch=$(mktemp -d)
  echo "fuzz: $t for ${seconds}s"
  if ! "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" "$scratch" "fuzz/corpus/$t" \
      >"$build/fuzz_$t.log" 2>&1; then
    echo "fuzz: $t FAILED, see $build/fuzz_$t.log" >&2
    tail -n 40 "$build/fuzz_$t.log" >&2
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/fuzz_$t.log" || true
  # Coverage at the start (the seeds alone) and at the end, and how the corpus grew.
  start=$(grep -m1 -E '^#[0-9]+[[:space:]]+INITED' "$build/fuzz_$t.log" || true)
  end=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$build/fuzz_$t.log" | tail -n 1 || true)
  field() { sed -nE "s/.* $1: ([0-9]+(\/[0-9a-zA-Z]+)?).*/\1/p" <<<"$2"; }
  echo "fuzz: $t coverage: $(field cov "$start") edges from the seeds, $(field cov "$end") at the end;" \
    "features $(field ft "$start") -> $(field ft "$end"); corpus $(field corp "$start") -> $(field corp "$end")" \
    "($(ls "$scratch" | wc -l) new inputs)"
  rm -rf "$scratch"
done
exit $status
