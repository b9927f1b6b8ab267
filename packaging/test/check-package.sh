#!/usr/bin/env bash
# Makes the Debian package from a build tree and checks it as a machine would
# get it: every file in EXPECTED and nothing else, the control fields, the man
# pages and the desktop entry, and the programs run from an unpacked copy
# through their links in usr/bin, the command-line tool against the simulator.
#   check-package.sh BUILD_DIR EXPECTED
set -euo pipefail
build=$1
expected=$2
work=$(mktemp -d /tmp/qv_package_XXXXXX)
sim_pid=
cleanup() {
    if [[ -n $sim_pid ]]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack failed"
fi
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$work/out/quorvane_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $(basename "$deb"); cpack made: $(cd "$work/out" && ls ./*.deb 2>/dev/null)"
echo "made $(basename "$deb"), $(stat -c %s "$deb") bytes"

# The files: mode, owner and path (and a link's target), folders left out.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { line = $1 " " $2; for (i = 6; i <= NF; ++i) line = line " " $i; print line }' |
    sort >"$work/files"
if ! diff -u <(grep -v '^#' "$expected" | sort) "$work/files"; then
    fail "the package's files differ from $expected (- expected, + in the package)"
fi

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == quorvane && $(field Version) == "$version" ]] || fail "package $(field Package) $(field Version)"
[[ $(field Section) == electronics ]] || fail "section $(field Section)"
[[ $(field Maintainer) == *@* ]] || fail "maintainer '$(field Maintainer)'"
depends=$(field Depends)
for package in libc6 libstdc++6 libqt6core6 libqt6widgets6; do
    [[ $depends == *"$package "* || $depends == *"$package," || $depends == *"$package" ]] ||
        fail "Depends lacks $package: $depends"
done
echo "Depends: $depends"

dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin
for program in quorvane quorvane-cli backplane-sim; do
    "$bin/$program" --help >"$work/help" || fail "$program --help exited with $?"
    grep -q "^Usage: $program " "$work/help" || fail "$program --help: $(head -1 "$work/help")"

    page=$work/root/usr/share/man/man1/$program.1.gz
    zcat "$page" | grep -q "^\.TH \"\?${program^^}" || fail "$program.1.gz has no .TH line for $program"
    if command -v man >/dev/null; then
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        [[ -z $warnings ]] || fail "$program.1.gz: $warnings"
    fi
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$work/root/usr/share/applications/quorvane.desktop" || fail "desktop entry invalid"
fi

# The shipped sample image passes the download's record check, and the
# installed tool programs the installed simulator with it.
image=$work/root/usr/lib/quorvane/BinFiles/Backplane.hex
"$bin/quorvane-cli" check "$image" >/dev/null || fail "the sample image fails its check"
"$bin/backplane-sim" --link "$work/board" >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [[ -e $work/board ]] && break; sleep 0.05; done
[[ -e $work/board ]] || fail "the simulator made no terminal: $(cat "$work/sim.out")"
if ! "$bin/quorvane-cli" --port "$work/board" --timeout 5 --progress none reset version flash "$image" start \
    >"$work/cli.out" 2>&1; then
    cat "$work/cli.out" >&2
    fail "the installed quorvane-cli could not program the installed simulator"
fi
grep -q '^ZR-2.07-SIM$' "$work/cli.out" || fail "no version in: $(cat "$work/cli.out")"
echo "the unpacked programs run; quorvane-cli programmed backplane-sim with the sample image"
