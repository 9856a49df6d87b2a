#!/usr/bin/env bash
# The simulation tool as a lab runs it: the same seed twice gives byte-identical files, the files
# land below --home only, the sweep prints its CSV table, and a bad option is refused.
set -euo pipefail
sim="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

"$sim" --seed 1 --duration 60 --home "$work/a" > /dev/null
"$sim" --seed 1 --duration 60 --home "$work/b" > /dev/null
diff -r "$work/a" "$work/b"
for f in SIM/Events/SIMEvents.txt SIM/SIMTrack.txt SIM/SIMMem.txt SIM/Logs/SIMMemCheck.txt \
         SIM/Logs/SIMDualTaskLog.txt; do
  [ -s "$work/a/$f" ] || { echo "missing $f"; exit 1; }
done
grep -q "Simulated participant" "$work/a/SIM/Logs/SIMDualTaskLog.txt"
grep -q '"Simulated": true' "$work/a/bids/sub-SIM/beh/sub-SIM_task-dualtask_run-1_beh.json"
# Nothing outside --home.
[ "$(ls "$work")" = "$(printf 'a\nb')" ] || { ls -R "$work"; exit 1; }

# The default home is ./simulated.
"$sim" --duration 5 --exercise 0 > /dev/null
[ -s "$work/simulated/SIM/SIMMem.txt" ]

"$sim" --sweep lambda=2:3:0.5 --duration 20 --exercise 0 > sweep.csv 2> sweep.txt
[ "$(head -1 sweep.csv)" = "value,errors_per_minute,aae,rms,hit_rate,mean_rt_ms,score,nominal_score" ]
[ "$(wc -l < sweep.csv)" -eq 4 ]
grep -q '^2.5,' sweep.csv
grep -q "stops being stable at lambda" sweep.txt

# Files that cannot be written are found before the run is played, named, and the run fails.
mkdir "$work/c" && touch "$work/c/SIM"
if "$sim" --duration 5 --exercise 0 --home "$work/c" > /dev/null 2> c.txt; then
  echo "unwritable results accepted"; exit 1
fi
grep -q "\"$work/c/SIM\" is in the way of its folder" c.txt

if "$sim" --no-such-option > /dev/null 2>&1; then echo "bad option accepted"; exit 1; fi
echo ok
