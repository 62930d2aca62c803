#!/usr/bin/env bash
# scripts/measure run from a folder of its own: the file it is given is
# passed on unchanged and the host program starts in that folder, so a
# relative path means what it meant to the user. The build is only of what
# measuring needs. The setup, the build and the host program are stand-ins
# that say where they ran and with what.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo/scripts" "$work/user"
cp "$script" "$work/repo/scripts/measure"
cat > "$work/repo/scripts/install-deps" <<'STUB'
echo "install-deps ran in $PWD" >> "$LOG"
STUB
cat > "$work/repo/scripts/build" <<'STUB'
echo "build ran in $PWD with $*" >> "$LOG"
mkdir -p build/tools
printf '#!/usr/bin/env bash\necho "host ran in $PWD with $*" >> "$LOG"\n' > build/tools/qlm-host
chmod +x build/tools/qlm-host
echo build
STUB
export LOG="$work/log"
repo=$(cd "$work/repo" && pwd)
user=$(cd "$work/user" && pwd)
(cd "$user" && bash "$repo/scripts/measure" in.wav --json)
expected="install-deps ran in $repo
build ran in $repo with release Quorvel_Loudness_Meter qlm-host
host ran in $user with measure in.wav --json"
if [ "$(cat "$LOG")" != "$expected" ]; then
  echo "expected:"; echo "$expected"; echo "got:"; cat "$LOG"
  exit 1
fi
