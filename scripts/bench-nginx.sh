# Sourced by the download benchmarks: a local nginx (one worker, sendfile, no logs) serving
# $sandbox/www on 127.0.0.1 with an ephemeral port, its files kept in $sandbox (logs/ must exist).
# start_nginx [extra server directives]: starts it and sets $port and $base ("http://127.0.0.1:N").
# The caller stops it with: kill "$(cat "$sandbox/nginx.pid")".
start_nginx() {
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$sandbox/nginx.conf" <<CONF
worker_processes 1;
pid $sandbox/nginx.pid;
error_log $sandbox/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $sandbox/logs;
  proxy_temp_path $sandbox/logs;
  fastcgi_temp_path $sandbox/logs;
  uwsgi_temp_path $sandbox/logs;
  scgi_temp_path $sandbox/logs;
  server {
    listen 127.0.0.1:$port;
    root $sandbox/www;
    ${1:-}
  }
}
CONF
  nginx -c "$sandbox/nginx.conf" -p "$sandbox" -g "user $(id -un);" 2>/dev/null ||
    nginx -c "$sandbox/nginx.conf" -p "$sandbox"
  base="http://127.0.0.1:$port"
}
