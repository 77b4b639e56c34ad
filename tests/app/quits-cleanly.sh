#!/usr/bin/env bash
# The whole app as a user runs it, on a virtual display against stowy-devserver: signs in with
# the e-mailed code, drags a file and then a link onto the notch, and quits from the notch's
# menu. It must save both and end with exit status 0, with nothing left unfreed (the sanitizer
# build reports leaks on standard error and fails the exit status).
#   quits-cleanly.sh <stowy> <stowy-devserver> <dragsource> <publishable key>
set -euo pipefail
app=$1 devserver=$2 dragsource=$3 key=$4
source "$(dirname "$0")/../support/app-session.sh"

app_session_start "$app" "$devserver" "$key"
app_session_sign_in ann@example.com

convert -size 32x32 xc:teal "$app_session_scratch/Picture.png"
app_session_drag "$dragsource" "$app_session_scratch/Picture.png"
app_session_await_saved 1
app_session_end_drag
app_session_drag "$dragsource" "https://example.com/article?utm_source=feed"
app_session_await_saved 2
app_session_end_drag

# The outcome message has gone before the quit.
sleep 3
app_session_quit
[[ $app_status -eq 0 ]] || fail "the app ended with status $app_status"
app_session_log | grep -q "LeakSanitizer" && fail "memory was left unfreed at the quit"
echo "PASS: signed in, saved a picture and a link, quit with status 0"
