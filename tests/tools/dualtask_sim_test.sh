#!/usr/bin/env bash
# The simulation tool as a lab runs it: the same seed twice gives byte-identical files, the files
# land below --home only, the sweep prints its CSV table, and a bad option is refused.
set -euo pipefail
sim="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

"$sim" --seed 1 --duration 60 --start 2024-01-01T09:00 --home "$work/a" > /dev/null
"$sim" --seed 1 --duration 60 --start 2024-01-01T09:00 --home "$work/b" > /dev/null
diff -r "$work/a" "$work/b"
for f in SIM/Events/SIMEvents.txt SIM/SIMTrack.txt SIM/SIMMem.txt SIM/Logs/SIMMemCheck.txt \
         SIM/Logs/SIMDualTaskLog.txt; do
  [ -s "$work/a/$f" ] || { echo "missing $f"; exit 1; }
done
grep -q "Simulated participant" "$work/a/SIM/Logs/SIMDualTaskLog.txt"
grep -q '"Simulated": true' "$work/a/bids/sub-SIM/beh/sub-SIM_task-dualtask_run-1_beh.json"
# Simulated wherever the files have room for it.
grep -q "^  Simulated           : yes" "$work/a/SIM/SIMMem.txt"
grep -q $'^sub-SIM\tSIM\tyes$' "$work/a/bids/participants.tsv"
[ "$(cut -f3 "$work/a/bids/sub-SIM/sub-SIM_scans.tsv" | tail -1)" = yes ]
grep -q '"Name": "dualtask-sim"' "$work/a/bids/dataset_description.json"
grep -q 'seed 1, called as \\"dualtask-sim --seed 1' "$work/a/bids/dataset_description.json"
# Nothing outside --home.
[ "$(ls "$work")" = "$(printf 'a\nb')" ] || { ls -R "$work"; exit 1; }

# --movements writes every tracking step, as "Remember movements" does: the event file's M lines
# and the cursor trace; without it neither.
"$sim" --duration 5 --exercise 0 --movements --home "$work/m" > /dev/null
grep -q $'\tM\t' "$work/m/SIM/Events/SIMEvents.txt" || { echo "no M lines with --movements"; exit 1; }
ls "$work/m/bids/sub-SIM/beh/"*_recording-cursor_physio.tsv.gz > /dev/null
if grep -q $'\tM\t' "$work/a/SIM/Events/SIMEvents.txt" ||
   ls "$work/a/bids/sub-SIM/beh/"*_recording-cursor_physio.tsv.gz > /dev/null 2>&1; then
  echo "movements written without --movements"; exit 1
fi
rm -rf "$work/m"

# The default home is ./simulated.
"$sim" --duration 5 --exercise 0 > /dev/null
[ -s "$work/simulated/SIM/SIMMem.txt" ]

"$sim" --sweep lambda=2:3:0.5 --duration 20 --exercise 0 > sweep.csv 2> sweep.txt
[ "$(head -1 sweep.csv)" = "value,errors_per_minute,aae,rms,hit_rate,mean_rt_ms,score,nominal_score" ]
[ "$(wc -l < sweep.csv)" -eq 4 ]
grep -q '^2.5,' sweep.csv
grep -q "stops being stable at lambda" sweep.txt

# Worker processes and parts joined on another machine give the single serial run's bytes.
sweep=(--sweep lambda=4:5:0.5 --sessions 2 --duration 20 --exercise 0)
"$sim" "${sweep[@]}" --jobs 1 > serial.csv 2> serial.txt
"$sim" "${sweep[@]}" --jobs 2 > parallel.csv 2> parallel.txt
cmp serial.csv parallel.csv && cmp serial.txt parallel.txt
for k in 1 2 3; do "$sim" "${sweep[@]}" --shard "$k/3" 2> /dev/null; done
SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=2 SLURM_ARRAY_TASK_STEP=1 \
  SLURM_ARRAY_TASK_COUNT=3 "$sim" "${sweep[@]}" --shard slurm --part slurm-part.txt 2> /dev/null
cmp slurm-part.txt sweep-part-3-of-3.txt
"$sim" merge sweep-part-2-of-3.txt sweep-part-3-of-3.txt sweep-part-1-of-3.txt \
  > merged.csv 2> merged.txt
cmp serial.csv merged.csv && cmp serial.txt merged.txt
if "$sim" merge sweep-part-1-of-3.txt sweep-part-3-of-3.txt > /dev/null 2> missing.txt; then
  echo "a sweep with a missing part was merged"; exit 1
fi
grep -q "in none of the parts: part 2 of 3 is missing" missing.txt
rm -f ./*.csv ./*.txt

# Files that cannot be written are found before the run is played, named, and the run fails.
mkdir "$work/c" && touch "$work/c/SIM"
if "$sim" --duration 5 --exercise 0 --home "$work/c" > /dev/null 2> c.txt; then
  echo "unwritable results accepted"; exit 1
fi
grep -q "\"$work/c/SIM\" is in the way of its folder" c.txt

# A folder with a person's run is refused, with nothing written, unless --mix; and two calls for
# runs 1 and 2 start in the order of the calls (the clock at each call).
mkdir -p "$work/lab/07/Events"
printf 'Parameters.\r\n  QAV index           : 3\r\n\r\n' > "$work/lab/07/Events/07T3EventsDL.txt"
if "$sim" --duration 5 --exercise 0 --home "$work/lab" > /dev/null 2> lab.txt; then
  echo "a folder with real runs accepted"; exit 1
fi
grep -q "holds 1 run of real participants" lab.txt
[ "$(ls "$work/lab")" = 07 ] || { echo "the refused call wrote files"; exit 1; }
"$sim" --duration 5 --exercise 0 --home "$work/lab" --mix > /dev/null
"$sim" --duration 5 --exercise 0 --run 1 --home "$work/series" > /dev/null
sleep 1.1
"$sim" --duration 5 --exercise 0 --run 2 --home "$work/series" > /dev/null
tail -n +2 "$work/series/bids/sub-SIM/sub-SIM_scans.tsv" | cut -f2 > times.txt
[ "$(wc -l < times.txt)" = 2 ] && sort -c times.txt || { cat times.txt; echo "runs out of order"; exit 1; }
if "$sim" --start tomorrow > /dev/null 2>&1; then echo "bad --start accepted"; exit 1; fi
rm -f ./*.txt

if "$sim" --no-such-option > /dev/null 2>&1; then echo "bad option accepted"; exit 1; fi
echo ok
