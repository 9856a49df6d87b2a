#!/usr/bin/env bash
# A small study as a lab would collect it: real runs (one repeated) and simulated participants in
# one folder, then dualtask-collect. pandas reads each table in one call with the rows the lab's
# files hold and numeric columns numeric, and each run's counts, hit rate and median RT are those
# of its own result files; R reads them too where it is installed.
#
#   study_tables_test.sh MAKE_STUDY DUALTASK_SIM DUALTASK_COLLECT
set -euo pipefail
maker="$1" sim="$2" collect="$3"
python=/usr/bin/python3
[ -x "$python" ] || python=python3
if ! "$python" -c "import pandas" 2>/dev/null; then
  echo "SKIP: pandas is not installed (python3-pandas, see scripts/ensure-deps.sh)"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/study"
"$maker" "$work/study/"
# Pilot data go into a lab's folder only when told.
if "$sim" --duration 30 --exercise 0 --home "$work/study" > /dev/null 2>&1; then
  echo "FAIL: dualtask-sim played into a folder with real runs"; exit 1
fi
"$sim" --mix --sessions 3 --user P --run 1 --scores --duration 30 --exercise 0 \
  --start 2024-03-01T10:00 --home "$work/study" > /dev/null
"$collect" "$work/study" --out "$work/tables"

"$python" - "$work/study" "$work/tables" <<'PY'
import glob, math, os, statistics, sys
import pandas as pd

study, tables = sys.argv[1], sys.argv[2]
failures = []
def check(ok, what):
    if not ok:
        failures.append(what)

def blocks(path):
    """The blocks of a result file, each a list of its lines."""
    out = []
    for line in open(path, encoding="latin-1", newline="").read().split("\r\n"):
        if line == "Parameters.":
            out.append([])
        elif out:
            out[-1].append(line)
    return out

def memory_rows(block):
    rows, inside = [], False
    for line in block:
        if line.startswith("Trial\tClock time\tStim"):
            inside = True
        elif inside and line:
            rows.append(line.split("\t"))
        elif inside:
            break
    return rows

def report_value(block, label):
    for line in block:
        if line.strip().startswith(label):
            return int(line.split(":")[1])
    raise KeyError(label)

def event_hit_rate(block):
    digits = set()
    for line in block:
        if line.startswith("  Memory search digits:"):
            digits = {int(d) for d in line.split(":")[1].split(",")}
    probe, in_set, hits = 0, 0, 0
    for line in block:
        f = line.split("\t")
        if len(f) > 3 and f[2] == "2" and int(f[3]) > 0:
            probe = int(f[3])
        elif len(f) > 4 and f[2] == "R":
            if probe in digits:
                in_set += 1
                hits += f[4] == "HIT"
    return hits / in_set if in_set else None

trials = pd.read_csv(os.path.join(tables, "trials.tsv"), sep="\t", dtype={"participant": str})
seconds = pd.read_csv(os.path.join(tables, "seconds.tsv"), sep="\t", dtype={"participant": str})
runs = pd.read_csv(os.path.join(tables, "runs.tsv"), sep="\t", dtype={"participant": str})

numeric = {"trials": (trials, ["run_number", "block", "trial", "onset", "probe", "in_set", "rt",
                               "rt_ms", "score", "nominal_score", "tracking_errors", "simulated"]),
           "seconds": (seconds, ["second", "time", "aae", "rms", "errors", "samples"]),
           "runs": (runs, ["duration", "trials", "hits", "hit_rate", "median_rt_ms", "mean_aae",
                           "largest_update_interval", "bids_run", "score"])}
for name, (frame, columns) in numeric.items():
    for column in columns:
        check(pd.api.types.is_numeric_dtype(frame[column]), f"{name}.{column} is {frame[column].dtype}")

memory_files = sorted(glob.glob(os.path.join(study, "*", "*Mem*.txt")))
all_rows = sum(len(memory_rows(b)) for f in memory_files for b in blocks(f))
check(len(trials) == all_rows, f"{len(trials)} trials for {all_rows} memory search rows")
check(len(runs) == 7, f"{len(runs)} runs, not 7")
check(sorted(runs["participant"].unique()) == ["07", "12", "P01", "P02", "P03"],
      f"participants {sorted(runs['participant'].unique())}")
check(runs["bids_run"].notna().all(), "a run without its dataset run")
check((runs["simulated"] == runs["participant"].str.startswith("P")).all(), "simulated marks")
repeat = runs[(runs["participant"] == "07") & (runs["run_number"] == 2)]
check(list(repeat["block"]) == [1, 2] and list(repeat["bids_run"]) == [2, 3],
      f"the repeat: blocks {list(repeat['block'])}, BIDS runs {list(repeat['bids_run'])}")
check(trials["refreshes_late"].notna().sum() > 0, "no presented onsets from the dataset")

for _, run in runs.iterrows():
    what = f"{run['file_stem']} block {run['block']}"
    tag = "" if pd.isna(run["file_tag"]) else run["file_tag"]
    folder = os.path.join(study, run["participant"])
    memory = blocks(os.path.join(folder, f"{run['file_stem']}Mem{tag}.txt"))[run["block"] - 1]
    events = blocks(os.path.join(folder, "Events", f"{run['file_stem']}Events{tag}.txt"))[run["block"] - 1]
    rows = memory_rows(memory)
    rts = [int(r[4]) for r in rows if r[4] != "?"]
    check(run["trials"] == len(rows) == report_value(memory, "Trials done"), f"{what}: trials")
    check(run["hits"] == report_value(memory, "Hit (HIT)"), f"{what}: hits")
    check(run["false_alarms"] == report_value(memory, "False alarm (FA)"), f"{what}: false alarms")
    check(run["miss2"] == report_value(memory, "Missing (MISS2)"), f"{what}: MISS2")
    check(run["score"] == report_value(memory, "Final score"), f"{what}: score")
    check(math.isclose(run["median_rt_ms"], statistics.median(rts)), f"{what}: median RT")
    rate = event_hit_rate(events)
    check(math.isclose(run["hit_rate"], rate, abs_tol=1e-6), f"{what}: hit rate {run['hit_rate']} for {rate}")
    mine = trials[(trials["participant"] == run["participant"]) &
                  (trials["run_number"] == run["run_number"]) & (trials["block"] == run["block"])]
    check(list(mine["rt_ms"].fillna(-1).astype(int)) == [int(r[4]) if r[4] != "?" else -1 for r in rows],
          f"{what}: trial RTs")
    check(list(mine["score"]) == [int(r[7]) for r in rows], f"{what}: trial scores")

if failures:
    print("FAIL:\n  " + "\n  ".join(failures))
    sys.exit(1)
print(f"pandas: {len(trials)} trials, {len(seconds)} seconds, {len(runs)} runs")
PY

if command -v Rscript > /dev/null; then
  Rscript -e 'd <- commandArgs(TRUE)
    for (t in c("trials", "seconds", "runs")) {
      x <- read.delim(file.path(d, paste0(t, ".tsv")), colClasses = c(participant = "character"))
      stopifnot(ncol(x) > 6, is.numeric(x$run_number), is.numeric(x$block))
    }
    r <- read.delim(file.path(d, "runs.tsv"))
    stopifnot(nrow(r) == 7, is.numeric(r$hit_rate), is.numeric(r$median_rt_ms))
    cat("R: the three tables read\n")' "$work/tables"
else
  echo "R is not installed: its reading is not checked"
fi
echo ok
