# shellcheck shell=bash disable=SC2034  # variables here are read by the scripts that source it
# The tray as a StatusNotifierItem host sees it, on the session bus of scripts/lib/session.sh:
# the watcher's list, an item's properties as hosts read them, its com.canonical.dbusmenu
# layout, clicks on its entries, and the icon's colour in a screenshot.
#
# Usage, after scripts/lib/session.sh: e2e_check_sni_item PID, then E2E_ITEM_NAME,
# E2E_ITEM_PATH and E2E_MENU_PATH name the item; e2e_menu_click LABEL clicks an entry.

E2E_WATCHER=org.kde.StatusNotifierWatcher
E2E_ITEM_NAME=""
E2E_ITEM_PATH=""
E2E_MENU_PATH=""

e2e_sni_items()
{
    e2e_busctl get-property "$E2E_WATCHER" /StatusNotifierWatcher "$E2E_WATCHER" \
        RegisteredStatusNotifierItems 2>/dev/null
}

e2e_sni_host_registered()
{
    e2e_busctl get-property "$E2E_WATCHER" /StatusNotifierWatcher "$E2E_WATCHER" \
        IsStatusNotifierHostRegistered 2>/dev/null | grep -q true
}

# The pid of the process behind a bus name.
e2e_bus_pid()
{
    e2e_busctl call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
        GetConnectionUnixProcessID s "$1" 2>/dev/null | awk '{ print $2 }'
}

# e2e_sni_item_of PID: "NAME PATH" of the item the watcher lists for that process.
e2e_sni_item_of()
{
    local entry name path
    # Watchers list ":1.13/StatusNotifierItem" (Plasma, waybar), ":1.21@/StatusNotifierItem"
    # (GNOME) or a bare name.
    for entry in $(e2e_sni_items | grep -o '"[^"]*"' | tr -d '"'); do
        case $entry in
            *@/*) name=${entry%%@*} path=/${entry#*@/} ;;
            */*) name=${entry%%/*} path=/${entry#*/} ;;
            *) name=$entry path=/StatusNotifierItem ;;
        esac
        if [ "$(e2e_bus_pid "$name")" = "$1" ]; then
            echo "$name $path"
            return 0
        fi
    done
    return 1
}
e2e_sni_registered() { e2e_sni_item_of "$1" >/dev/null; }
e2e_sni_gone() { ! e2e_sni_items | grep -q "\"${E2E_ITEM_NAME}[/@]"; }

# e2e_sni_get PROPERTY: one property of the item as busctl prints it (s "Net Vantrel").
e2e_sni_get()
{
    e2e_busctl get-property "$E2E_ITEM_NAME" "$E2E_ITEM_PATH" org.kde.StatusNotifierItem "$1" \
        2>/dev/null
}

# e2e_sni_get_all PROPERTY: a string property as GetAll gives it, the way waybar and Plasma read
# the item.
e2e_sni_get_all()
{
    e2e_as_user "$VANTREL_PROBE" sni-string "$E2E_ITEM_NAME" "$E2E_ITEM_PATH" "$1" 2>/dev/null
}

# One line per entry of the menu's first level: "ID|TYPE|LABEL|ENABLED|VISIBLE".
e2e_menu_entries() { e2e_as_user "$VANTREL_PROBE" dbus-menu "$E2E_ITEM_NAME" "$E2E_MENU_PATH"; }

# The menu's first level as "Label;-;Label...", a dash for each separator.
e2e_menu_shape() { e2e_menu_entries | awk -F'|' '{ print ($2 == "separator" ? "-" : $3) }' | paste -sd ';'; }

# e2e_menu_click LABEL: a click on an entry, sent as a host sends it.
e2e_menu_click()
{
    local id
    id=$(e2e_menu_entries | awk -F'|' -v label="$1" '$3 == label { print $1; exit }')
    [ -n "$id" ] || return 1
    e2e_busctl call "$E2E_ITEM_NAME" "$E2E_MENU_PATH" com.canonical.dbusmenu Event isvu \
        "$id" clicked s "" 0 >/dev/null
}

E2E_MENU_SHAPE="Show/Hide Widget;-;Light Theme;Dark Theme;System Theme;-;Exit Application"

# e2e_check_sni_item PID: waits for the gauge's item in the watcher and checks what every host
# reads of it: names, status, category and the menu's entries.
e2e_check_sni_item()
{
    if e2e_wait 10 "the gauge's item in the watcher" e2e_sni_registered "$1"; then
        e2e_pass "the gauge's StatusNotifierItem is registered: $(e2e_sni_items)"
    else
        e2e_abort "the gauge's StatusNotifierItem is registered" "watcher lists $(e2e_sni_items)"
    fi
    read -r E2E_ITEM_NAME E2E_ITEM_PATH < <(e2e_sni_item_of "$1")
    local prop want got
    # waybar rejects an item whose Id, Category or Status is empty; hosts list the Title.
    while read -r prop want; do
        got=$(e2e_sni_get "$prop")
        e2e_check "its $prop is $want (Get: $got)" [ "$got" = "$want" ]
    done <<'EOF'
Id s "net-vantrel"
Title s "Net Vantrel"
Category s "ApplicationStatus"
Status s "Active"
ItemIsMenu b false
EOF
    got=$(e2e_sni_get_all Title)
    e2e_check "its Title read with GetAll is Net Vantrel ($got)" [ "$got" = "Net Vantrel" ]
    got=$(e2e_sni_get ToolTip)
    e2e_check "its tooltip says Net Vantrel (${got:0:40})" \
        [ "$got" = '(sa(iiay)ss) "" 0 "Net Vantrel" ""' ]
    E2E_MENU_PATH=$(e2e_sni_get Menu | awk '{ gsub(/"/, "", $2); print $2 }')
    got=$(e2e_menu_shape)
    e2e_check "its menu $E2E_MENU_PATH has the seven entries in order ($got)" \
        [ "$got" = "$E2E_MENU_SHAPE" ]
}

# e2e_sni_exit: "Exit Application" clicked through the item's menu ends the gauge with status 0,
# and its item leaves the watcher.
e2e_sni_exit()
{
    e2e_menu_click "Exit Application"
    if e2e_wait_exit "$E2E_APP_PID" 10; then
        e2e_check "Exit Application ends the gauge with status 0 (status $E2E_EXIT_STATUS)" \
            [ "$E2E_EXIT_STATUS" = 0 ]
    else
        e2e_fail "Exit Application ends the gauge"
    fi
    e2e_check "its item leaves the watcher" e2e_wait 10 "the item to go" e2e_sni_gone
}

# e2e_icon_pixels FILE WxH+X+Y: how many pixels of that part of a screenshot have the tray
# icon's cyan (#00D9FF, the icon's download gauge).
e2e_icon_pixels()
{
    convert "$1" -crop "$2" +repage -fuzz 6% -fill black +opaque '#00D9FF' -fill white \
        -opaque '#00D9FF' -format '%[fx:round(mean*w*h)]' info: 2>>"$E2E_DIR/import.log"
}
