#!/bin/sh
# Installs what building and testing need on a fresh Debian machine.
set -e
need=""
for pkg in cmake g++ clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev \
           python3 python3-numpy python3-scipy python3-ezdxf python3-matplotlib python3-pytest python3-hypothesis \
           python3-flake8 python3-mypy python3-gdal gdal-bin python3-distributed openssl \
           clang-format clang-tidy-14 shellcheck dpkg-dev file lintian man-db librecad poppler-utils chromium; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
if [ -n "$need" ]; then
  apt-get update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y $need
fi
