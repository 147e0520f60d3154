#!/usr/bin/env bash
# A burst sharded on a real Slurm cluster: munged, slurmctld and slurmd on
# loopback in a private folder (no cgroups, no system files), the array job
# examples/cluster/statements.sbatch submitted with sbatch --wait, and then
# the union of the four shards' files must be byte for byte the unsharded
# burst's, with no key in two shards, and the shards' manifests together
# the whole burst's. Exit 77 (skipped) with the reason when Slurm cannot
# start here.
#   slurm-test.sh VARLEN SOURCE_DIR
set -euo pipefail
varlen=$1
src=$2

# The README shows the scripts this test runs, as they are.
for script in statements.sbatch statements-job.yaml; do
  if ! python3 -c 'import sys; sys.exit(open(sys.argv[2]).read() not in open(sys.argv[1]).read())' \
      "$src/README.md" "$src/examples/cluster/$script"; then
    echo "FAIL: README.md does not show examples/cluster/$script as it is"
    exit 1
  fi
done

skip() {
  echo "SKIP: Slurm cannot start here: $*"
  exit 77
}
for tool in munged slurmctld slurmd sbatch sinfo python3 sqlite3; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh installs slurm-wlm and munge)"
done

dir=$(mktemp -d /tmp/varlen-slurm-XXXXXX)
chmod 700 "$dir"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

# munge: its own key and socket.
dd if=/dev/urandom of="$dir/munge.key" bs=1024 count=1 status=none
chmod 400 "$dir/munge.key"
munged --foreground --force --socket="$dir/munge.sock" --key-file="$dir/munge.key" --pid-file="$dir/munged.pid" \
  --log-file="$dir/munged.log" --seed-file="$dir/munged.seed" 2>>"$dir/munged.log" &
pids+=($!)
for _ in $(seq 50); do [ -S "$dir/munge.sock" ] && break; sleep 0.1; done
[ -S "$dir/munge.sock" ] || skip "munged did not start: $(tail -3 "$dir/munged.log")"

# Two free loopback ports.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))')
user=$(id -un)
host=$(hostname -s)
plugins=$(dirname "$(find /usr/lib -name auth_munge.so -path '*slurm*' -print -quit 2>/dev/null)")
mkdir -p "$dir/state" "$dir/spool"
cat >"$dir/slurm.conf" <<EOF
ClusterName=varlen
SlurmctldHost=$host(127.0.0.1)
SlurmUser=$user
SlurmdUser=$user
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
AuthInfo=socket=$dir/munge.sock
CredType=cred/munge
PluginDir=$plugins
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
SwitchType=switch/none
MpiDefault=none
ReturnToService=2
NodeName=node0 NodeHostname=$host NodeAddr=127.0.0.1 CPUs=4 RealMemory=1000 State=UNKNOWN
PartitionName=debug Nodes=node0 Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$dir/slurm.conf
slurmctld -D -i >>"$dir/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N node0 >>"$dir/slurmd.out" 2>&1 &
pids+=($!)
up=""
for _ in $(seq 100); do
  state=$(sinfo -h -n node0 -o %T 2>/dev/null || true)
  if [ "$state" = "idle" ]; then up=1; break; fi
  sleep 0.2
done
[ -n "$up" ] || skip "the node is not idle ($(sinfo -h -o %T 2>&1 | head -1)): $(tail -2 "$dir/slurmctld.log" "$dir/slurmd.log" 2>/dev/null | tr '\n' ' ')"
echo "cluster up: slurmctld on 127.0.0.1:$ctld_port, slurmd node0 on 127.0.0.1:$slurmd_port"

# The job's folder, as the README describes it.
work=$dir/work
mkdir -p "$work/logs" "$work/out" "$work/manifests" "$dir/bin"
cp "$src/examples/templates/orders.htm" "$work/"
sqlite3 "$work/sample.db" <"$src/examples/sample.sql"
ln -s "$(readlink -f "$varlen")" "$dir/bin/varlen"
export PATH=$dir/bin:$PATH

# The unsharded burst, made here.
(cd "$work" && varlen run orders.htm --data sample.db --table orders_by_region \
  --group 1=customer --group 2=region --option prAutoSum --option prDoubleParse \
  --split-by customer --out 'all/{customer}' --quiet --manifest all.jsonl)

# The same burst as a four-task array job on the cluster.
sbatch --wait --chdir="$work" --export=ALL "$src/examples/cluster/statements.sbatch" || {
  echo "FAIL: the array job failed"; tail -n +1 "$work"/logs/*.log "$dir/slurmd.log" 2>/dev/null | tail -40; exit 1; }
for k in 0 1 2 3; do
  echo "--- logs/shard-$k.log ($(wc -l <"$work/manifests/shard-$k.jsonl") reports in manifests/shard-$k.jsonl)"
  cat "$work/logs/shard-$k.log"
done
echo "--- slurmctld.log: the array's tasks"
grep -E "sched: Allocate JobId|_job_complete: JobId=.* done" "$dir/slurmctld.log" | sed 's/^\[[^]]*\] //' || true

fail=0
if ! diff -r "$work/all" "$work/out" >"$dir/diff" 2>&1; then
  echo "FAIL: the shards' files are not the unsharded burst's:"; head -20 "$dir/diff"; fail=1
fi
# Each key in one shard only, every shard has some, and the manifests
# together are the whole burst's (but for the shard and the folder).
python3 - "$work" <<'EOF' || fail=1
import json, sys
work = sys.argv[1]
whole = [json.loads(l) for l in open(f"{work}/all.jsonl")]
parts = []
for k in range(4):
    lines = [json.loads(l) for l in open(f"{work}/manifests/shard-{k}.jsonl")]
    assert lines, f"shard {k} made no report"
    assert all(l["shard"] == f"{k}/4" for l in lines), f"shard {k}: wrong shard field"
    parts += lines
keys = [l["key"] for l in parts]
assert len(keys) == len(set(keys)), "a key in two shards"
def plain(l):
    l = dict(l); l.pop("shard", None); l["file"] = l["file"].replace("out/", "all/", 1); return l
assert sorted(map(json.dumps, map(plain, parts))) == sorted(map(json.dumps, whole)), "the manifests differ"
print(f"{len(whole)} reports: {len(keys)} in the four shards, each once")
EOF
[ $fail -eq 0 ] && echo "PASS: the union of the 4 shards is byte for byte the unsharded burst"
exit $fail
