#!/usr/bin/env bash
# Runs a Windows program under Wine in the prefix that scripts/test.sh prepares.
: "${WINEPREFIX:?WINEPREFIX must name the test prefix (scripts/test.sh sets it)}"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
