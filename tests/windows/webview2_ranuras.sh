#!/bin/sh
# Compiles tests/windows/webview2_declaraciones_check.cpp to assembly and checks
# that every caller ranura_<interface>__<method>__<n> calls through vtable slot
# n, the index the generated bindings give: the declarations' order is then
# the listings' order. Needs only the cross compiler; nothing runs on Windows.
set -eu
raiz=$(cd "$(dirname "$0")/../.." && pwd)
compilador=${CXX_WINDOWS:-x86_64-w64-mingw32-g++-posix}
asm=$(mktemp)
trap 'rm -f "$asm"' EXIT
"$compilador" -std=c++20 -O2 -S -o "$asm" -I "$raiz/src" -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN \
    -DNOMINMAX -D_WIN32_WINNT=0x0A00 "$raiz/tests/windows/webview2_declaraciones_check.cpp"
awk '
    # Each caller loads the vtable, then reads the slot at an offset from it:
    # "movq N(%rax), %rax" then an indirect call, or "call/jmp *N(%rax)".
    /^ranura_.*:$/ { funcion = substr($0, 1, length($0) - 1); next }
    funcion != "" && /[ \t\*][0-9]+\(%rax\)/ {
        desplazamiento = $0
        sub(/\(%rax\).*/, "", desplazamiento)
        sub(/.*[ \t\*,]/, "", desplazamiento)
        esperado = funcion
        sub(/.*__/, "", esperado)
        visto = (desplazamiento + 0) / 8
        total++
        if (visto != esperado + 0) { print "ranura distinta: " funcion " usa " visto; mal++ }
        funcion = ""
    }
    END {
        if (total == 0) { print "ninguna llamada encontrada"; exit 1 }
        printf "%d llamadas, %d en otra ranura\n", total, mal
        exit mal > 0
    }
' "$asm"
