#!/bin/sh
# The host check must refuse a bundle that no longer matches the layout: a copy of the built
# LV2 bundle with one parameter renamed in its manifest data.
#   hostcheck_refuses_changed_bundle.sh HOSTCHECK LV2_BUNDLE
set -eu
hostcheck=$1
bundle=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$bundle" "$work/"
copy="$work/$(basename "$bundle")"
sed -i 's/rdfs:label "Foundation"/rdfs:label "Fundament"/' "$copy/dsp.ttl"

if out=$("$hostcheck" --quiet "$copy"); then
    echo "$out"
    echo "the host check accepted a changed bundle"
    exit 1
fi
echo "$out" | grep 'MISMATCH' 
echo "$out" | grep -q '(foundation) name is "Fundament", expected "Foundation"'
[ "$(echo "$out" | grep -c 'MISMATCH')" -eq 1 ]
