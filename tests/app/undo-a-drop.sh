#!/usr/bin/env bash
# Taking a wrong drop back, as a user does, on a virtual display against stowy-devserver: the
# demo account with two projects pinned drags a picture onto the wrong project's chip, clicks
# "Undo" in the outcome card, drags it again onto the right chip, and opens "Recent" in the
# notch's menu. Only the second save may be left, filed into the right project.
#   undo-a-drop.sh <stowy> <stowy-devserver> <dragsource> <publishable key> [screenshot folder]
set -euo pipefail
app=$1 devserver=$2 dragsource=$3 key=$4 shots=${5:-}
source "$(dirname "$0")/../support/app-session.sh"
email=demo@example.com
# The script signs the demo in once before the app does: no wait between the two e-mails.
app_session_devserver_options="--email-interval 0"

# The demo's projects are made when the devserver starts: two of them are pinned before the app
# starts, by a sign-in of this script's own.
api() { curl -sf -H "Apikey: $key" -H "Content-Type: application/json" "$@"; }
used_code=""
app_session_before_launch() {
    api -X POST "$url/auth/v1/otp" -d "{\"email\":\"$email\",\"create_user\":true}" >/dev/null \
        || fail "no sign-in code for the script"
    used_code=$(app_session_latest_code "$email")
    token=$(api -X POST "$url/auth/v1/verify" \
        -d "{\"email\":\"$email\",\"token\":\"$used_code\",\"type\":\"email\"}" | jq -r .access_token)
    # Leaf projects only: those are the chips.
    projects=$(api -H "Authorization: Bearer $token" \
        "$url/rest/v1/projects?select=id,title,parent_id&order=position.asc")
    mapfile -t leaves < <(jq -r '(map(.parent_id) - [null]) as $parents
        | [.[] | select(.id as $id | $parents | index($id) | not)] | .[0:2][] | .id' \
        <<<"$projects")
    [[ ${#leaves[@]} == 2 ]] || fail "the demo account has no two projects to pin"
    mkdir -p "$XDG_CONFIG_HOME/stowy"
    cat >"$XDG_CONFIG_HOME/stowy/stowy.ini" <<CONF
[pinnedProjectIds]
1\\id=${leaves[0]}
2\\id=${leaves[1]}
size=2
CONF
}
# The script's own code is in the mailbox too: the app's is the next one.
app_session_code_sent() {
    local code
    code=$(app_session_latest_code "$1")
    [[ -n "$code" && "$code" != "$used_code" ]]
}

# Three chips, 56 px wide and 10 apart, centred under the notch: All (chip 1), then the pinned
# two (chips 2 and 3).
chip_x() { echo $((notch_x + ($1 - 2) * 66)); }
chip_y=84
undo_y=152

# A drag onto a chip, shown just before the drop.
chip=""
drag_onto_chip() {
    chip=$2
    app_session_drag "$dragsource" "$1" "$(chip_x "$chip")" "$chip_y"
}
app_session_before_drop() {
    [[ -n "$shots" ]] && import -window root -crop 760x260+$((notch_x - 380))+0 +repage \
        "$shots/undo-drag-on-chip-$chip.png"
    return 0
}

app_session_start "$app" "$devserver" "$key"
app_session_sign_in "$email"
items_before=$(app_session_dev items | jq length)

convert -size 64x64 xc:teal "$app_session_scratch/Receipt.png"
# The project a saved picture was filed into, once its filing row is written: the item's row
# comes first, and the save (and with it "Undo") ends only after the filing.
filed_project() {
    app_session_dev items | jq -r '[.[] | select(.title == "Receipt.png")][0].projects[0] // empty'
}
filed() { [[ -n "$(filed_project)" ]]; }

drag_onto_chip "$app_session_scratch/Receipt.png" 2
# The pointer goes back onto the card at once, which keeps the outcome shown however slowly the
# save ends; "Undo" is clicked there once the save has ended.
xdotool mousemove "$notch_x" 100
app_session_await_saved $((items_before + 1))
await filed || fail "the first drop was not filed into a project"
wrong_project=$(filed_project)
sleep 1
[[ -n "$shots" ]] && import -window root -crop 760x260+$((notch_x - 380))+0 +repage \
    "$shots/undo-offered.png"
xdotool mousemove "$notch_x" "$undo_y" click 1
await app_session_saved "$items_before" || fail "the drop was not taken back"
sleep 0.5
[[ -n "$shots" ]] && import -window root -crop 760x260+$((notch_x - 380))+0 +repage \
    "$shots/undo-removed.png"
app_session_end_drag
app_session_rest_pointer
sleep 3

drag_onto_chip "$app_session_scratch/Receipt.png" 3
app_session_await_saved $((items_before + 1))
await filed || fail "the second drop was not filed into a project"
app_session_end_drag
app_session_rest_pointer
right_project=$(filed_project)
[[ -n "$right_project" && "$right_project" != "$wrong_project" ]] \
    || fail "the picture is not filed into the other project ($right_project)"

# "Recent" in the notch's menu, opened with a right-click, then its first row.
sleep 3
xdotool mousemove "$notch_x" 5 click 3
sleep 1
if [[ -n "$shots" ]]; then
    # Down to "Recent" (past the disabled first row), into it, and into its newest row.
    xdotool key Down Down Down Right
    sleep 0.5
    xdotool key Right
    sleep 0.5
    import -window root -crop 1000x230+$((notch_x - 100))+0 +repage "$shots/tray-menu-recent.png"
fi
xdotool key Escape Escape Escape
echo "PASS: a drop on the wrong chip taken back with Undo, saved again on the right one"
