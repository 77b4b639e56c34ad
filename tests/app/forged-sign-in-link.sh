#!/usr/bin/env bash
# Sign-in links that nobody asked for, handed to stowy as the desktop hands it stowy:// links, on
# a virtual display against stowy-devserver: one with an error text carrying markup and one with
# a made-up code, both before any sign-in was started. Neither reaches the sign-in window or the
# auth service. Then the real thing: the address typed, the e-mailed link opened, signed in.
#   forged-sign-in-link.sh <stowy> <stowy-devserver> <publishable key> [screenshot folder]
set -euo pipefail
app=$1 devserver=$2 key=$3 shots=${4:-}
source "$(dirname "$0")/../support/app-session.sh"
email=ann@example.com

app_session_start "$app" "$devserver" "$key"
await app_session_sign_in_shown || fail "the sign-in window did not open"
await app_session_sign_in_settled || fail "the sign-in window did not settle"

open_link() {
    "$app_session_scratch/app/bin/stowy" "$1" >>"$app_session_scratch/app.log" 2>&1 ||
        fail "stowy did not hand $1 over"
}
ignored_links() { grep -c "^stowy: a sign-in link arrived while no sign-in waited for one" \
    "$app_session_scratch/app.log" || true; }
token_requests() { grep -c "^POST /auth/v1/token" "$app_session_scratch/devserver.log" || true; }

open_link "stowy://login-callback?error=server_error&error_description=%3Cimg%20src%3D%22$url%2Fdev%2Fmail%22%3EAccount%20locked"
open_link "stowy://login-callback?code=0b6ad1c2-0f3e-4f1e-9d2a-4c57e0a1b9f3"
await_for 50 test "$(ignored_links)" -eq 2 || fail "the links were not ignored with a log line"
sleep 1
[[ "$(token_requests)" == 0 ]] || fail "a made-up code went to the auth service"
app_session_sign_in_shown || fail "the sign-in window went away"
if [[ -n "$shots" ]]; then
    import -window "$(app_session_sign_in_window)" "$shots/sign-in-after-forged-links.png"
fi

# Asked for now: the address typed, then the link of the e-mail opened as the browser would
# (its redirect is the stowy:// link).
app_session_request_code "$email"
mail_link=$(app_session_dev mail | jq -r --arg email "$email" \
    '[.[] | select(.email == $email)] | last | .link')
callback=$(curl -s -o /dev/null -w '%{redirect_url}' "$mail_link")
[[ "$callback" == stowy://* ]] || fail "the e-mailed link did not lead back to stowy"
open_link "$callback"
await app_session_sign_in_gone || fail "the e-mailed link did not sign in"
[[ "$(token_requests)" == 1 ]] || fail "the e-mailed link's code was not exchanged once"
[[ "$(ignored_links)" == 2 ]] || fail "the asked-for link was ignored"
echo "PASS: links nobody asked for are ignored; the e-mailed link of a sign-in under way signs in"
