# Sourced by the sandbox's init (sim/sandbox/init): our configuration and
# page, and the sockets through which the host reaches port 80 and the two
# WebSocket services (8080 zelapp, 8081 update). The sandbox does not start
# nginx: zelapp starts and supervises it.
mkdir -p /run/nginx /etc/nginx
[ -e /etc/nginx/nginx.conf ] || touch /etc/nginx/nginx.conf
mount --bind "$dir/nginx.conf" /etc/nginx/nginx.conf
[ -e /usr/local/var/www/index.html ] || cp "$dir/index.html" /usr/local/var/www/
socat "UNIX-LISTEN:$ZEL_SANDBOX_STATE/http.sock,fork,mode=600" TCP:127.0.0.1:80 &
await "the web server socket" $! test -S "$ZEL_SANDBOX_STATE/http.sock"
for port in 8080 8081; do
  socat "UNIX-LISTEN:$ZEL_SANDBOX_STATE/ws$port.sock,fork,mode=600" "TCP:127.0.0.1:$port" &
  await "the port $port socket" $! test -S "$ZEL_SANDBOX_STATE/ws$port.sock"
done
