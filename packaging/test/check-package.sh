#!/usr/bin/env bash
# Makes the packages from a build tree and checks them as a machine gets them:
#   - the two Debian packages hold every file of files-PACKAGE.txt and nothing
#     else, with their control fields (quorvane-cli needs no Qt; quorvane
#     depends on it), the documents in /usr/share/doc/PACKAGE, man pages that
#     man reads without a warning, a valid desktop entry; Lintian finds no
#     error and no warning in them;
#   - the .rpm packages and the .tar.gz hold the same files;
#   - installed on this machine (as root, when they are not installed already),
#     each program runs by its name, quorvane-cli programs backplane-sim with
#     the sample image, and removing both leaves none of their files behind.
#   check-package.sh BUILD_DIR TEST_DIR
set -euo pipefail
build=$1
tests=$2
work=$(mktemp -d /tmp/qv_package_XXXXXX)
sim_pid=
installed=
cleanup() {
    if [[ -n $sim_pid ]]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    if [[ -n $installed ]]; then dpkg --purge quorvane quorvane-cli >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "check-package: failed at line $LINENO" >&2' ERR
fail() { echo "check-package: $*" >&2; exit 1; }

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack failed"
fi
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
packages=(quorvane-cli quorvane)
expected() { grep -v '^#' "$tests/files-$1.txt" | sort; }
paths() { expected "$1" | awk '{ print substr($3, 2) }' | sort; }  # ./usr/bin/x -> /usr/bin/x

# ---- Debian -------------------------------------------------------------------
for package in "${packages[@]}"; do
    deb=$work/out/${package}_${version}_${arch}.deb
    [[ -f $deb ]] || fail "no $(basename "$deb"); cpack made: $(cd "$work/out" && ls ./*.deb 2>/dev/null)"
    echo "made $(basename "$deb"), $(stat -c %s "$deb") bytes"
    # The files: mode, owner and path (and a link's target), folders left out.
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { line = $1 " " $2; for (i = 6; i <= NF; ++i) line = line " " $i; print line }' |
        sort >"$work/files"
    if ! diff -u <(expected "$package") "$work/files"; then
        fail "$package's files differ from files-$package.txt (- expected, + in the package)"
    fi
    field() { dpkg-deb -f "$deb" "$1"; }
    [[ $(field Package) == "$package" && $(field Version) == "$version" ]] || fail "package $(field Package) $(field Version)"
    [[ $(field Section) == electronics ]] || fail "section $(field Section)"
    [[ $(field Maintainer) == *@* ]] || fail "maintainer '$(field Maintainer)'"
    depends=$(field Depends)
    has() { [[ ", $depends," == *", $1 "* || ", $depends," == *", $1,"* ]]; }
    for need in libc6 libstdc++6; do has "$need" || fail "$package: Depends lacks $need: $depends"; done
    if [[ $package == quorvane-cli ]]; then
        [[ $depends != *qt* ]] || fail "quorvane-cli needs Qt: $depends"
    else
        has libqt6widgets6 || fail "quorvane: Depends lacks libqt6widgets6: $depends"
        [[ ", $depends," == *", quorvane-cli (= $version),"* ]] || fail "quorvane does not depend on quorvane-cli (= $version): $depends"
    fi
    echo "$package Depends: $depends"

    # The documents: a changelog in Debian's form, a machine-readable copyright file.
    dpkg-deb -x "$deb" "$work/root"
    doc=$work/root/usr/share/doc/$package
    zcat "$doc/changelog.gz" | head -1 | grep -q "^quorvane ($version) " || fail "$package: changelog.gz: $(zcat "$doc/changelog.gz" | head -1)"
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
        fail "$package: the copyright file is not in the machine-readable form"
done
if command -v lintian >/dev/null; then
    # No error, no warning; the notes (info, pedantic) are shown, not judged.
    if ! lintian --fail-on error,warning \
        "$work/out/"*.deb >"$work/lintian.log" 2>&1; then
        cat "$work/lintian.log" >&2
        fail "Lintian finds errors or warnings"
    fi
    grep -v '^running with root' "$work/lintian.log" || true
    echo "Lintian: no errors, no warnings"
else
    echo "lintian is not installed: the packages are not linted"
fi

bin=$work/root/usr/bin
for program in quorvane quorvane-cli backplane-sim; do
    QT_QPA_PLATFORM= DISPLAY= WAYLAND_DISPLAY= "$bin/$program" --help >"$work/help" || fail "$program --help exited with $?"
    grep -q "^Usage: $program " "$work/help" || fail "$program --help: $(head -1 "$work/help")"
done
for page in man1/quorvane.1 man1/quorvane-cli.1 man1/backplane-sim.1 man5/quorvane-results.5; do
    page=$work/root/usr/share/man/$page.gz
    zcat "$page" | grep -q '^\.TH ' || fail "$(basename "$page") has no .TH line"
    if command -v man >/dev/null; then
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
    fi
done
# Each page's sections, once each; the synopsis of quorvane-cli shows gang and station.
sections() {
    local page=$work/root/usr/share/man/man1/$1.1.gz section
    shift
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" "$@" EXAMPLES "SEE ALSO"; do
        [[ $(zcat "$page" | grep -c "^\.SH \"\?$section\"\?$") -eq 1 ]] || fail "$(basename "$page"): no single section $section"
    done
}
sections quorvane ENVIRONMENT
sections quorvane-cli ENVIRONMENT "RESULTS FILE"
sections backplane-sim
synopsis=$(MANWIDTH=200 man -l "$work/root/usr/share/man/man1/quorvane-cli.1.gz" 2>/dev/null | sed -n '/^SYNOPSIS/,/^DESCRIPTION/p')
[[ $synopsis == *"--port DEVICE,DEVICE"* && $synopsis == *"station [station options]"* ]] ||
    fail "quorvane-cli.1's SYNOPSIS lacks gang or station mode: $synopsis"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$work/root/usr/share/applications/quorvane.desktop" || fail "desktop entry invalid"
fi
# The menu starts the dialog on the one USB serial port (the log lists the ports when there is none).
grep -qx 'Exec=quorvane --port auto' "$work/root/usr/share/applications/quorvane.desktop" ||
    fail "the desktop entry does not start quorvane --port auto"

# ---- RPM and .tar.gz: the same files ---------------------------------------------
if command -v rpm >/dev/null && [[ -n $(find "$work/out" -maxdepth 1 -name '*.rpm') ]]; then
    for package in "${packages[@]}"; do
        rpm=$(find "$work/out" -maxdepth 1 -name "$package-$version-*.rpm" | head -1)
        [[ -n $rpm ]] || fail "no .rpm of $package"
        rpm -qpl "$rpm" 2>/dev/null | grep -v '^/usr/lib/\.build-id' | sort >"$work/rpm-files"
        missing=$(comm -23 <(paths "$package") "$work/rpm-files")
        [[ -z $missing ]] || fail "$(basename "$rpm") lacks: $missing"
    done
    rpm -qp --requires "$(find "$work/out" -maxdepth 1 -name "quorvane-$version-*.rpm")" 2>/dev/null |
        grep -qx "quorvane-cli = $version" || fail "the quorvane .rpm does not require quorvane-cli = $version"
    echo "the .rpm packages hold the same files"
else
    echo "no rpm: the .rpm packages are not made"
fi
tgz=$work/out/quorvane-$version-Linux.tar.gz
[[ -f $tgz ]] || fail "no $(basename "$tgz")"
tar -tzf "$tgz" | sed -n "s|^quorvane-$version-Linux/|/usr/|p" | grep -v '/$' | sort >"$work/tgz-files"
missing=$(comm -23 <( (paths quorvane-cli; paths quorvane) | sort) "$work/tgz-files")
[[ -z $missing ]] || fail "$(basename "$tgz") lacks: $missing"
echo "$(basename "$tgz") holds the same files"

# ---- Installed on this machine ------------------------------------------------------
if [[ $(id -u) -ne 0 ]]; then
    echo "not root: the packages are not installed"
    exit 0
fi
# One tree at a time installs them on this machine (dpkg takes one at a
# time, and another tree's test would find them installed): a lock on dpkg's
# folder, which dpkg itself does not take, and which leaves no file behind.
exec 9</var/lib/dpkg
flock -w 300 9 || fail "another package test has held the lock on /var/lib/dpkg for 5 minutes"
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
        echo "$package is installed on this machine already: the packages are not installed"
        exit 0
    fi
done
installed=1
dpkg -i "$work/out/quorvane-cli_${version}_${arch}.deb" "$work/out/quorvane_${version}_${arch}.deb" \
    >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
for program in quorvane quorvane-cli backplane-sim; do
    [[ $(command -v "$program") == /usr/bin/$program ]] || fail "$program is not /usr/bin/$program: $(command -v "$program")"
    QT_QPA_PLATFORM= DISPLAY= WAYLAND_DISPLAY= "$program" --version >"$work/version" ||
        fail "the installed $program --version exited with $?"
    grep -q "$version" "$work/version" || fail "$program --version: $(cat "$work/version")"
done
man -w quorvane-results >/dev/null || fail "man does not find quorvane-results(5)"
image=/usr/lib/quorvane/BinFiles/Backplane.hex
quorvane-cli check "$image" >/dev/null 2>&1 || fail "the sample image fails its check"
backplane-sim --link "$work/board" >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [[ -e $work/board ]] && break; sleep 0.05; done
[[ -e $work/board ]] || fail "the simulator made no terminal: $(cat "$work/sim.out")"
if ! quorvane-cli --port "$work/board" --timeout 5 --progress none reset version flash "$image" start \
    >"$work/cli.out" 2>&1; then
    cat "$work/cli.out" >&2
    fail "the installed quorvane-cli could not program the installed simulator"
fi
grep -q '^ZR-2.07-SIM$' "$work/cli.out" || fail "no version in: $(cat "$work/cli.out")"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=
echo "installed: each program runs by its name; quorvane-cli programmed backplane-sim with the sample image"

dpkg --purge quorvane quorvane-cli >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge failed"; }
installed=
left=$( (paths quorvane-cli; paths quorvane; echo /usr/lib/quorvane; echo /usr/share/doc/quorvane;
    echo /usr/share/doc/quorvane-cli; echo /usr/share/quorvane-cli) | while read -r file; do
    [[ -e $file || -L $file ]] && echo "$file"
done || true)
[[ -z $left ]] || fail "removing the packages left: $left"
echo "removed: nothing of theirs is left"
