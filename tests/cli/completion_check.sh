#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The bash completion offers the subcommands and values, and every long option that each
# subcommand's --help lists, so the two cannot drift apart.
# Usage: completion_check.sh VEXA COMPLETION_FILE
set -uo pipefail
vexa=$1
shopt -s extglob
# shellcheck source=/dev/null
source "$2"
failures=0

complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _vexa
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

expect() {
    local want=$1
    shift
    local got
    got=$(complete_words "$@")
    if [[ $got != "$want" ]]; then
        echo "completing '$*': got '$got', want '$want'"
        failures=$((failures + 1))
    fi
}

expect "decode " vexa dec
expect "pam png ppm " vexa decode --format p
expect "lossless16 lossless18 lossy " vexa encode --mode l

for command in decode info encode; do
    offered=$(complete_words vexa "$command" --)
    for option in $("$vexa" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        if [[ " $offered " != *" $option "* ]]; then
            echo "vexa $command: $option is not completed"
            failures=$((failures + 1))
        fi
    done
done
echo "completion: $failures problems"
exit $((failures != 0))
