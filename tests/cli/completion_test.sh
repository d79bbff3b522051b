#!/usr/bin/env bash
# Completes morvane-cli command lines through its bash completion, the way
# bash calls it, and compares the candidates with what morvane-cli --help
# lists and with the values the options take.
#
#   completion_test.sh COMPLETION-SCRIPT MORVANE-CLI
set -uo pipefail
completion=$(realpath "$1")
cli=$(realpath "$2")
source /usr/share/bash-completion/bash_completion || { echo "completion: bash-completion is missing" >&2; exit 1; }
source "$completion"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch codes1.txt codes2.txt -- -dash.txt

# The candidates for a command line given as bash splits it (the last word is
# the one being completed), sorted, one line.
candidates() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  # The line as typed: no blank around the "=" that bash splits off.
  local word previous=
  COMP_LINE=
  for word in "$@"; do
    if [ -z "$COMP_LINE" ] || [ "$word" = = ] || [ "$previous" = = ]; then
      COMP_LINE+=$word
    else
      COMP_LINE+=" $word"
    fi
    previous=$word
  done
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _morvane_cli morvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}

# The block headed "$2:" of the help text $1: its first words, or for option
# lines every option name ("-s,--separator TEXT" gives -s and --separator).
help_names() {
  printf '%s\n' "$1" | sed -n "/^$2:\$/,/^\$/{/^$2:\$/d;/^\$/d;p;}" |
    awk '{ n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }' | sort | tr '\n' ' ' | sed 's/ $//'
}

commands=$(help_names "$("$cli" --help)" Subcommands)
top_options=$(help_names "$("$cli" --help)" Options)
to_codes_options=$(help_names "$("$cli" to-codes --help)" Options)
to_text_options=$(help_names "$("$cli" to-text --help)" Options)
[ -n "$commands" ] && [ -n "$to_codes_options" ] || { echo "completion: no commands or options in --help" >&2; exit 1; }

failed=0
passed=0
# expect NAME EXPECTED WORD...: the candidates are exactly EXPECTED.
expect() {
  local name=$1 expected=$2
  shift 2
  local got
  got=$(candidates "$@")
  if [ "$got" = "$expected" ]; then
    passed=$((passed + 1))
  else
    echo "completion: $name: '$*' gave '$got', expected '$expected'" >&2
    failed=$((failed + 1))
  fi
}
# expect_all NAME PATTERN EXPECTED-ALSO WORD...: every candidate matches the
# glob PATTERN, and the words of EXPECTED-ALSO are among them.
expect_all() {
  local name=$1 pattern=$2 also=$3
  shift 3
  local got word ok=true
  got=$(candidates "$@")
  [ -n "$got" ] || ok=false
  for word in $got; do [[ $word == $pattern ]] || ok=false; done
  for word in $also; do [[ " $got " == *" $word "* ]] || ok=false; done
  if $ok; then
    passed=$((passed + 1))
  else
    echo "completion: $name: '$*' gave '${got:0:300}', expected only $pattern with $also" >&2
    failed=$((failed + 1))
  fi
}

expect commands "$commands" morvane-cli ''
expect command_prefix "to-codes to-text" morvane-cli to
expect options_before_command "$top_options" morvane-cli -
expect to_codes_options "$to_codes_options" morvane-cli to-codes -
expect to_text_options "$to_text_options" morvane-cli to-text -x -
expect long_option_prefix "--encoding --exact" morvane-cli to-codes --e
expect radix_values "10 16 dec hex" morvane-cli to-text --radix ''
expect radix_short "hex" morvane-cli to-text -r h
expect radix_after_equals "10 16" morvane-cli to-codes --radix = 1
expect separator_is_free_text "" morvane-cli to-codes -s ''
expect suffix_is_free_text "" morvane-cli to-codes --suffix ''
expect unit_values "codepoint utf16 utf8" morvane-cli to-text --unit ''
expect format_values "css es6 hash html html-hex js uplus url" morvane-cli to-codes --format ''
expect format_prefix "html html-hex" morvane-cli to-text --format = ht
expect unknown_command "" morvane-cli frob -
expect files "codes1.txt codes2.txt" morvane-cli to-text -r 16 co
expect files_after_dashes "-dash.txt" morvane-cli to-codes -- -
expect_all encoding_prefix 'GB18030*' "GB18030" morvane-cli to-codes -e GB18
expect_all encoding_lower_case 'UTF-*' "UTF-8 UTF-16LE UTF-16BE" morvane-cli to-codes --encoding utf-
expect_all encoding_after_equals 'GB*' "GBK GB18030" morvane-cli to-text --encoding = gb
expect_all encoding_any '*' "UTF-8 GBK BIG5 LATIN1" morvane-cli to-text -e ''

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
