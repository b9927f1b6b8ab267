#compdef quorvane
# zsh completion for quorvane, the operator dialog; the ports from
# _quorvane_ports of quorvane-cli.

_arguments -s -S \
    '(-p --port -d --demo)'{-p+,--port=}'[serial port: a device path, COMn or auto]:port:_quorvane_ports' \
    '(-d --demo -p --port)'{-d,--demo}'[start the simulated backplane and connect to it]' \
    '--fast[send each line as soon as the reply comes]' \
    '(- *)'{-h,--help}'[the help text]' \
    '(- *)'{-V,--version}'[the version of this program]'
