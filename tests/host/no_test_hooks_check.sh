#!/usr/bin/env bash
# What ./scripts/run.sh installs carries no test hook: the environment variables the
# plug-ins and the Standalone read are the update service's own settings, never one that
# replaces the maker's key or lets packages come from a server on this computer.
# Usage: no_test_hooks_check.sh plugin-artefacts.sh BUILD CONFIG
set -uo pipefail
list="$1"; build="$2"; cfg="$3"
allowed="MARROWBY_SITE_URL MARROWBY_UPDATE_URL MARROWBY_UPDATE_STATE MARROWBY_TEST_MACOS MARROWBY_TEST_FINISH_DELAY_MS"
status=0
mapfile -t artefacts < <(bash "$list" "$build" "$cfg")
if [ "${#artefacts[@]}" -ne 5 ]; then
  echo "expected 4 plug-in bundles and the Standalone, found: ${artefacts[*]}"; exit 1
fi
for a in "${artefacts[@]}"; do
  mapfile -t binaries < <(find "$a" -type f -exec sh -c 'head -c 4 "$1" | grep -q "ELF" && echo "$1"' _ {} \;)
  if [ "${#binaries[@]}" -eq 0 ]; then echo "$a: no binary in it"; status=1; continue; fi
  for bin in "${binaries[@]}"; do
    for name in $(grep -aoE 'MARROWBY_[A-Z0-9_]+' "$bin" | sort -u); do
      case " $allowed " in
        *" $name "*) ;;
        *) echo "$bin reads $name: a test hook in what run.sh installs"; status=1 ;;
      esac
    done
    for name in MARROWBY_UPDATE_KEYRING MARROWBY_TEST_PACKAGE_LOOPBACK; do
      if grep -aq "$name" "$bin"; then echo "$bin holds $name"; status=1; fi
    done
  done
done
[ $status -eq 0 ] && echo "no test hook in ${#artefacts[@]} artefacts"
exit $status
