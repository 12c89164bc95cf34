/*
 * The life of one real bet, for the spin model checker: the record written before the send,
 * the send, a reply or none, the platform taking the request early, late or never, the period
 * closing, the payout of the run's earlier bet landing at its draw, the program dying and
 * starting again. A silent send is decided from the balance, which that payout may or may not
 * have moved yet. Every interleaving must keep the books true: no standing bet booked as
 * failed, no bet that never stood booked as placed, no period bet twice, and nothing left
 * unconfirmed once the platform has closed the period (decided, or held for the user).
 *
 * The unsound variants the engine once had or could slide back to are switches, so the check
 * can show it still catches them: -DEARLY_VERDICT (decide a silent send before the period
 * closed), -DINTENT_AFTER_SEND (book the bet only once its reply came) and -DIGNORE_PAYOUT
 * (read an unchanged balance as a bet not placed).
 */

mtype = { bet, accepted, refused };

chan to_platform = [1] of { mtype };  /* the request on its way; it may wait there a long time */
chan to_program = [1] of { mtype };   /* the reply on its way */

bool period_open = true;
byte ledger = 0;    /* bets the platform holds for the period */
byte sends = 0;     /* bet requests that left the program */

/* The balance: the stake leaves it when the platform takes the bet; the run's earlier bet pays
 * `payout` (0 when it lost) at a draw whose moment the program does not know. */
#define START 10
#define STAKE 2
byte payout;
bool payout_landed = false;
#define BALANCE (START - STAKE * ledger + (payout_landed -> payout : 0))

/* The period's record in the day file: the only thing a restart remembers. */
#define R_NONE        0
#define R_INTENT      1   /* written before the send */
#define R_UNCONFIRMED 2   /* sent, and no reply said what became of it */
#define R_PLACED      3
#define R_NOT_PLACED  4
#define R_HELD        5   /* the balance cannot tell: pending, the run held for the user */
byte record = R_NONE;

#define MAX_CRASHES 2
byte crashes = 0;
#define CRASH_POINT if :: crashes < MAX_CRASHES -> crashes++; goto start :: skip fi

/* The platform closes the period at a moment of its own. */
active proctype Period() {
    period_open = false
}

/* The earlier bet's draw; what it pays is known to the program, when it lands is not. */
active proctype EarlierDraw() {
    payout_landed = true
}

/* Takes a request while the period is open, unless it refuses it outright; a reply may be lost. */
active proctype Platform() {
end:
    do
    :: to_platform ? bet ->
        if
        :: atomic { period_open -> ledger++ };   /* the platform's own close is exact */
            if
            :: to_program ! accepted
            :: skip
            fi
        :: period_open ->
            if
            :: to_program ! refused
            :: skip
            fi
        :: !period_open ->
            if
            :: to_program ! refused
            :: skip
            fi
        fi
    od
}

active proctype Program() {
    byte seen;
    bool fits_placed, fits_not_placed;
    /* the earlier bet lost, won more than this stake, or won exactly this stake */
    if
    :: payout = 0
    :: payout = STAKE + 1
    :: payout = STAKE
    fi;
start:
    if
    :: record == R_NONE ->
#ifndef INTENT_AFTER_SEND
        record = R_INTENT;
        CRASH_POINT;
#endif
        sends++;
        to_platform ! bet;
        CRASH_POINT;
        if
        :: to_program ? accepted -> record = R_PLACED
        :: to_program ? refused -> record = R_NOT_PLACED
        :: true -> record = R_UNCONFIRMED   /* the reply's time limit ran out */
        fi
    :: record == R_INTENT -> record = R_UNCONFIRMED   /* died around the send: it may have left */
    :: else -> skip
    fi;
    CRASH_POINT;
    do
    :: record == R_UNCONFIRMED ->
#ifndef EARLY_VERDICT
        !period_open;   /* the platform can no longer take it */
#endif
        /* a reading decides only when every way it could have come about agrees */
        atomic {
            seen = BALANCE;
#ifndef IGNORE_PAYOUT
            fits_placed = (seen == START - STAKE || seen == START - STAKE + payout);
            fits_not_placed = (seen == START || seen == START + payout);
#else
            fits_placed = (seen != START);
            fits_not_placed = (seen == START);
#endif
            if
            :: fits_placed && !fits_not_placed -> record = R_PLACED
            :: fits_not_placed && !fits_placed -> record = R_NOT_PLACED
            :: else -> record = R_HELD
            fi
        };
        CRASH_POINT
    :: record == R_PLACED || record == R_NOT_PLACED || record == R_HELD -> break
    od;
    assert(record == R_PLACED || record == R_NOT_PLACED || record == R_HELD)
}

/* Looks at every reachable state. */
active proctype Books() {
end:
    atomic {
        !((record != R_NOT_PLACED || ledger == 0) &&
          (record != R_PLACED || ledger == 1) &&
          sends <= 1 && ledger <= 1) -> assert(false)
    }
}
