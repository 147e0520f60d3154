#!/bin/sh
# The statements burst as a Slurm array job: task K of 4 makes the reports
# of shard K/4 and lists them in its manifest. Run it from a folder that
# holds orders.htm and sample.db (and the folders logs, out, manifests):
#   sbatch --wait statements.sbatch
#SBATCH --job-name=statements
#SBATCH --array=0-3
#SBATCH --ntasks=1
#SBATCH --output=logs/shard-%a.log
set -e
varlen run orders.htm --data sample.db --table orders_by_region \
    --group 1=customer --group 2=region --option prAutoSum --option prDoubleParse \
    --split-by customer --out 'out/{customer}' --quiet \
    --shard "$SLURM_ARRAY_TASK_ID/4" --manifest "manifests/shard-$SLURM_ARRAY_TASK_ID.jsonl"
