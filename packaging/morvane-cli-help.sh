#!/bin/sh
# Shows morvane-cli's help as one text for help2man, which writes the manual
# page from it:
#
#   help2man ... "sh packaging/morvane-cli-help.sh path/to/morvane-cli"
#
# morvane-cli --help lists the commands and the exit statuses; each command's
# --help lists the options. This puts them together: the usage of both
# commands, the description, the commands, the options (once, when both
# commands take the same; otherwise each command's own) and the exit statuses,
# with the option names spelled "-s, --separator" as help2man expects them.
set -eu
cli=$1
case ${2:-} in
  --version) exec "$cli" --version ;;
  --help) ;;
  *) echo "usage: $0 MORVANE-CLI --help|--version" >&2; exit 2 ;;
esac

top=$("$cli" --help)
codes=$("$cli" to-codes --help)
text=$("$cli" to-text --help)

# The lines of the block headed "$2:" in the help text $1, without the heading.
block() {
  printf '%s\n' "$1" | sed -n "/^$2:\$/,/^\$/{/^$2:\$/d;/^\$/d;p;}"
}
# Options as help2man reads them; --help is listed once, with --version.
options() {
  block "$1" Options | sed -e '/--help /d' \
    -e 's/^\( *-[^-, ]\),--/\1, --/' -e 's/^\( *-[^-, ], --[a-z-]*\) \([A-Z]\)/\1=\2/' \
    -e "s/(default: the locale's, [^)]*)/(default: the locale's)/"
}

printf '%s\n' "$codes" | sed -n 's/^Usage: /Usage: /p'
printf '%s\n' "$text" | sed -n 's/^Usage: /  or:  /p'
printf '%s\n' "$top" | sed -n '/^Usage:/q;p'
echo
echo '*Commands*'
block "$top" Subcommands
echo
echo 'Options:'
if [ "$(options "$codes")" = "$(options "$text")" ]; then
  options "$codes"
else
  echo 'to-codes:'
  options "$codes"
  echo
  echo 'to-text:'
  options "$text"
fi
block "$top" Options | sed -e 's/^\( *-[^-, ]\),--/\1, --/'
echo
echo '*Exit status*'
block "$top" 'Exit status'
