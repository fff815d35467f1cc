#!/bin/sh
# Checks every shell script of the tree with shellcheck. A script is a file
# git tracks whose first line runs sh or bash, so that a new one is checked
# without being listed here; finding none means this search is broken.
set -e
cd "$(dirname "$0")/.."
scripts=$(git ls-files | while IFS= read -r file; do
    case $(head -c 80 "$file" | head -n 1) in
        '#!/bin/sh'* | '#!/bin/bash'* | '#!/usr/bin/env sh'* | '#!/usr/bin/env bash'*) printf '%s\n' "$file" ;;
    esac
done)
if [ -z "$scripts" ]; then
    echo "$0: no shell scripts found" >&2
    exit 1
fi
printf '%s\n' "$scripts" | xargs -d '\n' shellcheck
