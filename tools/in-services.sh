#!/usr/bin/env bash
# Runs a command on the test desktop that tools/services.sh started in DIR:
#   tools/in-services.sh DIR COMMAND [ARGS...]
set -euo pipefail
dir=${1:?state folder}
shift
# shellcheck disable=SC1091
source "$dir/env"
exec "$@"
