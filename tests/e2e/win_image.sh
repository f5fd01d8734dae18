#!/usr/bin/env bash
# The image of quendrik.scr, read from its header (objdump -p).  No pointer
# is cut to 32 bits in this build, so it keeps what a 64-bit Windows gives
# by default: a base above 4 GB, address randomisation with high entropy,
# and every address a 64-bit process may hold (large-address aware); the
# Wine tests run it so.  It imports only GDI32, KERNEL32, USER32 and msvcrt,
# and holds nothing of a screen-saver framework.
source "$(dirname "$0")/lib.sh"
e2e_init
[[ -n "${QUENDRIK_OBJDUMP:-}" && -x "$QUENDRIK_OBJDUMP" ]] || die "QUENDRIK_OBJDUMP does not name objdump"
[[ -f "${QUENDRIK_SCR:-}" ]] || die "QUENDRIK_SCR does not name quendrik.scr"
header=$("$QUENDRIK_OBJDUMP" -p "$QUENDRIK_SCR") || die "objdump cannot read $QUENDRIK_SCR"

field() { awk -v f="$1" '$1 == f { print $2; exit }' <<<"$header"; }
check "a 64-bit image (PE32+)" grep -q 'Magic[[:space:]]*020b' <<<"$header"
base=$(field ImageBase)
log "ImageBase $base, DllCharacteristics $(field DllCharacteristics)"
check "the image lies above 4 GB (ImageBase $base)" [ $((16#$base)) -ge $((1 << 32)) ]
check "it may be moved (DYNAMIC_BASE)" grep -qw DYNAMIC_BASE <<<"$header"
check "anywhere in the 64-bit space (HIGH_ENTROPY_VA)" grep -qw HIGH_ENTROPY_VA <<<"$header"
check "and may hold any address (large address aware)" grep -q 'large address aware' <<<"$header"
imports=$(awk '/DLL Name:/ { print toupper($3) }' <<<"$header" | sort | tr '\n' ' ')
check "it imports GDI32, KERNEL32, MSVCRT and USER32 alone (got $imports)" \
    [ "$imports" = "GDI32.DLL KERNEL32.DLL MSVCRT.DLL USER32.DLL " ]
check "a Windows GUI program" grep -q 'Subsystem[[:space:]]*00000002' <<<"$header"
finish
