#!/usr/bin/env bash
# The CI stages beyond the plain build, each in its own build folder:
#   scripts/ci-extra.sh sanitize   every test under ASan + UBSan, leaks included
#   scripts/ci-extra.sh fuzz       every fuzz target for 20 s on its seed corpus
#   scripts/ci-extra.sh tsan       the threaded libraries' tests under ThreadSanitizer
#   scripts/ci-extra.sh sanitize_e2e  the end-to-end client runs (label e2e)
#                                  with the ASan + UBSan client, leaks included
#   scripts/ci-extra.sh            sanitize and fuzz
# ccache is shared with the plain build; the stage times are printed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
jobs="${KORVO_JOBS:-$(nproc)}"
fuzz_seconds="${KORVO_FUZZ_SECONDS:-20}"

# Tests left out of the sanitizer stage, each for a fault outside the code it
# checks; keep the reason beside the name.
sanitize_excluded=(
  # Programs that open an X display through Qt's xcb plugin (Xvfb): now and
  # then Debian's libxkbcommon-x11 reads past the end of the keymap reply it
  # is handed (heap-buffer-overflow in strndup inside
  # xkb_x11_keymap_new_from_device, called from QGuiApplication's
  # constructor) before any of our code runs. The plain stage runs them.
  tst_KorvoMonitorWindow_xvfb
  qml_gallery
  qml_gallery_zoom2
  qml_gallery_scale2
  rvxdemo_screenshot
  tst_RvxDesktops
)

stage_sanitize() {
  local dir="${KORVO_SANITIZE_BUILD_DIR:-build-sanitize}"
  ./scripts/bootstrap.sh
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKORVO_SANITIZE=ON -DKORVO_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" -j "$jobs"
  local exclude=()
  if ((${#sanitize_excluded[@]})); then
    exclude=(-E "^($(IFS='|'; echo "${sanitize_excluded[*]}"))\$")
  fi
  local suppressions="$PWD/scripts/lsan.supp"
  local asan="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  # The QML tests run with the slow unwinder: the Qt Quick leak suppressions
  # name functions deep in allocation stacks that the fast unwinder cuts
  # short inside Qt's libraries (they keep no frame pointers).
  (cd "$dir" &&
   export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0" \
          UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" &&
   ASAN_OPTIONS="$asan" ctest --output-on-failure -j "$jobs" -LE qml "${exclude[@]}" &&
   ASAN_OPTIONS="$asan:fast_unwind_on_malloc=0" \
     ctest --output-on-failure -j "$jobs" -L qml "${exclude[@]}")
}

stage_fuzz() {
  local dir="${KORVO_FUZZ_BUILD_DIR:-build-fuzz}"
  KORVO_FUZZ=1 ./scripts/bootstrap.sh
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKORVO_FUZZ=ON -DKORVO_SANITIZE=ON -DKORVO_BUILD_BENCH=OFF >/dev/null
  local targets
  mapfile -t targets < <(find tests -path '*/fuzz/fuzz_*.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
  local work
  work="$(mktemp -d)"
  local pids=() names=()
  for name in "${targets[@]}"; do
    local exe seeds
    exe="$(find "$dir/tests" -type f -name "$name" -perm -u+x | head -n 1)"
    seeds="$(find tests -type d -path "*/fuzz/corpus/$name" | head -n 1)"
    if [[ -z "$seeds" ]]; then
      # A target alone in its folder may keep its seeds in fuzz/seeds.
      local source
      source="$(find tests -path "*/fuzz/$name.cpp" | head -n 1)"
      [[ -d "$(dirname "$source")/seeds" ]] && seeds="$(dirname "$source")/seeds"
    fi
    # Work on a copy: what the fuzzer finds does not end up in the tree.
    mkdir -p "$work/$name"
    [[ -n "$seeds" ]] && cp -r "$seeds/." "$work/$name/"
    ASAN_OPTIONS="detect_leaks=1" \
      "$exe" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
             -artifact_prefix="$work/$name-" "$work/$name" >"$work/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
  done
  local failed=0
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "fuzz ${names[$i]}: $(grep -m1 -o 'cov: [0-9]*' "$work/${names[$i]}.log" | tail -n 1 || true) ok"
      grep -E 'stat::number_of_executed_units|cov:' "$work/${names[$i]}.log" | tail -n 1 || true
    else
      echo "fuzz ${names[$i]}: FAILED"; tail -n 40 "$work/${names[$i]}.log"; failed=1
    fi
  done
  rm -rf "$work"
  return "$failed"
}

# Libraries whose own threads meet through standard locks the sanitizer
# sees; their tests run under it with scripts/tsan.supp. Single tests are
# named where the rest of their label hands work between threads through Qt,
# whose futex locks and thread joins the sanitizer cannot see (Debian's Qt is
# not built with it), so it reports every such hand-off as a race. The test
# programs of this build show Qt's recursive and read-write locks to the
# sanitizer (tests/support/QtLockAnnotations.cpp), so the core's own threads
# are checked too. Left out: tests whose threads meet through queued calls
# and Qt thread start and stop (tst_KorvoKeyPairFactory, tst_RvxNetQueue):
# Qt's event queue hands each call over under locks compiled into Qt. The
# switchboard programs named below do too; tsan.supp names the few Qt
# functions where such a hand-off shows, so the rest of them is checked.
tsan_labels=(mls)
tsan_tests=(
  tst_RvxSync            # the media library's locks, conditions and named threads
  tst_KorvoSessionClose  # close and detach under threads encrypting with the session
  tst_KorvoApp           # eight threads finding or making one app
  tst_KorvoUser          # one new user and the self user from many threads
  tst_KorvoConvoList     # members, moderators and saves of shared conversations
  tst_KorvoAccount       # message sequence numbers raised and read from many threads
  # Status replies on a worker while the interface decides (1.5 s of
  # replies, KORVO_STRESS_MS lengthens it), and one user's inactivity set
  # and saved from two threads.
  tst_KorvoUserStatusThreads
  # The switchboard link's worker and the mock server on their own threads,
  # driven through queued calls (see the hand-off entries in tsan.supp).
  tst_KorvoSwitchboardThread
  tst_KorvoSwitchboardLink
  tst_KorvoMockService
  # The message service's commit worker routing received messages, and the
  # service ending while it commits (the test meets the worker through a
  # standard lock, see WorkerHandOff.h).
  tst_KorvoCommitDispatch
  # Received edits on the commit thread while the GUI thread applies the
  # user's own, under the edit lock.
  tst_KorvoEditRace
)

stage_tsan() {
  local dir="${KORVO_TSAN_BUILD_DIR:-build-tsan}"
  ./scripts/bootstrap.sh
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKORVO_TSAN=ON -DKORVO_BUILD_BENCH=OFF >/dev/null
  local label targets=("${tsan_tests[@]}")
  for label in "${tsan_labels[@]}"; do
    mapfile -t -O "${#targets[@]}" targets < <(cd "$dir" && ctest -N -L "$label" | sed -n 's/^ *Test *#[0-9]*: //p')
  done
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
  local suppressions="$PWD/scripts/tsan.supp"
  (cd "$dir" &&
   export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions" &&
   ctest --output-on-failure -j "$jobs" -L "$(IFS='|'; echo "${tsan_labels[*]}")" &&
   ctest --output-on-failure -j "$jobs" -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$")
}

# The end-to-end runs (two headless clients, plain and over TLS) with the
# client and the account maker of the sanitizer build: CTest in that build
# folder hands its own programs to the harness. Only those two programs and
# the test network's keys are built. A client that writes a sanitizer report
# fails the step that stopped it (tests/e2e/headless_client.py reads each
# run's standard error). Left out: e2e_run_script, which builds and runs
# ./run.sh in the plain build folder. Not part of the default stages: about
# half an hour of a cold build here and two minutes of running.
sanitize_e2e_targets=(korvo-enterprise KorvoTestAccountMaker testnet_keys)

stage_sanitize_e2e() {
  local dir="${KORVO_SANITIZE_BUILD_DIR:-build-sanitize}"
  ./scripts/bootstrap.sh
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKORVO_SANITIZE=ON -DKORVO_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" -j "$jobs" --target "${sanitize_e2e_targets[@]}"
  local suppressions="$PWD/scripts/lsan.supp"
  (cd "$dir" &&
   export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0" \
          UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
          ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" &&
   ctest --output-on-failure -L e2e -E '^e2e_run_script$')
}

timed() {
  local start=$SECONDS
  "stage_$1"
  echo "ci-extra: stage $1 took $((SECONDS - start)) s"
}

stages=("$@")
((${#stages[@]})) || stages=(sanitize fuzz)
for stage in "${stages[@]}"; do
  timed "$stage"
done
