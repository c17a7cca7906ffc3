# Sourced by the export checks. export_names elf|pe LIBRARY OBJDUMP: the names the library
# exports, one a line (nothing for another kind). ELF names come without their symbol
# version (NAME@@OVRUNTIME_1) and without the version node, which nm lists as an absolute
# symbol of its own name.
export_names() {
    case $1 in
        elf) nm -D --defined-only --format=posix "$2" | awk '$2 != "A" {print $1}' | sed 's/@.*//' ;;
        pe)
            "$3" -p "$2" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
                sed -n 's/^\t\[ *[0-9]*\] //p'
            ;;
    esac
}
