#!/usr/bin/env bash
# Checks that the corvane of the current checkout gives exactly the results of an older
# commit's corvane on every case of the benchmark suite's default series (the families
# centromere, tandem, unique, identical and unrelated at 10 kb, 100 kb and 1 Mb, seed 1).
# A restructuring or a speed-up must not change what the aligner writes, and this is the
# check of that: each pair is simulated once, both programs align it, and their outputs are
# compared.
#
# Compared per case: cigar_primary.txt, cigar_recursive.txt and cigar.txt byte for byte;
# shortest_matches.tsv with the same header line and the same rows, in any order (the
# order of its rows is not part of the result); and under
# min_interval_finder/min_rare_prefixes/ the same set of file names, each file byte for
# byte. The logs (corvane.log, old_logs/, version.txt) are not compared.
#
# Run it from the repository's root (the paths it uses follow the script's own location):
#   bash bench/check_identical.sh --against HEAD~1
#   bash bench/check_identical.sh --old-bin-dir /path/to/old/build/bin --sizes "10000"
# With --against the older commit is built in a temporary git worktree (removed at the
# end); without --new-bin-dir the current checkout, uncommitted changes included, is built
# into build/check-identical. One line per case, then a summary; exit status 0 when every
# case is identical, 1 when one is not, 2 for a usage or build error. The inputs and outputs
# of a case that differs are kept for inspection (the summary says where); everything
# else is removed.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/check_identical.sh (--against <commit-ish> | --old-bin-dir DIR) [options]
  --against REV        build corvane of REV (any commit-ish of this repository) in a
                       temporary worktree and compare against it
  --old-bin-dir DIR    compare against DIR/corvane instead of building one
  --new-bin-dir DIR    take corvane and simulate_pair from DIR instead of building the
                       current checkout into build/check-identical
  --sizes "N ..."      lengths in bases (default "10000 100000 1000000")
  --families "F ..."   families (default "centromere tandem unique identical unrelated")
  --seed N             simulation seed (default 1)
  --out DIR            working directory (default bench/out/check_identical)
  --jobs N             cases run at once, and build jobs (default: all cores)
Exit status: 0 every case identical, 1 some case different or failed, 2 usage or build error.
EOF
}

die() {
  echo "check_identical.sh: $*" >&2
  exit 2
}

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
against=""
old_bin=""
new_bin=""
sizes="10000 100000 1000000"
families="centromere tandem unique identical unrelated"
seed=1
out=$root/bench/out/check_identical
jobs=$(nproc 2>/dev/null || echo 2)

while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
  esac
  [ $# -ge 2 ] || { echo "check_identical.sh: $1 needs a value" >&2; usage >&2; exit 2; }
  case "$1" in
    --against) against=$2 ;;
    --old-bin-dir) old_bin=$(cd "$2" 2>/dev/null && pwd) || die "no directory $2" ;;
    --new-bin-dir) new_bin=$(cd "$2" 2>/dev/null && pwd) || die "no directory $2" ;;
    --sizes) sizes=$2 ;;
    --families) families=$2 ;;
    --seed) seed=$2 ;;
    --out) out=$(mkdir -p "$2" && cd "$2" && pwd) || die "cannot create $2" ;;
    --jobs) jobs=$2 ;;
    *) echo "check_identical.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
  shift 2
done

if [ -z "$against" ] && [ -z "$old_bin" ]; then
  echo "check_identical.sh: say what to compare against: --against REV or --old-bin-dir DIR" >&2
  usage >&2
  exit 2
fi
[ -z "$against" ] || [ -z "$old_bin" ] || die "give --against or --old-bin-dir, not both"
is_whole() { [[ "$1" =~ ^[0-9]+$ ]]; }
is_whole "$seed" || die "--seed must be a whole number, not '$seed'"
{ is_whole "$jobs" && [ "$jobs" -ge 1 ]; } || die "--jobs must be a positive number, not '$jobs'"
[ -n "${sizes// /}" ] || die "--sizes is empty"
[ -n "${families// /}" ] || die "--families is empty"
for size in $sizes; do is_whole "$size" || die "--sizes: '$size' is not a whole number"; done

if [ -n "$against" ]; then
  old_commit=$(git -C "$root" rev-parse --verify --quiet "$against^{commit}") ||
    die "'$against' is not a commit of $root"
fi
[ -z "$old_bin" ] || [ -x "$old_bin/corvane" ] || die "$old_bin/corvane is missing"
for program in corvane simulate_pair; do
  [ -z "$new_bin" ] || [ -x "$new_bin/$program" ] || die "$new_bin/$program is missing"
done

mkdir -p "$out"
# Leftovers of an earlier run would mix with this run's kept cases.
rm -rf "$out/cases" "$out/old-bin" "$out/build-old.log" "$out/build-new.log"

# The temporary worktree of --against goes, whatever way the script ends.
scratch=""
remove_worktree() {
  if [ -n "$scratch" ]; then
    git -C "$root" worktree remove --force "$scratch/src" >/dev/null 2>&1 || true
    rm -rf "$scratch"
    git -C "$root" worktree prune >/dev/null 2>&1 || true
    scratch=""
  fi
}
# shellcheck disable=SC2317  # called by the trap
on_exit() {
  local -a running
  mapfile -t running < <(jobs -pr)
  [ "${#running[@]}" -eq 0 ] || kill "${running[@]}" 2>/dev/null || true
  remove_worktree
  # A run that stopped early may leave its working directory empty.
  rmdir "$out" 2>/dev/null || true
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# build SOURCE BUILD_DIR LOG TARGET...: a Release build without tests, of the targets only.
build() {
  local source=$1 build_dir=$2 log=$3
  shift 3
  { cmake -S "$source" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF &&
    cmake --build "$build_dir" -j "$jobs" --target "$@"; } >>"$log" 2>&1
}

if [ -n "$against" ]; then
  old_label="$against ($(git -C "$root" log -1 --format='%h %s' "$old_commit"))"
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-check-identical.XXXXXX")
  log=$out/build-old.log
  echo "Building corvane of $old_label in a temporary worktree (log: $log) ..." >&2
  git -C "$root" worktree add --detach "$scratch/src" "$old_commit" >"$log" 2>&1 ||
    { tail -20 "$log" >&2; die "could not create a worktree of $against"; }
  build "$scratch/src" "$scratch/build" "$log" corvane ||
    { tail -30 "$log" >&2; die "building $against failed (log: $log)"; }
  built=$scratch/build/bin/corvane
  # Older trees may place programs elsewhere in the build directory.
  [ -x "$built" ] || built=$(find "$scratch/build" -type f -name corvane -perm -u+x | head -1)
  { [ -n "$built" ] && [ -x "$built" ]; } || die "the build of $against produced no corvane"
  mkdir -p "$out/old-bin"
  cp "$built" "$out/old-bin/corvane"
  old_bin=$out/old-bin
  remove_worktree
else
  old_label=$old_bin/corvane
fi

if [ -z "$new_bin" ]; then
  log=$out/build-new.log
  : >"$log"
  echo "Building the current checkout into build/check-identical (log: $log) ..." >&2
  build "$root" "$root/build/check-identical" "$log" corvane simulate_pair ||
    { tail -30 "$log" >&2; die "building the current checkout failed (log: $log)"; }
  new_bin=$root/build/check-identical/bin
  new_label="checkout at $(git -C "$root" log -1 --format='%h' HEAD)"
  [ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
    new_label="$new_label with uncommitted changes"
else
  new_label=$new_bin/corvane
fi

[ -x "$old_bin/corvane" ] || die "$old_bin/corvane is missing"
[ -x "$new_bin/corvane" ] || die "$new_bin/corvane is missing"
[ -x "$new_bin/simulate_pair" ] || die "$new_bin/simulate_pair is missing"

size_label() {
  local n=$1
  if [ $((n % 1000000)) -eq 0 ]; then echo "$((n / 1000000)) Mb"
  elif [ $((n % 1000)) -eq 0 ]; then echo "$((n / 1000)) kb"
  else echo "$n bp"; fi
}

# Up to five names of a list, then how many more there are.
first_names() {
  local -a names=("$@")
  local shown=("${names[@]:0:5}")
  local text="${shown[*]}"
  [ "${#names[@]}" -le 5 ] || text="$text (+$((${#names[@]} - 5)) more)"
  echo "$text"
}

# compare_outputs OLD_DIR NEW_DIR: prints what differs, one item a line, nothing when the
# results are the same; the last line, starting with "compared:", says what was compared.
compare_outputs() {
  local old=$1 new=$2 name
  for name in cigar_primary.txt cigar_recursive.txt cigar.txt; do
    if [ ! -f "$old/$name" ] || [ ! -f "$new/$name" ]; then
      echo "$name (missing in $([ -f "$old/$name" ] && echo new || echo old))"
    elif ! cmp -s "$old/$name" "$new/$name"; then
      echo "$name"
    fi
  done

  name=shortest_matches.tsv
  local rows=0
  if [ ! -f "$old/$name" ] || [ ! -f "$new/$name" ]; then
    echo "$name (missing in $([ -f "$old/$name" ] && echo new || echo old))"
  elif ! cmp -s <(head -n 1 "$old/$name") <(head -n 1 "$new/$name"); then
    echo "$name (header)"
  elif ! cmp -s <(tail -n +2 "$old/$name" | LC_ALL=C sort) \
                <(tail -n +2 "$new/$name" | LC_ALL=C sort); then
    echo "$name (rows: old $(($(wc -l <"$old/$name") - 1)), new $(($(wc -l <"$new/$name") - 1)))"
  else
    rows=$(($(wc -l <"$old/$name") - 1))
  fi

  local classes=min_interval_finder/min_rare_prefixes
  local -a old_files=() new_files=() only_old=() only_new=() differing=()
  if [ -d "$old/$classes" ]; then
    mapfile -t old_files < <(cd "$old/$classes" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  fi
  if [ -d "$new/$classes" ]; then
    mapfile -t new_files < <(cd "$new/$classes" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  fi
  if [ -d "$old/$classes" ] && [ ! -d "$new/$classes" ]; then
    echo "min_rare_prefixes/ (missing in new)"
  elif [ ! -d "$old/$classes" ] && [ -d "$new/$classes" ]; then
    echo "min_rare_prefixes/ (missing in old)"
  fi
  mapfile -t only_old < <(LC_ALL=C comm -23 <(printf '%s\n' "${old_files[@]}") \
                                            <(printf '%s\n' "${new_files[@]}") | sed '/^$/d')
  mapfile -t only_new < <(LC_ALL=C comm -13 <(printf '%s\n' "${old_files[@]}") \
                                            <(printf '%s\n' "${new_files[@]}") | sed '/^$/d')
  local file
  while IFS= read -r file; do
    [ -n "$file" ] || continue
    cmp -s "$old/$classes/$file" "$new/$classes/$file" || differing+=("min_rare_prefixes/$file")
  done < <(LC_ALL=C comm -12 <(printf '%s\n' "${old_files[@]}") <(printf '%s\n' "${new_files[@]}"))
  [ "${#only_old[@]}" -eq 0 ] || echo "per-class files only in old: $(first_names "${only_old[@]}")"
  [ "${#only_new[@]}" -eq 0 ] || echo "per-class files only in new: $(first_names "${only_new[@]}")"
  [ "${#differing[@]}" -eq 0 ] || first_names "${differing[@]}"

  local plural=s
  [ "${#old_files[@]}" -ne 1 ] || plural=""
  echo "compared: 3 CIGARs, $rows match rows, ${#old_files[@]} per-class file$plural"
}

# finish VERDICT DETAIL: the result of the case in $dir, written whole or not at all, since
# the main loop prints it as soon as the file appears.
finish() {
  printf '%s\n%s\n' "$1" "$2" >"$dir/result.tmp"
  mv "$dir/result.tmp" "$dir/result"
}

# run_case FAMILY SIZE DIR: simulates the pair, aligns it with both programs and leaves
# DIR/result: the verdict (IDENTICAL, DIFFERENT or FAILED) on the first line, the detail on
# the second. An identical case leaves nothing else behind.
run_case() {
  local family=$1 size=$2 dir=$3 status=0 side
  mkdir -p "$dir"
  "$new_bin/simulate_pair" --family "$family" --length "$size" --seed "$seed" \
    --first "$dir/first.fa" --second "$dir/second.fa" --truth "$dir/truth.cigar" \
    >"$dir/simulation.txt" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    finish FAILED "simulate_pair exited with $status: $(head -1 "$dir/simulation.txt")"
    return
  fi
  local -A exit_status=()
  for side in old new; do
    local bin=$old_bin
    [ "$side" = new ] && bin=$new_bin
    echo "$bin/corvane --first $dir/first.fa --second $dir/second.fa --output-dir $dir/$side" \
      >>"$dir/commands.txt"
    status=0
    "$bin/corvane" --first "$dir/first.fa" --second "$dir/second.fa" --output-dir "$dir/$side" \
      >"$dir/$side.stdout" 2>"$dir/$side.stderr" || status=$?
    exit_status[$side]=$status
  done
  if [ "${exit_status[old]}" -ne 0 ] || [ "${exit_status[new]}" -ne 0 ]; then
    finish FAILED "corvane exit status: old ${exit_status[old]}, new ${exit_status[new]}"
    return
  fi
  local -a report=()
  mapfile -t report < <(compare_outputs "$dir/old" "$dir/new")
  local compared=${report[${#report[@]} - 1]:-}
  if [ "${compared#compared: }" = "$compared" ]; then
    finish FAILED "the comparison stopped early"
    return
  fi
  unset 'report[${#report[@]}-1]'
  if [ "${#report[@]}" -eq 0 ]; then
    find "$dir" -mindepth 1 -maxdepth 1 ! -name result -exec rm -rf {} +
    finish IDENTICAL "(${compared#compared: })"
  else
    local detail
    detail=$(printf '%s; ' "${report[@]}")
    finish DIFFERENT "${detail%; }"
  fi
}

# Each family and size once: a repeated one would share its directory with itself.
cases=()
declare -A listed=()
for size in $sizes; do
  for family in $families; do
    [ -z "${listed[$family $size]:-}" ] || continue
    listed[$family $size]=1
    cases+=("$family $size")
  done
done

echo "old: $old_label" >&2
echo "new: $new_label" >&2
echo "${#cases[@]} case(s), seed $seed, up to $jobs at once" >&2

identical=0
different=0
failed=0
kept=()
next=0

# Prints the results of the cases that have finished, in the order of the list, up to the
# first one still running; with "all", a case without a result (its job died) fails.
print_ready() {
  local family size dir verdict detail
  while [ "$next" -lt "${#cases[@]}" ]; do
    read -r family size <<<"${cases[$next]}"
    dir=$out/cases/$family-$size
    if [ -f "$dir/result" ]; then
      { read -r verdict; read -r detail; } <"$dir/result"
    elif [ "${1:-}" = all ]; then
      verdict=FAILED
      detail="the case ended without a result"
    else
      return 0
    fi
    printf '%-11s %-7s %-10s %s\n' "$family" "$(size_label "$size")" "$verdict" "$detail"
    case "$verdict" in
      IDENTICAL) identical=$((identical + 1)); rm -rf "$dir" ;;
      DIFFERENT) different=$((different + 1)); kept+=("$dir") ;;
      *) failed=$((failed + 1)); kept+=("$dir") ;;
    esac
    next=$((next + 1))
  done
}

for item in "${cases[@]}"; do
  read -r family size <<<"$item"
  while [ "$(jobs -pr | wc -l)" -ge "$jobs" ]; do
    wait -n 2>/dev/null || true
    print_ready
  done
  run_case "$family" "$size" "$out/cases/$family-$size" &
done
wait || true
print_ready all

echo
echo "${#cases[@]} case(s): $identical identical, $different different, $failed failed"
if [ "${#kept[@]}" -eq 0 ]; then
  rm -rf "$out/cases" "$out/old-bin" "$out/build-old.log" "$out/build-new.log"
  rmdir "$out" 2>/dev/null || true
  echo "Every case gives the same results."
  exit 0
fi
echo "Kept for inspection (inputs, both programs' outputs, their commands in commands.txt):"
printf '  %s\n' "${kept[@]}"
[ ! -d "$out/old-bin" ] || echo "The old corvane is kept as $out/old-bin/corvane."
exit 1
