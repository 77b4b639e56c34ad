#!/usr/bin/env bash
# with-x-resources.sh <resources> <command...>: merges the resources ("Xft.dpi: 144") into the
# current X display's resource database and runs the command, as a desktop session sets them
# before it starts its applications. Qt reads them when it connects: a resource merged after the
# application started leaves its scale as it was. The display must have another client
# meanwhile (a window manager): a server left without clients resets and forgets them.
set -euo pipefail
printf '%s\n' "$1" | xrdb -merge
shift
exec "$@"
