#compdef backplane-sim
# zsh completion for backplane-sim.

_arguments -s -S \
    '(-u --unit)'{-u+,--unit=}'[unit number of the board, 0 to 255]:unit' \
    '(-l --link)'{-l+,--link=}'[make PATH a symbolic link to the terminal]:link:_files' \
    '--once[end when the first download has ended]' \
    '--no-prompt-with-banner[send the prompt only in answer to iI]' \
    '--version-text=[version text for vV]:text' \
    '--flash-size=[flash size in bytes, K and M allowed]:bytes' \
    '--eeprom-size=[EEPROM size in bytes]:bytes' \
    '--page-size=[erase page size]:bytes' \
    '--page-delay=[erase time of a page]:milliseconds' \
    '(-b --baud)'{-b+,--baud=}'[pace the line at N baud]:baud' \
    '--dump-flash=[write the flash image at exit]:file:_files' \
    '--dump-eeprom=[write the EEPROM image at exit]:file:_files' \
    '--strict[answer blank and comment lines with B]' \
    '(-v --verbose)'{-v,--verbose}'[trace what is received and answered]' \
    '--record=[append every byte received to FILE]:file:_files' \
    '--deaf[answer nothing at all]' \
    '--silent-after=[answer nothing after line N]:line' \
    '*--drop-reply=[send no reply to line N]:line' \
    '*--reply-char=[answer line N with the character C]:N\:C' \
    '--noise[send ignorable bytes between replies]' \
    '--nul[send NUL bytes between replies]' \
    '--split[write every reply one byte at a time]' \
    '--split-gap=[gap between those bytes]:milliseconds' \
    '--split-after=[send the first N replies whole]:replies' \
    '--restart-after=[restart after line N]:line' \
    '--hangup-after=[close the terminal after line N]:line' \
    '--refuse-download=[refuse the first N download starts]:count' \
    '--prompt-gap=[send the prompt MS ms after the rest]:milliseconds' \
    '--ok-after=[answer line N with OK]:line' \
    '--ok-end=[what follows the OK for the end record]:form:(prompt gt crlf-gt bare)' \
    '--app-chatter=[an application that prints a status line every MS ms]:milliseconds' \
    '--endless=[a reply that never ends]:what:(version prompt line\:)' \
    '--seed=[seed of the noise]:seed' \
    '(- *)'{-h,--help}'[the help text]' \
    '(- *)'{-V,--version}'[the version of this program]'
