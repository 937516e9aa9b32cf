# Shared by the scripts that time one of our tools beside another on one large file served by nginx
# on 127.0.0.1 (sourced, not run). Not a test: figures only.
#   bench_start NAME          work folder, the file $work/www/big.bin (SIZE_MIB, default 1024; SPARSE=1
#                             for zeros), nginx; sets work, bytes and url
#   bench_measure NAME CMD... runs CMD under /usr/bin/time -v (its standard output in $work/stdout.txt)
#                             and appends "wall cpu rss_KiB" to $work/NAME.txt
#   bench_check NAME FILE     FILE must hold the whole body; it is removed
#   bench_report A B          medians of each and the ratios A / B
# environment: RUNS (default 5) for the callers' loops; HTTPS=1 serves https://localhost with a
#              certificate of a CA made here with openssl ($work/tls/ca.pem, in bench_cacert).

bench_nginx_pid=""
bench_cleanup() {
  if [ -n "$bench_nginx_pid" ] && kill -0 "$bench_nginx_pid" 2>/dev/null; then
    kill "$bench_nginx_pid"
    wait "$bench_nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}

# A CA and a localhost certificate it signs, for HTTPS=1.
bench_make_certificates() {
  local dir=$work/tls
  mkdir -p "$dir"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=bench-ca \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  printf 'subjectAltName = DNS:localhost\nextendedKeyUsage = serverAuth\n' > "$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
  bench_cacert=$dir/ca.pem
}

bench_start_nginx() {
  local port=$1 user_line="" listen="127.0.0.1:$1" probe="http://127.0.0.1:$1/"
  if [ "$(id -u)" = 0 ]; then user_line="user $(id -un) $(id -gn);"; fi
  if [ "${HTTPS:-0}" = 1 ]; then
    listen="$listen ssl; ssl_certificate $work/tls/server.pem; ssl_certificate_key $work/tls/server.key"
    probe="https://localhost:$port/"
  fi
  cat > "$work/nginx/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/octet-stream;
  sendfile on;
  client_body_temp_path $work/nginx/client_body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server { listen $listen; root $work/www; location / { } }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx/" -e "$work/nginx/error.log" &
  bench_nginx_pid=$!
  for _ in $(seq 50); do
    if curl -s ${bench_cacert:+--cacert "$bench_cacert"} -o /dev/null "$probe" 2>/dev/null; then return 0; fi
    kill -0 "$bench_nginx_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

bench_start() {
  local name=$1
  for tool in nginx curl /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing (scripts/setup)" >&2; exit 1; }
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
  trap bench_cleanup EXIT
  mkdir -p "$work/www" "$work/nginx"
  local size_mib=${SIZE_MIB:-1024}
  if [ "${SPARSE:-0}" = 1 ]; then
    truncate -s "${size_mib}M" "$work/www/big.bin"
  else
    # Generated content (not zeros), cheap to make: a random block repeated.
    head -c 1048576 /dev/urandom > "$work/block"
    for _ in $(seq "$size_mib"); do cat "$work/block"; done > "$work/www/big.bin"
  fi
  bytes=$(stat -c %s "$work/www/big.bin")
  bench_cacert=""
  if [ "${HTTPS:-0}" = 1 ]; then bench_make_certificates; fi
  local port=""
  for _ in $(seq 10); do
    local candidate=$((20000 + RANDOM % 30000))
    if bench_start_nginx "$candidate"; then port=$candidate; break; fi
    bench_nginx_pid=""
  done
  [ -n "$port" ] || { echo "$name: nginx did not start" >&2; cat "$work/nginx/error.log" >&2; exit 1; }
  url="http://127.0.0.1:$port/big.bin"
  if [ "${HTTPS:-0}" = 1 ]; then url="https://localhost:$port/big.bin"; fi
  # Warm the page cache so that both tools read the same way.
  cat "$work/www/big.bin" > /dev/null
}

bench_measure() {
  local name=$1; shift
  sync # no dirty pages of the previous run to be written back during this one
  /usr/bin/time -v -o "$work/time.txt" "$@" > "$work/stdout.txt" 2>"$work/stderr.txt" || {
    echo "$name failed:" >&2; cat "$work/stderr.txt" "$work/time.txt" >&2; exit 1; }
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
    /User time \(seconds\)/ { u = $2 }
    /System time \(seconds\)/ { s = $2 }
    /Maximum resident set size/ { r = $2 }
    END { printf "%.3f %.3f %d\n", w, u + s, r }' "$work/time.txt" >> "$work/$name.txt"
}

bench_check() {
  local name=$1 file=$2 got
  got=$(stat -c %s "$file" 2>/dev/null || echo none)
  [ "$got" = "$bytes" ] || { echo "$name wrote $got of $bytes bytes ($file)" >&2; exit 1; }
  rm -f "$file"
}

bench_median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
bench_column_median() { awk -v c="$2" '{ print $c }' "$work/$1.txt" | bench_median; }

bench_report() {
  local a=$1 b=$2 runs
  runs=$(wc -l < "$work/$a.txt")
  echo "read of $bytes bytes from nginx on 127.0.0.1 ($url), $runs runs each, alternating, medians:"
  printf '%-10s %10s %10s %14s\n' tool wall_s cpu_s peak_rss_MiB
  for name in "$a" "$b"; do
    printf '%-10s %10s %10s %14.1f\n' "$name" "$(bench_column_median "$name" 1)" "$(bench_column_median "$name" 2)" \
      "$(awk -v r="$(bench_column_median "$name" 3)" 'BEGIN { print r / 1024 }')"
  done
  awk -v a="$a" -v b="$b" -v aw="$(bench_column_median "$a" 1)" -v bw="$(bench_column_median "$b" 1)" \
      -v ac="$(bench_column_median "$a" 2)" -v bc="$(bench_column_median "$b" 2)" \
      -v ar="$(bench_column_median "$a" 3)" -v br="$(bench_column_median "$b" 3)" 'BEGIN {
    printf "ratios %s/%s: wall %.2f, cpu %.2f, peak rss %.2f\n", a, b, aw / bw, ac / bc, ar / br }'
  printf 'per run (wall cpu rss_KiB):\n'
  paste -d' ' <(sed "s/^/$a /" "$work/$a.txt") <(sed "s/^/$b /" "$work/$b.txt")
}
