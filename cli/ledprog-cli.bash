# SPDX-License-Identifier: GPL-3.0-or-later
# Bash completion of ledprog-cli: its commands and options, the keys of set, table
# files (*.tbl). The words come from the program itself (ledprog-cli
# completion-words), so they follow it from version to version.

# Files matching the glob (and folders, to walk into), for a word being typed.
_ledprog_cli_files() {
    local cur=$1 glob=$2 item
    local -a found=()
    while IFS= read -r item; do
        if [[ -d $item || -z $glob || $item == $glob ]]; then
            found+=("$item")
        fi
    done < <(compgen -f -- "$cur")
    compopt -o filenames 2>/dev/null
    COMPREPLY=("${found[@]}")
}

_ledprog_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    local table
    table=$("${COMP_WORDS[0]}" completion-words 2>/dev/null) || return 0
    local commands
    commands=$(sed -n 's/^commands //p' <<<"$table")

    # The command, and how many words (FILE, KEY=VALUE, ...) follow it before this one.
    local command= i word positionals=0 options_ended=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $options_ended && $word == -- ]]; then
            options_ended=1
        elif [[ -z $options_ended && $word == -* ]]; then
            :
        elif [[ -z $command && " $commands " == *" $word "* ]]; then
            command=$word
        elif [[ -n $command ]]; then
            case ${COMP_WORDS[i - 1]} in
            --port | --trace | --backup | -o | --output | --from) ;;
            *) ((positionals++)) ;;
            esac
        fi
    done

    case $prev in
    --port)
        COMPREPLY=($(compgen -W "$(compgen -G '/dev/tty[A-Z]*' | tr '\n' ' ')" -- "$cur"))
        return 0
        ;;
    --trace | -o | --output)
        _ledprog_cli_files "$cur" ''
        return 0
        ;;
    --backup)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
        return 0
        ;;
    --from)
        _ledprog_cli_files "$cur" '*.json'
        return 0
        ;;
    esac

    if [[ -z $options_ended && $cur == -* ]]; then
        local options
        if [[ -n $command ]]; then
            options=$(sed -n "s/^$command //p" <<<"$table")
        else
            options=$(sed -n 's/^options //p' <<<"$table")
        fi
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return 0
    fi

    case $command in
    '')
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        ;;
    help)
        ((positionals == 0)) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        ;;
    set)
        if ((positionals == 0)); then
            _ledprog_cli_files "$cur" '*.tbl'
        elif [[ $cur != *=* ]]; then
            local keys
            keys=$(sed -n 's/^keys //p' <<<"$table")
            COMPREPLY=($(compgen -W "$keys" -S = -- "$cur"))
            compopt -o nospace 2>/dev/null
        fi
        ;;
    write | verify | show | diff)
        _ledprog_cli_files "$cur" '*.tbl'
        ;;
    esac
    return 0
}

complete -F _ledprog_cli ledprog-cli
