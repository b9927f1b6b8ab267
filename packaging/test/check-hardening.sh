#!/usr/bin/env bash
# The programs carry the distribution's hardening: position-independent,
# full RELRO with immediate binding, the stack protector and fortified libc
# calls, as Debian 12's dpkg-buildflags gives them. hardening-check
# (devscripts) judges when it is there, readelf otherwise; control-flow
# protection (-fcf-protection) is not among those flags, so it is not asked for.
# A Debug build has no optimizer, and so no fortified calls.
#   check-hardening.sh QV_HARDENING CONFIG PROGRAM...
set -uo pipefail
hardening=$1
config=$2
shift 2
options=(--nocfprotection)
[[ $config == Debug ]] && options+=(--nofortify)
case $hardening in
    ON | on | 1 | TRUE | true | YES | yes) ;;
    *)
        echo "SKIP: built without QV_HARDENING (a sanitizer or fuzzing tree)"
        exit 77
        ;;
esac

failures=0
for program in "$@"; do
    if command -v hardening-check >/dev/null; then
        if ! report=$(hardening-check "${options[@]}" "$program" 2>&1); then
            echo "FAIL $program:"
            echo "$report"
            failures=$((failures + 1))
            continue
        fi
    else
        command -v readelf >/dev/null || { echo "SKIP: neither hardening-check nor readelf"; exit 77; }
        missing=()
        readelf -h "$program" | grep -q 'Type: *DYN' || missing+=(PIE)
        readelf -lW "$program" | grep -q GNU_RELRO || missing+=(RELRO)
        readelf -dW "$program" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || missing+=(bind-now)
        symbols=$(readelf --dyn-syms -W "$program")
        grep -q __stack_chk_fail <<<"$symbols" || missing+=(stack-protector)
        [[ $config == Debug ]] || grep -Eq '__[a-z_]+_chk(@|$| )' <<<"$symbols" || missing+=(fortify)
        if [[ ${#missing[@]} -gt 0 ]]; then
            echo "FAIL $program lacks: ${missing[*]}"
            failures=$((failures + 1))
            continue
        fi
    fi
    echo "ok $program"
done
[[ $failures -eq 0 ]]
