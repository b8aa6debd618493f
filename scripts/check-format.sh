#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the tree differs from what its .clang-format
# makes of it. clang-format 14 (Debian 12's) is the one the tree is formatted with: other
# versions format some constructs differently.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null &&
     [[ "$("$candidate" --version)" == *"version 14."* ]]; then
    tool=$candidate
    break
  fi
done
if [ -z "$tool" ]; then
  echo "check-format: clang-format 14 is not installed (bash scripts/install-deps.sh)" >&2
  exit 1
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find platform server module host tests bench fuzz \
                         -name '*.cpp' -o -name '*.h' | sort)
fi
# --dry-run names each place as "<file>:<line>:<column>: warning: ..."; a file it cannot
# read is an error of its own.
report=$("$tool" --dry-run "${files[@]}" 2>&1) || {
  echo "$report" >&2
  echo "check-format: $tool failed" >&2
  exit 1
}
mapfile -t unformatted < <(printf '%s\n' "$report" | sed -nE 's/^([^:]+):[0-9]+:[0-9]+: warning: .*/\1/p' | sort -u)
if [ ${#unformatted[@]} -ne 0 ]; then
  echo "check-format: ${#unformatted[@]} file(s) differ from .clang-format:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "check-format: format them with: $tool -i <file>..." >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
