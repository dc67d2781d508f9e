#!/usr/bin/env bash
# demo-installation.sh UPGRADE-KIT IMAGE CHANGE DIR: writes a demo installation for the payload
# image into DIR with upgrade-kit demo-install (every folder the image's files need but one leaf
# folder, for the upgrade to create), then makes one change for the upgrade to meet:
#   none                    the installation as written
#   without-voices          sounds\German\voices.mrf removed
#   sounds-index-cut-short  sounds\sounds.mrf ends inside its index, entryCount left as it is, with
#                           0xCA and 0x01 among the entries still there (the plan's second and
#                           third identifiers, which the upgrade then finds, but not its fourth)
#   without-leaf-parent     removed: the folder above the folder of the image's last file that
#                           lies two or more levels down, among folders that hold no file of the
#                           image themselves (in the sample: Scenarios, above Scenarios\Skirmish Maps)
#   folder-link-out         the first top-level folder of the image's files moved out, to
#                           DIR.outside, with a symbolic link in its place (Wine shows it as a
#                           folder, as Windows shows a junction)
#   small-volume            DIR a volume of its own (a tmpfs mounted there; needs root), with
#                           sounds\sounds.mrf a copy of voices.mrf (a demo archive of a few MB),
#                           and room for the archives' new copies but not for the payload's files
#   small-volume-without-sounds-room
#                           DIR a volume of its own with room for the new copy of voices.mrf but
#                           not for that of sounds.mrf
set -euo pipefail
kit="$1"; image="$2"; change="$3"; dir="$4"

# Entries of sounds.mrf kept in its index, and the two identifiers written into them.
kept_entries=10
entry_with_ca=2
entry_with_01=7

# The image's file names, backslashes kept: upgrade-kit list prints "%10 offset %10 size  name".
payload_names() {
  "$kit" list "$image" | grep -E '^ *[0-9]+ +[0-9]+  ' | cut -c24-
}

folder_of() {
  case "$1" in *\\*) printf '%s' "${1%\\*}" ;; esac
}

host_path() {
  printf '%s/%s' "$dir" "${1//\\//}"
}

# Writes a 32-bit little-endian word at a byte offset of a file, in place.
put_word() {
  local file="$1" offset="$2" value="$3" bytes="" shift
  for shift in 0 8 16 24; do
    bytes+=$(printf '\\x%02x' $(( (value >> shift) & 0xFF )))
  done
  printf "$bytes" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

cut_sounds_index_short() {
  local sounds="$dir/sounds/sounds.mrf" count
  count=$(od -An -t u4 -N 4 "$sounds" | tr -d ' ')
  if [ "$count" -le "$kept_entries" ]; then
    echo "demo-installation: $sounds has only $count entries" >&2
    exit 1
  fi
  put_word "$sounds" $(( 4 + 12 * entry_with_ca )) 0xCA
  put_word "$sounds" $(( 4 + 12 * entry_with_01 )) 0x01
  truncate -s $(( 4 + 12 * kept_entries )) "$sounds"
}

# A folder that the extractor would make for its own files is no use: only one above a leaf
# folder, holding no file itself, makes a record fail. The sound archives' folders are kept.
remove_leaf_parent() {
  local name folder parent chosen=""
  declare -A holds_files
  while IFS= read -r name; do holds_files["/$(folder_of "$name")"]=1; done < <(payload_names)
  while IFS= read -r name; do
    folder=$(folder_of "$name")
    parent=$(folder_of "$folder")
    case "$parent" in ""|sounds|sounds\\*) continue ;; esac
    if [ -z "${holds_files["/$parent"]:-}" ]; then chosen="$parent"; fi
  done < <(payload_names)
  if [ -z "$chosen" ]; then
    echo "demo-installation: no file of $image lies below a folder that holds no file" >&2
    exit 1
  fi
  echo "removed $chosen"
  rm -r "$(host_path "$chosen")"
}

# The first top-level folder that the image's files lie in, and that the demo holds.
link_folder_out() {
  local name top chosen="" outside="$dir.outside"
  while IFS= read -r name; do
    case "$name" in *\\*) top="${name%%\\*}" ;; *) continue ;; esac
    if [ "$top" != sounds ] && [ -d "$(host_path "$top")" ]; then chosen="$top"; break; fi
  done < <(payload_names)
  if [ -z "$chosen" ]; then
    echo "demo-installation: no folder of $image to link out" >&2
    exit 1
  fi
  rm -rf "$outside"
  mkdir -p "$outside"
  mv "$(host_path "$chosen")" "$outside/"
  ln -s "$outside/$chosen" "$(host_path "$chosen")"
  echo "linked $chosen out to $outside/$chosen"
}

# Bytes that upgrade-kit check says the run needs: the largest archive's new copy beside the old
# one ("peak"), or its whole growth ("growth").
run_needs() {
  local line
  line=$("$kit" check "$image" "$dir" | grep '^free space: ')
  case "$1" in
    peak) sed -E 's/.*beside the old one: ([0-9]+);.*/\1/' <<<"$line" ;;
    growth) sed -E 's/.*growth: ([0-9]+)\).*/\1/' <<<"$line" ;;
  esac
}

# A tmpfs at DIR, filled with the demo, then made as small as what it holds and room more.
mount_demo_volume() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root: a tmpfs of its own, which only root can mount"
    exit 77
  fi
  if mountpoint -q "$dir"; then umount "$dir"; fi
  mount -t tmpfs -o size=512m tmpfs "$dir"
  "$kit" demo-install "$dir" "$image"
}

shrink_volume_to_room() {
  local room="$1" used
  used=$(df -B1 --output=used "$dir" | tail -1 | tr -d ' ')
  mount -o remount,size=$(( used + room )) "$dir"
  echo "volume of $(( used + room )) bytes: $used used, room for $room more"
}

# Room for the archives' new copies (the peak) and 1 MiB more, but not for the payload's growth.
small_volume() {
  local peak growth
  cp "$dir/sounds/German/voices.mrf" "$dir/sounds/sounds.mrf"
  peak=$(run_needs peak); growth=$(run_needs growth)
  if [ $(( peak + 1048576 )) -ge "$growth" ]; then
    echo "demo-installation: the payload grows by $growth bytes, not more than the archives need" >&2
    exit 1
  fi
  shrink_volume_to_room $(( peak + 1048576 ))
}

# Room for voices.mrf's new copy and 1 MiB more, far less than sounds.mrf's.
small_volume_without_sounds_room() {
  local voices
  voices=$(stat -c %s "$dir/sounds/German/voices.mrf")
  shrink_volume_to_room $(( voices * 2 + 1048576 ))
}

case "$change" in
  small-volume|small-volume-without-sounds-room) mount_demo_volume ;;
  *) "$kit" demo-install "$dir" "$image" ;;
esac
case "$change" in
  none) ;;
  without-voices) rm "$dir/sounds/German/voices.mrf" ;;
  sounds-index-cut-short) cut_sounds_index_short ;;
  without-leaf-parent) remove_leaf_parent ;;
  folder-link-out) link_folder_out ;;
  small-volume) small_volume ;;
  small-volume-without-sounds-room) small_volume_without_sounds_room ;;
  *)
    echo "demo-installation: unknown change '$change'" >&2
    exit 2
    ;;
esac
