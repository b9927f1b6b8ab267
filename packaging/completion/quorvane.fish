# fish completion for quorvane, the operator dialog; the ports from
# __quorvane_ports of quorvane-cli.
complete -c quorvane -f
complete -c quorvane -s p -l port -x -a '(__quorvane_ports)' -d 'serial port'
complete -c quorvane -s d -l demo -d 'start the simulated backplane and connect to it'
complete -c quorvane -l fast -d 'send each line as soon as the reply comes'
complete -c quorvane -s h -l help -d 'the help text'
complete -c quorvane -s V -l version -d 'the version of this program'
