# Sourced by the scripts and tests that hand file names to programs under Wine. wine_path -w|-u PATH prints
# the Windows (or Unix) form of PATH in the current prefix. A name that cannot be formed is never passed on
# empty: the function says why on standard error and fails.
wine_path() {
  local out rc err
  err=$(mktemp)
  out=$(winepath "$1" "$2" 2>"$err")
  rc=$?
  if [ "$rc" -ne 0 ] || [ -z "$out" ]; then
    echo "winepath $1 '$2' gave no name (exit $rc): $(tr -s '\r\n' '  ' <"$err")" >&2
    rm -f "$err"
    return 1
  fi
  rm -f "$err"
  printf '%s\n' "$out"
}
