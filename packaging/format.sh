# Sourced by every format's entry point, packaging/FORMAT/format, and by the
# release tools (tools/build-release, tools/sign-release, tools/package):
# what they share, and the contract of a format.
#
# A format is a folder packaging/FORMAT whose executable `format` answers
# these entry points, each a function of that script; one it does not define
# does nothing, and a function it defines that is neither an entry point nor
# one of the helpers it names (helpers NAME...) is an error, so that a
# misspelt entry point stops the tools. The list of targets,
# packaging/targets, names the formats each target gets, and the tools loop
# over them:
#
#   needs                     the formats whose files it packages, a name a
#                             line (tools/package FORMAT builds them too)
#   program                   the program of each of its targets that it
#                             packages: static or shared (a Linux target's,
#                             linked statically or against the system's
#                             libraries), exe (a Windows target's), or tree
#                             (the source release's: the commit's tree, built
#                             by nothing); tools/build-release builds each
#                             program of a target once, for every format
#                             that packages it, in FOLDER/TARGET-PROGRAM
#   configure TARGET INPUTS   the further CMake options, one a line, of the
#                             build of TARGET's program that it packages
#   upgrades                  the targets whose files its checks want from a
#                             tree stamped with a lower or a higher version,
#                             "older TARGET" or "newer TARGET" a line
#   clean WORK                stops what its checks left running in WORK, before
#                             WORK is made anew
#   prepare INPUTS            fetches into INPUTS/FORMAT what its builds read
#                             beyond the tree, once before every build
#   package BUILD TARGET WORK INPUTS
#                             makes its files of WORK/BUILD, the build of
#                             TARGET's program, its folder among the build's
#                             formats (package/FORMAT), and copies them,
#                             unsigned, into WORK/unsigned
#   sign WORK RELEASE         signs its files in RELEASE (copies of
#                             WORK/unsigned) in place, with what the
#                             environment names; says what it leaves unsigned
#   signs-itself              the names of its files that sign changes, each
#                             signed inside, shell patterns a line; the
#                             release's check holds every other file to the
#                             unsigned one
#   throwaway KEYS            where the environment names none, makes in KEYS
#                             a throwaway of what its sign entry signs with
#                             beyond the release key, and prints the
#                             variables that name it, NAME=VALUE a line, with
#                             which tools/package signs the checks' release
#   repository RELEASE OUT    makes its repository of RELEASE's files in
#                             OUT/FORMAT, where it has one
#   check WORK INPUTS         checks the unsigned files of each of its builds
#   check-signed WORK CHECKED checks its files of the signed release
#                             CHECKED/release, against WORK's unsigned ones
#   check-repository WORK CHECKED
#                             checks its repository CHECKED/repository/FORMAT
#                             as a user adds it, upgraded to the one in
#                             WORK/newer/repository/FORMAT
#
# The environment names the keys: TIMEGAPS_SIGNING_KEY, the release key, in
# GNUPGHOME, and what a format signs with beyond it, in variables whose names
# begin with TIMEGAPS_ and hold SIGN, so that tools/build-release, whose
# files are unsigned, leaves them all out. TIMEGAPS_VERSION, where it is set,
# stamps a build with another version than the tree's.
set -euo pipefail
packaging=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(dirname "$packaging")

# Every time written is SOURCE_DATE_EPOCH's: the commit's where it is not
# set, so that each script run alone writes what a release would.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi
# Builds use every processor unless told otherwise.
: "${CMAKE_BUILD_PARALLEL_LEVEL:=$(nproc)}"
export CMAKE_BUILD_PARALLEL_LEVEL

# The release's facts that more than one format names, said here alone
# (packaging/facts.py reads them for the Python checks): the release key's
# file, armoured, and apt's keyring of it, as the release holds them; and
# the address the release is published at, TIMEGAPS_RELEASE_URL where it is
# set.
key_file=timegaps-release-key.asc
keyring_file=timegaps-archive-keyring.gpg
release_url_default=https://releases.example/timegaps
release_url=${TIMEGAPS_RELEASE_URL:-$release_url_default}

targets() { python3 "$packaging/targets.py" "$@"; }

# project_version: the version project() in CMakeLists.txt says.
project_version() { sed -n 's/^project(timegaps VERSION \([^ ]*\) .*/\1/p' "$top/CMakeLists.txt"; }

# usage: the script's "# usage: " line and the lines under it that start
# with as many spaces, on standard error; exits 2.
usage() {
  awk '/^# usage: / { on = 1; sub(/^# usage: /, ""); print; next }
       on && /^#        / { sub(/^#        /, ""); print; next } { on = 0 }' "$0" >&2
  exit 2
}

# quietly COMMAND...: runs COMMAND, showing what it wrote only if it fails,
# and then exits.
quietly() {
  local log
  if ! log=$("$@" 2>&1); then
    echo "$log"
    echo "${0##*/}: failed: $*"
    exit 1
  fi
}

# build_name TARGET PROGRAM: the folder of a build of TARGET's PROGRAM.
build_name() { echo "$1-$2"; }

# program_build TARGET PROGRAM WORK INPUTS FORMAT...: configures and builds
# WORK/TARGET-PROGRAM, a Release tree of the sources, tests off, of TARGET's
# PROGRAM (the program entry) with its toolchain, with the FORMATs that
# package it and their configure entries' options; for the tree, makes the
# folder alone. Exits on a failure.
program_build() {
  local target=$1 program=$2 folder toolchain options=() name lines
  folder=$3/$(build_name "$1" "$2")
  if [ "$program" = tree ]; then
    mkdir -p "$folder"
    return
  fi
  toolchain=$(targets get "$target" toolchain)
  if [ -n "$toolchain" ]; then
    options+=("-DCMAKE_TOOLCHAIN_FILE=$top/$toolchain")
    [ "$(targets get "$target" system)" != linux ] || options+=("-DTIMEGAPS_ARCH=$target")
  fi
  case $program in
    static) options+=(-DTIMEGAPS_STATIC=ON) ;;
    shared | exe) ;;
    *)
      echo "${0##*/}: $target: no such program: $program"
      exit 1
      ;;
  esac
  [ -z "${TIMEGAPS_VERSION:-}" ] || options+=("-DCPACK_PACKAGE_VERSION=$TIMEGAPS_VERSION")
  for name in "${@:5}"; do
    lines=$(format "$name" configure "$target" "$4")
    [ -z "$lines" ] || mapfile -t -O ${#options[@]} options <<<"$lines"
  done
  if ! cmake -S "$top" -B "$folder" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    "-DTIMEGAPS_FORMATS=$(IFS=';' && echo "${*:5}")" "${options[@]}" >/dev/null ||
    ! cmake --build "$folder" >/dev/null; then
    echo "${0##*/}: building $(build_name "$1" "$2") failed"
    exit 1
  fi
}

# packaged BUILD WORK PATTERN...: in a format's script, cpack makes its
# packages of WORK/BUILD, and the one file that each PATTERN names among
# them goes into WORK/unsigned.
packaged() {
  local folder=$2/$1/package/$this_format pattern
  if ! (cd "$folder" && cpack >/dev/null); then
    echo "${0##*/}: cpack failed in $folder"
    exit 1
  fi
  for pattern in "${@:3}"; do take "$2" "$1/package/$this_format" "$pattern"; done
}

# take WORK BUILD PATTERN: the one file in WORK/BUILD that PATTERN names
# goes into WORK/unsigned.
take() {
  local file
  file=$(one "$1/$2" "$3")
  mkdir -p "$1/unsigned"
  cp "$file" "$1/unsigned/"
}

# one FOLDER PATTERN: prints the path of the one file in FOLDER that
# PATTERN names; exits if there is not one.
one() {
  local found=("$1"/$2)
  if [ ${#found[@]} -ne 1 ] || [ ! -f "${found[0]}" ]; then
    echo "${0##*/}: not one file: $1/$2" >&2
    exit 1
  fi
  echo "${found[0]}"
}

# anew FOLDER: FOLDER emptied (made where it is not there); prints its full
# path.
anew() {
  rm -rf "$1"
  mkdir -p "$1"
  (cd "$1" && pwd)
}

# signable RELEASE PATTERN WHAT: whether RELEASE holds files PATTERN names
# and TIMEGAPS_SIGNING_KEY names the key to sign them with; where it does
# not, says that WHAT is left unsigned.
signable() {
  compgen -G "$1/$2" >/dev/null || return 1
  [ -z "${TIMEGAPS_SIGNING_KEY:-}" ] || return 0
  echo "unsigned: $3 (no TIMEGAPS_SIGNING_KEY)"
  return 1
}

# check_builds COMMAND PATTERN WORK: in a format's script, its check.py
# COMMAND FILE BUILD for the one file PATTERN names in its folder of each of
# its builds in WORK.
check_builds() {
  local target build
  for target in $(targets "$this_format"); do
    build=$3/$(build_name "$target" "$(program)")
    python3 "$packaging/$this_format/check.py" "$1" \
      "$(one "$build/package/$this_format" "$2")" "$build"
  done
}

# manifests SCRIPT PATTERN WHAT: in a format's script, the entries of a
# format that writes manifests of the release's files with SCRIPT (its
# "write RELEASE OUT" and "check REPOSITORY RELEASE"), where the release
# holds files PATTERN names: its repository, and its check, headed WHAT.
manifests() {
  manifest_script=$(dirname "$0")/$1 manifest_pattern=$2 manifest_what=$3
  repository() {
    if compgen -G "$1/$manifest_pattern" >/dev/null; then
      python3 "$manifest_script" write "$1" "$2/$this_format"
    fi
  }
  check_repository() {
    echo "== $manifest_what"
    python3 "$manifest_script" check "$2/repository/$this_format" "$2/release"
  }
}

# formats: every format of the list of targets, in the list's order.
formats() { targets formats; }

# format FORMAT ENTRY ARGS...: FORMAT's entry point ENTRY.
format() { "$packaging/$1/format" "${@:2}"; }

entry_points="needs program configure upgrades clean prepare package sign signs_itself"
entry_points+=" throwaway repository check check_signed check_repository"

# helpers NAME...: in a format's script, names the functions it defines that
# are not entry points.
helpers() { format_helpers+=" $* "; }

# entry ARGS...: in a format's script, runs the entry point that ARGS name
# with the rest of ARGS; those the script does not define do nothing. Stops
# when the script defines a function that is neither an entry point nor a
# helper it names.
entry() {
  local defined
  for defined in $(declare -F | awk '{ print $3 }'); do
    [[ " $format_sh_functions $entry_points $format_helpers " != *[[:space:]]$defined[[:space:]]* ]] ||
      continue
    echo "$0: defines $defined, which is neither an entry point of packaging/format.sh's" \
      "($entry_points) nor a helper it names" >&2
    exit 2
  done
  if [[ " $entry_points " != *" ${1//-/_} "* ]] || [[ ${1:-} == *_* ]]; then
    echo "usage: $0 ENTRY ARGS..., ENTRY one of packaging/format.sh's" >&2
    exit 2
  fi
  # Not locals: a local would be seen by the entry point it calls.
  entry_point=${1//-/_}
  this_format=$(basename "$(dirname "$0")")
  if declare -F "$entry_point" >/dev/null; then
    "$entry_point" "${@:2}"
  fi
}

# The functions above, which a format's script may call; the ones it
# defines itself are checked against the entry points.
format_sh_functions=$(declare -F | awk '{ print $3 }' | tr '\n' ' ')
format_helpers=""
