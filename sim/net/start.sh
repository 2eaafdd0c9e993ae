# Sourced by the sandbox's init (sim/sandbox/init): eth0, a veth whose peer
# sits in a namespace of its own with a DHCP server (udhcpd.conf; its files
# are in $ZEL_SANDBOX_STATE/dhcp).
mkdir "$ZEL_SANDBOX_STATE/dhcp"
touch "$ZEL_SANDBOX_STATE/dhcp/leases"
unshare --net -- sleep infinity &
dhcp_peer_pid=$!
dhcp_peer_namespace_ready() {
  [ "$(readlink "/proc/$dhcp_peer_pid/ns/net")" != "$(readlink /proc/self/ns/net)" ]
}
await "the DHCP server's namespace" $dhcp_peer_pid dhcp_peer_namespace_ready
ip link add eth0 type veth peer name dhcppeer
ip link set dhcppeer netns "$dhcp_peer_pid"
ip link set eth0 up
nsenter "--net=/proc/$dhcp_peer_pid/ns/net" sh -c '
  ip link set lo up && ip addr add 192.168.7.1/24 dev dhcppeer && ip link set dhcppeer up'
(cd "$ZEL_SANDBOX_STATE/dhcp" &&
  exec nsenter "--net=/proc/$dhcp_peer_pid/ns/net" udhcpd -f -a 100 "$dir/udhcpd.conf") >/dev/null 2>&1 &
