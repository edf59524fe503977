#!/usr/bin/env bash
# The arrows point down: no file includes a header of a layer above its own.
# Each rule: a folder (from the source root) and the include paths its files must not use.
set -uo pipefail
root=$1
fail=0
check() {
  local folder=$1 forbidden=$2
  local found
  found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"($forbidden)" "$root/$folder" \
            --include='*.h' --include='*.cpp' 2>/dev/null)
  if [ -n "$found" ]; then
    echo "$folder includes what is above it:"
    echo "$found" | sed "s|$root/||"
    fail=1
  fi
}
app_folders='config/|models/|network/|services/|store/|tools/|utils/|providers/|view/|widget/|widgets/|generated/|main\.h'
check platform "host/|app/|$app_folders"
for below_views in config models network services store tools utils providers; do
  check "app/$below_views" 'view/|main\.h'
done
# The theme's fixed layer is below the provider of the user's theme settings.
check app/config 'providers/'
check app/models 'providers/|widget/|widgets/'
exit $fail
