#!/bin/sh
# Fails when a C++ file of the repository is not formatted with the project's .clang-format.
set -eu
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files '*.cpp' '*.h')
else
  files=$(find src tests tools bench fuzz -name '*.cpp' -o -name '*.h')
fi
# shellcheck disable=SC2086
clang-format --dry-run --Werror $files
echo "All C++ files are formatted."
