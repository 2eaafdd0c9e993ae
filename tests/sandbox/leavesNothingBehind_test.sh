#!/usr/bin/env bash
# The sandbox must leave the host as it found it: no files written where the
# unit writes, no processes, no mounts, no interfaces.
set -euo pipefail
sandbox=$1
marker="zel-sandbox-probe-$$"
# A sleep no other process on the host runs: this pid in its fraction.
nap="300.$$"

snapshot() {
  { awk '{print $5}' /proc/self/mountinfo | sort; ip -o link show | awk -F': ' '{print $2}' | sort; }
}
before=$(snapshot)

"$sandbox" -- sh -c "
  for dir in /etc /usr/local /home /mnt /var /run; do echo x > \$dir/$marker; done
  echo changed > /etc/hostname
  mkdir -p /usr/local/var/run /home/root /mnt/fs
  setsid sleep $nap </dev/null >/dev/null 2>&1 &
"

status=0
for dir in /etc /usr/local /home /mnt /var /run; do
  if [ -e "$dir/$marker" ]; then echo "left behind: $dir/$marker"; status=1; fi
done
if grep -qx changed /etc/hostname; then echo "host /etc/hostname was changed"; status=1; fi
if pgrep -f "^sleep $nap\$" >/dev/null; then echo "a process of the sandbox still runs"; status=1; fi
after=$(snapshot)
if [ "$before" != "$after" ]; then
  echo "mounts or interfaces differ:"; diff <(echo "$before") <(echo "$after") || true
  status=1
fi
exit $status
