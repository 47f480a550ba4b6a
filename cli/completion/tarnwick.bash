# bash completion for tarnwick: commands, each command's options, and files by the kinds each
# command reads. Needs nothing beyond bash itself.

_tarnwick_commands="agent convert demo extract games grep help help-game info install-addon list pack relocate-steamapps search unhelp-game verify vtf"
_tarnwick_packages='@(vpk|gcf|ncf|bsp|pak|wad|xzp|zip|VPK|GCF|NCF|BSP|PAK|WAD|XZP|ZIP)'
_tarnwick_textures='@(vtf|dds|stti|png|jpg|jpeg|tga|bmp|tif|tiff|VTF|DDS|STTI|PNG|JPG|JPEG|TGA|BMP|TIF|TIFF)'

# The options of a command, as its --help lists them.
_tarnwick_options() {
    case $1 in
        convert) echo "-o --output --type --format --quality --no-mipmaps --slice --frame --face --mipmap --max-pixels" ;;
        demo) echo "--keep" ;;
        extract) echo "-o --output -q --quiet -v --verbose" ;;
        games) echo "--json" ;;
        grep) echo "-i --ignore-case -F --fixed --ext -q --quiet" ;;
        help-game) echo "--usb-overdrive" ;;
        info) echo "--json" ;;
        install-addon) echo "--copy --no-overwrite -q --quiet" ;;
        list) echo "-a --all -l --long --json" ;;
        pack) echo "-o --output --version --split --preload-ext --preload-max --addon -q --quiet -v --verbose" ;;
        search) echo "-l --long --json" ;;
        verify) echo "--json" ;;
        vtf) echo "--format --no-mipmaps --filter --resize --normal-map --version" ;;
    esac
    echo "-h --help"
}

# Files whose names end in one of the extensions of `pattern`, and folders to go into.
_tarnwick_files() {
    local pattern=$1 current=$2 IFS=$'\n' candidate
    local -a found=()
    for candidate in $(compgen -f -- "$current"); do
        if [[ -d $candidate ]]; then
            found+=("$candidate/")
        else
            [[ $candidate == *.$pattern ]] && found+=("$candidate")
        fi
    done
    COMPREPLY+=("${found[@]}")
    [[ ${#found[@]} -eq 1 && ${found[0]} == */ ]] && compopt -o nospace 2>/dev/null
    return 0
}

_tarnwick() {
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    if [[ $COMP_CWORD -eq 1 ]]; then
        local IFS=$' \t\n'
        COMPREPLY=($(compgen -W "$_tarnwick_commands --help --version" -- "$current"))
        return 0
    fi
    local command=${COMP_WORDS[1]} i ended=0
    for ((i = 2; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && ended=1
    done
    if [[ $ended -eq 0 && $current == -* ]]; then
        COMPREPLY=($(compgen -W "$(_tarnwick_options "$command")" -- "$current"))
        return 0
    fi
    case $previous in
        -o|--output|--keep)
            if [[ $command == pack ]]; then
                _tarnwick_files '@(vpk|VPK)' "$current"
            else
                COMPREPLY=($(compgen -d -- "$current"))
            fi
            return 0 ;;
        --quality) COMPREPLY=($(compgen -W "low medium high highest" -- "$current")); return 0 ;;
        --filter) COMPREPLY=($(compgen -W "box triangle kaiser" -- "$current")); return 0 ;;
        --version)
            if [[ $command == pack ]]; then
                COMPREPLY=($(compgen -W "1 2" -- "$current"))
            else
                COMPREPLY=($(compgen -W "7.0 7.1 7.2 7.3 7.4 7.5" -- "$current"))
            fi
            return 0 ;;
        --split|--preload-ext|--preload-max|--ext) return 0 ;;
        --format|--frame|--face|--mipmap) return 0 ;;
    esac
    case $command in
        help) [[ $COMP_CWORD -eq 2 ]] && COMPREPLY=($(compgen -W "$_tarnwick_commands" -- "$current")) ;;
        agent) [[ $COMP_CWORD -eq 2 ]] && COMPREPLY=($(compgen -W "install uninstall status" -- "$current")) ;;
        list|search|extract|verify) _tarnwick_files "$_tarnwick_packages" "$current" ;;
        grep) [[ $COMP_CWORD -gt 2 ]] && _tarnwick_files "$_tarnwick_packages" "$current" ;;
        pack) COMPREPLY=($(compgen -d -- "$current")) ;;
        info) _tarnwick_files "@(${_tarnwick_packages:2:-1}|${_tarnwick_textures:2:-1})" "$current" ;;
        convert) COMPREPLY=($(compgen -f -- "$current")) ;;
        vtf)
            if [[ $COMP_CWORD -eq 2 ]]; then
                COMPREPLY=($(compgen -W "create" -- "$current"))
            else
                _tarnwick_files "$_tarnwick_textures" "$current"
            fi ;;
        install-addon) _tarnwick_files '@(vpk|VPK)' "$current" ;;
        relocate-steamapps) COMPREPLY=($(compgen -d -- "$current")) ;;
        help-game|unhelp-game) COMPREPLY=($(compgen -f -- "$current")) ;;
    esac
    return 0
}

complete -F _tarnwick tarnwick
