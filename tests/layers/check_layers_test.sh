#!/usr/bin/env bash
# check-layers passes on the tree as it is and fails on each planted include that breaks a rule.
set -uo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fresh() {
  rm -rf "$work/tree" && mkdir -p "$work/tree"
  cp -r "$src/app" "$src/host" "$work/tree/"
}
plant() { # file line
  printf '%s\n' "$2" >>"$work/tree/$1"
}
failures=0
expect() { # expected-status description
  "$src/scripts/check-layers" "$work/tree" >"$work/out" 2>&1
  local got=$?
  if [ "$got" -ne "$1" ]; then
    echo "FAIL: $2 (check-layers exited $got)"; cat "$work/out"; failures=$((failures + 1))
  else
    echo "ok: $2"
  fi
}

fresh; expect 0 "the tree as it is"
fresh; plant app/features/lists/qing_dan.cpp '#include "features/works/art_work_data.h"'
expect 1 "a feature including another feature's internals"
fresh; plant app/widgets/header.cpp '#include "features/home/home.h"'
expect 1 "a shared widget including a feature"
fresh; plant app/widgets/header.cpp '#include "features/talk/talk_events.h"'
expect 1 "a shared widget including a header a feature offers"
fresh; plant app/provider/common_datas.cpp '#include "widgets/header.h"'
expect 1 "a lower layer including a higher one"
fresh; plant app/features/lists/qing_dan.cpp '#include "features/talk/talk_events.h"'
expect 0 "a feature including a header another feature offers"
fresh; plant app/features/lists/qing_dan.cpp '#  include "features/home/home_btn.h"'
expect 1 "a spaced include directive is read too"
echo "$((7 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
