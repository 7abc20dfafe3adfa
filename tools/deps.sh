#!/bin/sh
# Installs from Debian whatever is missing of R, its compilers and headers,
# and of what the arguments name: R packages (Rcpp, testthat, ...), or
# commands as deb:NAME for the Debian package NAME that provides the command
# NAME (deb:valgrind). Installs nothing when all are there.
set -eu

missing=""
if ! command -v Rscript >/dev/null 2>&1 || ! command -v g++ >/dev/null 2>&1 ||
   ! command -v make >/dev/null 2>&1 ||
   ! Rscript -e 'quit(status = !file.exists(file.path(R.home("include"), "R.h")))' >/dev/null 2>&1; then
  missing="r-base-dev"
fi
for pkg in "$@"; do
  case "$pkg" in
    deb:*)
      command -v "${pkg#deb:}" >/dev/null 2>&1 || missing="$missing ${pkg#deb:}"
      continue
      ;;
  esac
  if ! command -v Rscript >/dev/null 2>&1 ||
     ! Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" >/dev/null 2>&1; then
    missing="$missing r-cran-$(printf '%s' "$pkg" | tr 'A-Z' 'a-z')"
  fi
done

[ -z "$missing" ] && exit 0

echo "Installing from Debian:$missing" >&2
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "Missing Debian packages:$missing; install them as root." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
