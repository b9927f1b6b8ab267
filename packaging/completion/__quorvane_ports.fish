# The serial ports worth offering to quorvane-cli and quorvane: "auto", the
# stable names under /dev/serial/by-id, the USB adapters and CDC ACM devices,
# and those ttyS ports that have a UART behind them (the kernel gives those
# without one the port type 0); then, once a path is begun, any other path,
# such as the simulator's link.
function __quorvane_ports
    echo auto
    for f in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM*
        test -e $f; and echo $f
    end
    for f in /sys/class/tty/ttyS*
        set -l name (basename $f)
        test -e $f/device -a -r $f/type -a -e /dev/$name; or continue
        test (cat $f/type) != 0; and echo /dev/$name
    end
    set -l token (commandline -ct)
    string match -q -- '*/*' $token; and __fish_complete_path $token
end
