# Bash completion for morvane-cli: the commands, their options, the radix,
# unit and format values, the encoding names that iconv knows, and files.

_morvane_cli() {
    local cur prev words cword split
    _init_completion -s -n : || return

    # Before the command only the command, --help and --version may stand.
    if ((cword == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '-h --help --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W 'to-codes to-text' -- "$cur"))
        fi
        return
    fi
    case ${words[1]} in
        to-codes | to-text) ;;
        *) return ;;
    esac

    case $prev in
        -r | --radix)
            COMPREPLY=($(compgen -W '10 16 dec hex' -- "$cur"))
            return
            ;;
        -e | --encoding)
            # iconv -l writes each name with one or two slashes after it;
            # the names are upper case, so "gb" finds GBK too.
            COMPREPLY=($(compgen -W "$(iconv -l 2>/dev/null | sed -e 's/,/\n/g' -e 's/^ *//' -e 's,//*$,,')" \
                -- "${cur^^}"))
            __ltrim_colon_completions "${cur^^}"
            return
            ;;
        --unit)
            COMPREPLY=($(compgen -W 'utf16 codepoint utf8' -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'hash html html-hex js es6 uplus css url' -- "$cur"))
            return
            ;;
        -s | --separator | --suffix | --between | --digits)
            # Any text, or a number.
            return
            ;;
    esac
    $split && return

    # After "--" only files follow.
    local i
    for ((i = 2; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && { _filedir; return; }
    done
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-s --separator -r --radix --suffix --between --unit --lowercase --digits --format
            --keep-ascii -e --encoding -x --exact --strict -h --help' -- "$cur"))
        return
    fi
    _filedir
} &&
    complete -F _morvane_cli morvane-cli
