#!/usr/bin/env bash
# Prints the sample card as scripts/cardprint.sh does and follows the status
# monitor that the driver starts with the job, a process of its own: the
# printer is held until the monitor shows the job, then the card prints and
# the command waits for the monitor to end. Extra arguments go to cardprint.
set -euo pipefail
exec "$(dirname "$0")/cardprint.sh" --follow-monitor "$@"
