# Sourced by the sandbox's init (sim/sandbox/init): the unit's installation
# script, where the update service runs it. The sandbox does not start the
# update service: script/run starts it beside zelapp (run-beside).
[ -e /usr/local/var/www/fwupload.sh ] || install -m 0755 "$dir/../../unit/fwupload.sh" /usr/local/var/www/fwupload.sh
