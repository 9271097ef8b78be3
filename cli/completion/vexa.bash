# SPDX-License-Identifier: BSD-2-Clause
# bash completion for vexa: subcommands, options, their values, and paths.
_vexa() {
    local cur prev command
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=${COMP_WORDS[1]}

    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "decode info encode --help --version" -- "$cur"))
        return
    fi

    case $prev in
        --format) COMPREPLY=($(compgen -W "png bmp ppm pam" -- "$cur")); return ;;
        --depth) COMPREPLY=($(compgen -W "8 native" -- "$cur")); return ;;
        --mode) COMPREPLY=($(compgen -W "lossless16 lossless18 lossy auto" -- "$cur")); return ;;
        --table) COMPREPLY=($(compgen -W "auto a b" -- "$cur")); return ;;
        --png-level) COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 9" -- "$cur")); return ;;
        -j|--jobs|--size-limit|--threads|--qp|--psnr|--size) return ;;
        --output-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        -o|--output|--report|--files-from) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
    [[ $command == encode && $prev == -q ]] && return

    if [[ $cur == -* ]]; then
        local batch="-o --output --output-dir -r --recursive --files-from -0 --null
                     --skip-existing --keep-mtime -j --jobs --report -v --verbose --help"
        case $command in
            decode) COMPREPLY=($(compgen -W "$batch -q --quiet --format --png-level --depth
                                 --allow-partial --size-limit --threads" -- "$cur")) ;;
            encode) COMPREPLY=($(compgen -W "$batch --quiet --mode -q --qp --psnr --size --force
                                     --table" -- "$cur")) ;;
            info) COMPREPLY=($(compgen -W "--json -q --quiet --help" -- "$cur")) ;;
        esac
        return
    fi
    case $command in
        encode) COMPREPLY=($(compgen -f -X '!*.@(png|PNG|bmp|BMP)' -- "$cur") $(compgen -d -- "$cur")) ;;
        *) COMPREPLY=($(compgen -f -X '!*.@(vxi|VXI)' -- "$cur") $(compgen -d -- "$cur")) ;;
    esac
}
complete -o filenames -F _vexa vexa
