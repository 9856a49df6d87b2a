#!/usr/bin/env bash
# The cluster recipes of docs/simulation.md, run as written: a one-node Slurm of its own (munge,
# controller and node daemon on localhost, started and stopped here) plays the docs' job script
# through the docs' submit script, one task is rerun alone as the docs say, the parts are merged,
# and the table must be the unsharded sweep's bytes; GNU parallel's recipe the same. Only the
# sweep's options are made tiny. Skipped (77) where the daemons cannot run.
set -euo pipefail
sim="$(realpath "$1")"
doc="$(realpath "$2")"

skip() { echo "skipped: $*"; exit 77; }
for tool in munged munge unmunge slurmctld slurmd sbatch squeue sinfo parallel setpriv python3; do
  command -v "$tool" > /dev/null || skip "$tool is not installed (Debian slurm-wlm, munge, parallel)"
done
[ "$(id -u)" -eq 0 ] || skip "the Slurm daemons need root"
id munge > /dev/null 2>&1 || skip "no munge user"

work="$(mktemp -d /tmp/dualtask-sweep-cluster-XXXXXX)"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  if [ -n "${keep:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
chmod 755 "$work"

# The tiny sweep that replaces the docs' options line, and its unsharded table.
tiny='dualtask-sim --sweep lambda=4:5:0.5 --sessions 7 --duration 4 --exercise 0 --seed 7 \'
"$sim" --sweep lambda=4:5:0.5 --sessions 7 --duration 4 --exercise 0 --seed 7 --jobs 1 \
  > "$work/whole.csv" 2> "$work/whole-note.txt"

# A code block of the docs: the one whose lines include $1.
block() {
  python3 - "$doc" "$1" << 'PY'
import re, sys
text = open(sys.argv[1]).read()
blocks = [b for b in re.findall(r"```sh\n(.*?)```", text, re.S) if sys.argv[2] in b]
if len(blocks) != 1:
    sys.exit(f"{len(blocks)} blocks of the docs hold {sys.argv[2]!r}")
print(blocks[0], end="")
PY
}
# Replaces the docs' one options line by the tiny sweep's, and fails when it is not there once.
shrink() {
  python3 -c '
import sys
text, tiny = sys.stdin.read(), sys.argv[1]
lines = text.split("\n")
hits = [i for i, l in enumerate(lines) if l.startswith("dualtask-sim --sweep ") or
        l.startswith("parallel -j 4 dualtask-sim --sweep ")]
if len(hits) != 1: sys.exit("no single options line in " + repr(text))
line = lines[hits[0]]
prefix = line[:line.index("dualtask-sim --sweep")]
lines[hits[0]] = prefix + tiny
print("\n".join(lines), end="")' "$1"
}

mkdir -p "$work/bin"
ln -s "$sim" "$work/bin/dualtask-sim"
export PATH="$work/bin:$PATH"

# GNU parallel's recipe, on this machine.
mkdir "$work/parallel"
(cd "$work/parallel" && block "parallel -j 4" | shrink "$tiny" | bash 2> parallel.log)
cmp "$work/whole.csv" "$work/parallel/sweep.csv"

# munge with a key and a socket of its own.
mkdir -m 755 "$work/munge"
head -c 1024 /dev/urandom > "$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
chown -R munge: "$work/munge"
socket="$work/munge/munge.socket"
setpriv --reuid=munge --regid=munge --clear-groups munged -F --socket="$socket" \
  --key-file="$work/munge/munge.key" --pid-file="$work/munge/munged.pid" \
  --log-file="$work/munge/munged.log" --seed-file="$work/munge/munged.seed" \
  > "$work/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
munge --socket="$socket" -n | unmunge --socket="$socket" > /dev/null 2>&1 ||
  skip "munged did not start: $(cat "$work/munged.out" "$work/munge/munged.log" 2>/dev/null)"

# Ports nobody listens on.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
cpus=$(nproc)
[ "$cpus" -gt 4 ] && cpus=4
mkdir -p "$work/state" "$work/spool"
export SLURM_CONF="$work/slurm.conf"
cat > "$SLURM_CONF" << CONF
ClusterName=dualtask
SlurmctldHost=localhost
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SchedulerType=sched/backfill
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
MpiDefault=none
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=1000 State=UNKNOWN
PartitionName=sweep Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld -D -i -f "$SLURM_CONF" > "$work/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N localhost -f "$SLURM_CONF" > "$work/slurmd.out" 2>&1 &
pids+=($!)
up=""
for _ in $(seq 150); do
  if sinfo -h -o "%t" 2> /dev/null | grep -qE '^(idle|mix|alloc)'; then up=1; break; fi
  sleep 0.2
done
[ -n "$up" ] || skip "the Slurm daemons did not start: $(tail -5 "$work/slurmctld.log" "$work/slurmd.log" 2>/dev/null)"

# Waits until no job of ours is left in the queue.
drain() {
  for _ in $(seq 600); do
    [ -z "$(squeue -h -o %i 2> /dev/null)" ] && return 0
    sleep 0.2
  done
  echo "the jobs did not end"; squeue; exit 1
}

# The docs' job and submit scripts, from a folder of their own.
cluster="$work/cluster"
mkdir "$cluster"
block "# sweep.sbatch:" | shrink "$tiny" > "$cluster/sweep.sbatch"
block "# submit-sweep.sh:" > "$cluster/submit-sweep.sh"
(cd "$cluster" && bash submit-sweep.sh > submit.out)
drain
cmp "$work/whole.csv" "$cluster/sweep.csv"
cmp "$work/whole-note.txt" "$cluster/sweep-note.txt"
parts=$(grep -c . < <(ls "$cluster/parts"))
[ "$parts" -eq 20 ] || { echo "$parts parts"; exit 1; }

# A lost part: the merge names it; the docs' rerun plays the same part again and the merge is whole.
cp "$cluster/parts/part-7.txt" "$work/part-7-first.txt"
rm "$cluster/parts/part-7.txt"
if (cd "$cluster" && dualtask-sim merge parts/part-*.txt > /dev/null 2> missing.txt); then
  echo "merged without part 7"; exit 1
fi
grep -q "part 7 of 20 is missing" "$cluster/missing.txt" || { cat "$cluster/missing.txt"; exit 1; }
rerun="$(block "sbatch --array=7 sweep.sbatch")"
(cd "$cluster" && bash -c "$(head -1 <<< "$rerun")" > rerun.out)
drain
cmp "$work/part-7-first.txt" "$cluster/parts/part-7.txt"
(cd "$cluster" && bash -c "$(tail -1 <<< "$rerun")")
cmp "$work/whole.csv" "$cluster/sweep.csv"
echo ok
