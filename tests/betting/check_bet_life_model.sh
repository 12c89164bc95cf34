#!/usr/bin/env bash
# Model-checks the life of one real bet: the sound protocol must hold in every interleaving, and
# each unsound variant must be caught, or the check itself has gone blind.
set -euo pipefail
model=$1
work=$2
mkdir -p "$work"
cd "$work"

verify() {  # verify <expected: holds|violated> [spin define]
    local expected=$1 define=${2:-}
    rm -f pan pan.* ./*.trail
    spin ${define:+"$define"} -a "$model" >/dev/null
    gcc -O1 -DSAFETY -o pan pan.c
    local out
    out=$(./pan -m100000)
    if [ "$expected" = holds ]; then
        if ! grep -q "errors: 0" <<<"$out" || grep -q "Search not completed" <<<"$out"; then
            echo "the bet's protocol fails ${define:-as built}:"
            echo "$out"
            spin ${define:+"$define"} -t -p "$model" | tail -40
            return 1
        fi
        echo "holds: $(grep -E 'states, stored' <<<"$out" | xargs)"
    else
        if grep -q "errors: 0" <<<"$out"; then
            echo "the check no longer catches the unsound variant $define:"
            echo "$out"
            return 1
        fi
        echo "caught: $define"
    fi
}

verify holds
verify violated -DEARLY_VERDICT
verify violated -DINTENT_AFTER_SEND
verify violated -DIGNORE_PAYOUT
